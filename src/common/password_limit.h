// The longest password, in bytes of the system's code page: what the key derivation uses,
// what every prompt and copy of a password holds (with its terminating zero) and what the
// builder accepts.
#pragma once

constexpr int kMaxPasswordLength = 127;
