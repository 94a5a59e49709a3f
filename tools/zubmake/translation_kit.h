// The translation kit: the table template with every text the installer shows and its key,
// and the check of a filled-in table against the texts and the installer's limits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zubmake {

// A text the installer looks up, with where it comes from and how much of a translation
// it keeps.
struct KnownText {
    std::string english;
    const char* context;  // null for messages
    char prefix;
    size_t limit;        // characters kept of a translation
    std::string origin;  // for the comment line: "message 126", "STARTDLG", ...
    bool formatted;      // a format: its placeholders must stay
    bool optional;       // written commented out (scale, direction)
};

std::vector<KnownText> KnownTexts();
std::string KeyOf(const KnownText& text);

// The table to fill in: marker line, then a comment and an entry line for every text.
std::string MessagesTemplate();

struct TableFault {
    int line;  // 0: the table as a whole
    std::string what;
};
// Every fault of a table's bytes; none means the installer will use every entry as written.
std::vector<TableFault> CheckMessageTable(const std::string& table);

// A table written in UTF-8, in the single-byte Windows code page given; one that is plain
// ASCII, or no UTF-8 (already in a code page), comes back as it is. Throws ToolError
// naming every text with characters the code page lacks; notes lose theirs to "?".
std::string TableInCodePage(const std::string& table, unsigned codePage, const std::string& name);

// The table file for --messages: read, converted to the code page when one is given, and
// checked; throws ToolError naming every fault.
std::string ReadCheckedMessageTable(const std::filesystem::path& path, unsigned codePage = 0);

// "zubmake messages template [-o FILE]" and "zubmake messages check FILE".
int MessagesCommand(const std::vector<std::string>& args);

}  // namespace zubmake
