#include "front/console/text_wrap.h"

size_t TextColumns(const std::string& text) {
    size_t columns = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns;
}

std::vector<std::string> WrapLine(const std::string& line, int width) {
    std::vector<std::string> lines;
    if (width <= 0 || TextColumns(line) <= static_cast<size_t>(width)) {
        lines.push_back(line);
        return lines;
    }
    std::string current;
    size_t used = 0;
    bool first = true;
    size_t at = 0;
    while (at < line.size()) {
        size_t wordStart = line.find_first_not_of(' ', at);
        if (wordStart == std::string::npos) break;
        size_t wordEnd = line.find(' ', wordStart);
        if (wordEnd == std::string::npos) wordEnd = line.size();
        std::string gap = line.substr(at, wordStart - at);
        std::string word = line.substr(wordStart, wordEnd - wordStart);
        size_t gapColumns = gap.size();
        size_t wordColumns = TextColumns(word);
        if (first) {
            // The author's indentation is kept, unless it leaves no room for the word.
            current = gapColumns + wordColumns <= static_cast<size_t>(width) ? gap + word : word;
            used = TextColumns(current);
            first = false;
        } else if (used + gapColumns + wordColumns <= static_cast<size_t>(width)) {
            current += gap + word;
            used += gapColumns + wordColumns;
        } else {
            lines.push_back(current);
            current = word;
            used = wordColumns;
        }
        at = wordEnd;
    }
    lines.push_back(current);
    return lines;
}
