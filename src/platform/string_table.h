// The program's English string table compiled in: what the string resources hold on Windows,
// and the only source of the texts elsewhere.
#pragma once

// The built-in English text of a message, or null when the table has none.
const char* BuiltInMessageText(int id);
