// What the processor offers beyond the base instruction set, asked once with CPUID.
#pragma once

// AES round instructions (with the SSE4.1 and SSSE3 moves the fast paths use).
bool CpuHasAes();
// SHA-1 message and round instructions (with SSE4.1 and SSSE3).
bool CpuHasSha();
