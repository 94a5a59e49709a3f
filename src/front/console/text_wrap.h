// Word-wrapping for the terminal: texts and licenses are broken at the terminal's width.
#pragma once

#include <string>
#include <vector>

// The columns a UTF-8 text takes: one per character (combining and double-width
// characters are rare in installer texts and not told apart).
size_t TextColumns(const std::string& text);

// One line of a text as lines of at most `width` columns, broken between words; a word
// longer than the width stands on a line of its own, whole. The line's indentation stays on
// its first part. A width of 0 or less breaks nothing.
std::vector<std::string> WrapLine(const std::string& line, int width);
