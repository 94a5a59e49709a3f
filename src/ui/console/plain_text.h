// The script's HTML texts for a terminal.
#pragma once

#include <string>

// Tags dropped, "<br>", "<p>", "</p>" and "<li>" as line breaks, the common entities
// decoded; everything else as written.
std::string HtmlToTerminalText(const char* html);
