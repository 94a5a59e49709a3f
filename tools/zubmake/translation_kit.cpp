#include "translation_kit.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "code_page.h"
#include "errors.h"
#include "host_files.h"
#include "name_encoding.h"
#include "run/message_table.h"
#include "run/messages.h"

namespace zubmake {

namespace {

// Adds the quotes only; a text that may hold quotes or line breaks has to go through Escape()
// first.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

}  // namespace

namespace {

constexpr size_t kMaxTableBytes = 65536;
// What the installer reads of an entry that no line end follows, from its opening quote.
constexpr size_t kLastEntryBytes = 255;
const char* const kDialogs[] = {"STARTDLG",   "LICENSEDLG",     "GETPASSWORD1",
                                "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"};

// A text as an entry writes it: line breaks, tabs, quotes and backslashes as escapes.
std::string Escape(const std::string& text) {
    // Resolve() undoes exactly these five escapes, so an escaped text comes back unchanged.
    // Escaping line breaks also keeps an entry on one line, which the line-by-line check relies
    // on.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One line as the installer reads it, escapes resolved.
std::string Resolve(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        // A backslash before any other character, or at the very end of the line, stays as it is.
        // A single backslash before n, r or t is taken as an escape even in a path: C:\new becomes
        // "C:", a line break and "ew".
        if (line[i] == '\\' && i + 1 < line.size()) {
            char next = line[i + 1];
            const char* resolved = next == 'n'    ? "\n"
                                   : next == 'r'  ? "\r"
                                   : next == 't'  ? "\t"
                                   : next == '"'  ? "\""
                                   : next == '\\' ? "\\"
                                                  : nullptr;
            if (resolved != nullptr) {
                out += resolved;
                // Steps over the escaped character, so that the second backslash of a pair cannot
                // begin another escape.
                ++i;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

// The printf conversions of a format, "%%" included, in order.
std::vector<std::string> Placeholders(const std::string& format) {
    std::vector<std::string> found;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // Skips flags, width, precision and length modifiers; the character after them ends the
        // conversion. "%-5d of %%" gives "%-5d" and "%%". A space counts as a flag, so "100% done"
        // gives "% d".
        size_t end = i + 1;
        while (end < format.size() &&
               std::string("-+ #0123456789.lhI").find(format[end]) != std::string::npos)
            ++end;
        // If the format ends before a conversion letter, substr() cuts the piece at the end of the
        // string.
        found.push_back(format.substr(i, end + 1 - i));
        // Continues after the final character; otherwise the second sign of "%%" would start a
        // conversion of its own.
        i = end;
    }
    return found;
}

bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool IsHex(char c) {
    return IsLowerHex(c) || (c >= 'A' && c <= 'F');
}

}  // namespace

std::vector<KnownText> KnownTexts() {
    std::vector<KnownText> texts;
    // Messages with an empty text show nothing, so they are not worth translating.
#define MSG(number, name, text) \
    texts.push_back({text, nullptr, 's', MessageTextLimit(name), "message " #number, true, false});
#include "resources/messages.def"
#undef MSG
#define DIALOG_TEXT(dialog, text) \
    texts.push_back({text, dialog, '$', kDialogTextBuffer - 1, dialog, false, false});
#include "resources/dialog_texts.def"
#undef DIALOG_TEXT
#define CONSOLE_TEXT(name, text) \
    texts.push_back({text, "CONSOLE", '$', kDialogTextBuffer - 1, "Linux terminal", false, false});
#include "front/console/console_texts.def"
#undef CONSOLE_TEXT
    for (const char* dialog : kDialogs)
        texts.push_back({"", dialog, '$', kScaleTextBuffer - 1,
                         std::string(dialog) + " size in percent, WIDTH*HEIGHT", false, true});
    texts.push_back({"LTR", "LTR", '$', kDialogTextBuffer - 1,
                     "text direction: \"RTL\" lays every dialog out right to left", false, true});
    return texts;
}

std::string KeyOf(const KnownText& text) {
    // Eight digits and the terminating zero. The check counts on this length when it expects the
    // equals sign at index 8.
    char key[9];
    FormatTranslationKey(TranslationKey(text.english.c_str(), text.context, text.prefix), key);
    return key;
}

std::string MessagesTemplate() {
    std::string out =
        "***messages***\n"
        "; Translation table of the zubsfx installer. Lines that begin with \";\" are notes.\n"
        "; Translate the text between the double quotes of each entry and keep the key in\n"
        "; front of it. \\n is a line break, \\\" a double quote, \\\\ a backslash. Keep every\n"
        "; %s and %d of a message, and at most one & per dialog text (it marks the key\n"
        "; underlined in the dialog). Entries left as they are stay English. Check the\n"
        "; result with: zubmake messages check FILE\n";
    for (const KnownText& text : KnownTexts()) {
        // Appended piece by piece: GCC 12 misreads chains of temporaries as overlapping copies.
        std::string english = text.optional ? text.origin : Quoted(Escape(text.english));
        out += "\n; ";
        if (!text.optional) {
            out += text.origin;
            // A text with less room than the others says so where it is translated.
            if (text.prefix == 's' && text.limit < kMessageTextBuffer - 1)
                out += ", at most " + std::to_string(text.limit) + " characters";
            out += ": ";
        }
        out += english;
        out += "\n";
        std::string value = text.optional
                                ? (text.prefix == '$' && text.english.empty() ? "100*100" : "LTR")
                                : Escape(text.english);
        out += std::string(text.optional ? ";" : "") + KeyOf(text) + "=\"" + value + "\"\n";
    }
    return out;
}

std::vector<TableFault> CheckMessageTable(const std::string& table) {
    std::vector<TableFault> faults;
    if (table.size() > kMaxTableBytes)
        faults.push_back({0, "the table has " + std::to_string(table.size()) +
                                 " bytes; the installer reads only the first " +
                                 std::to_string(kMaxTableBytes)});
    if (table.compare(0, 13, "***messages**") != 0)
        faults.push_back({1, "the table must begin with ***messages**"});
    size_t zero = table.find('\0');
    if (zero != std::string::npos)
        faults.push_back({0, "a zero byte at offset " + std::to_string(zero) +
                                 " ends the table for the installer"});

    std::map<std::string, const KnownText*> known;
    std::vector<KnownText> texts = KnownTexts();
    // Equal texts of one context share a key: the first stands for them.
    for (const KnownText& text : texts) known.emplace(KeyOf(text), &text);
    std::map<std::string, int> seen;

    // The installer stops reading at a zero byte.
    const std::string body = table.substr(0, zero == std::string::npos ? table.size() : zero);
    int number = 0;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) end = body.size();
        std::string raw = body.substr(start, end - start);
        // CR LF is one line end for the author (the installer sees an empty line between).
        start = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
        if (number == 1) continue;  // the marker line
        size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos || raw[first] == ';' || raw[first] == '#') continue;
        auto fault = [&](const std::string& what) { faults.push_back({number, what}); };
        std::string line = Resolve(raw);
        bool keyShaped = line.size() >= 8;
        for (size_t i = 0; keyShaped && i < 8; ++i) keyShaped = IsHex(line[i]);
        if (!keyShaped || first != 0 || line.size() < 10 || line[8] != '=' || line[9] != '"') {
            fault("not an entry (KEY=\"TEXT\") nor a note (beginning with \";\")");
            continue;
        }
        std::string key = line.substr(0, 8);
        bool lower = true;
        for (char c : key) lower = lower && IsLowerHex(c);
        if (!lower) {
            fault("key " + key + " has uppercase digits; the installer matches lowercase only");
            continue;
        }
        size_t close = line.rfind('"');
        if (close <= 9) {
            fault("no closing double quote: the installer would show the rest of the line");
            continue;
        }
        if (line.find_first_not_of(" \t", close + 1) != std::string::npos) {
            fault("text after the closing double quote");
            continue;
        }
        std::string text = line.substr(10, close - 10);
        auto found = known.find(key);
        if (found == known.end()) {
            fault("key " + key + " belongs to no text of the installer");
            continue;
        }
        auto [previous, added] = seen.emplace(key, number);
        if (!added) {
            fault("key " + key + " was given on line " + std::to_string(previous->second) +
                  " already; the installer uses only that one");
            continue;
        }
        const KnownText& what = *found->second;
        if (text.size() > what.limit) {
            // The texts with a smaller limit share a line of a prompt with other values.
            std::string where = what.limit == kReplaceLabelLimit && what.prefix == 's'
                                    ? "the replace prompt, beside the size or the date,"
                                    : "the installer";
            std::string which =
                what.prefix == 's' ? what.origin + " (" + Quoted(Escape(what.english)) + ")"
                : what.optional    ? what.origin
                                   : Quoted(Escape(what.english)) + " of " + what.origin;
            fault("the text of " + which + " has " + std::to_string(text.size()) + " characters; " +
                  where + " shows only " + std::to_string(what.limit) + " of them");
        }
        // The last entry of a table without a line end is read to at most 255 bytes and
        // ends at the last double quote in them.
        if (end == body.size() && line.size() - 10 > kLastEntryBytes) {
            std::string read = line.substr(10, kLastEntryBytes);
            size_t quote = read.rfind('"');
            if ((quote == std::string::npos ? read : read.substr(0, quote)) != text)
                fault("the last entry has no line end: the installer reads only " +
                      std::to_string(kLastEntryBytes) + " bytes of it; end the line");
        }
        if (what.formatted && Placeholders(text) != Placeholders(what.english))
            fault("the placeholders (%s, %d, ...) must be those of the English text \"" +
                  Escape(what.english) + "\", in the same order");
        if (what.optional && what.english.empty()) {
            size_t star = text.find('*');
            bool digits = star != std::string::npos && star > 0 && star + 1 < text.size();
            for (size_t i = 0; digits && i < text.size(); ++i)
                digits = i == star || (text[i] >= '0' && text[i] <= '9');
            if (!digits) fault("a dialog size is WIDTH*HEIGHT in percent, such as 150*120");
        }
        if (what.optional && what.english == "LTR" && text != "LTR" && text != "RTL")
            fault("the text direction is \"RTL\" or \"LTR\"");
    }
    return faults;
}

namespace {

std::string FaultText(const std::string& name, const TableFault& fault) {
    std::string text = name;
    if (fault.line > 0) {
        text += ':';
        text += std::to_string(fault.line);
    }
    text += ": ";
    text += fault.what;
    return text;
}

}  // namespace

std::string TableInCodePage(const std::string& table, unsigned codePage, const std::string& name) {
    std::u16string wide;
    if (!Utf8ToUtf16(table, wide)) return table;
    std::map<std::string, const KnownText*> known;
    std::vector<KnownText> texts = KnownTexts();
    for (const KnownText& text : texts) known.emplace(KeyOf(text), &text);
    std::string out;
    std::vector<std::string> faults;
    std::string lacking;  // of the line being converted, each character once
    int line = 1;
    size_t lineStart = 0;
    auto endLine = [&] {
        if (!lacking.empty()) {
            std::string entry = out.substr(lineStart);
            std::string which = "line " + std::to_string(line);
            auto found = known.find(entry.substr(0, 8));
            if (entry.size() > 9 && entry[8] == '=' && found != known.end()) {
                const KnownText& what = *found->second;
                which = what.prefix == 's' ? what.origin + " (" + Quoted(Escape(what.english)) + ")"
                                           : Quoted(Escape(what.english)) + " of " + what.origin;
            }
            size_t first = entry.find_first_not_of(" \t");
            bool note = first != std::string::npos && (entry[first] == ';' || entry[first] == '#');
            if (!note)
                faults.push_back(name + ":" + std::to_string(line) + ": " + which + ": " + lacking);
        }
        lacking.clear();
    };
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c == u'\n' || (c == u'\r' && !(i + 1 < wide.size() && wide[i + 1] == u'\n'))) {
            endLine();
            out += static_cast<char>(c);
            ++line;
            lineStart = out.size();
            continue;
        }
        uint8_t byte = 0;
        if (ToCodePage(c, codePage, byte)) {
            out += static_cast<char>(byte);
            continue;
        }
        out += '?';
        std::string character;
        std::u16string unit = c >= 0x10000 ? std::u16string{wide[i - 1], wide[i]}
                                           : std::u16string(1, static_cast<char16_t>(c));
        Utf16ToUtf8(unit, character);
        if (lacking.find(character) == std::string::npos)
            lacking += (lacking.empty() ? "" : " ") + character;
    }
    endLine();
    if (!faults.empty()) {
        std::string what = "message table " + name + " has texts with characters that code page " +
                           std::to_string(codePage) +
                           " lacks (the installer on Windows reads its table in the system's "
                           "code page; --code-page chooses another):";
        for (const auto& fault : faults) what += "\n  " + fault;
        throw ToolError(what);
    }
    return out;
}

std::string ReadCheckedMessageTable(const fs::path& path, unsigned codePage) {
    // Read whole, so that an oversized table is reported as such.
    std::string table = ReadSmallFile(path, "message table", 64 * kMaxTableBytes);
    // Converted first, so that the lengths checked are those the installer reads.
    if (codePage != 0) table = TableInCodePage(table, codePage, Display(path));
    std::vector<TableFault> faults = CheckMessageTable(table);
    if (!faults.empty()) {
        std::string what = "message table " + Display(path) + " has faults:";
        for (const TableFault& fault : faults) what += "\n  " + FaultText(Display(path), fault);
        throw ToolError(what);
    }
    return table;
}

int MessagesCommand(const std::vector<std::string>& args) {
    auto usage = [] {
        return UsageError(
            "use: zubmake messages template [-o FILE]  or  zubmake messages check FILE");
    };
    if (args.empty()) throw usage();
    if (args[0] == "template") {
        std::string output;
        for (size_t i = 1; i < args.size(); ++i) {
            // The name has to follow -o; without one the argument falls through to the usage
            // error. If the option is repeated, the last one counts.
            if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size())
                output = args[++i];
            else if (args[i].rfind("--output=", 0) == 0)
                output = args[i].substr(9);
            else
                throw usage();
        }
        std::string text = MessagesTemplate();
        if (output.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return ToolOk;
        }
        // Written beside its final name first, so an interrupted run leaves no half table.
        fs::path final = PathFromUtf8(output);
        fs::path partial = PartialOutputName(final);
        // Registered before the file is created, so that there is no moment at which it exists
        // unregistered.
        RegisterPartialOutput(partial);
        RemovePartialOutputsOnSignals();
        std::error_code ec;
        try {
            OutputFile file(partial, final);
            file.Write(text.data(), text.size());
            // Closed before the rename, since Windows does not normally let an open file be
            // renamed.
            file.Close();
            fs::rename(partial, final, ec);
            // Thrown inside the try block on purpose: the handler below removes the partial file
            // for a failed rename just as for a failed write. The message is complete before the
            // handler reuses ec.
            if (ec) throw ToolError("cannot write " + Display(final) + ": " + ec.message());
        } catch (const ToolError&) {
            fs::remove(partial, ec);
            ForgetPartialOutput(partial);
            throw;
        }
        ForgetPartialOutput(partial);
        return ToolOk;
    }
    if (args[0] == "check") {
        if (args.size() != 2) throw usage();
        fs::path path = PathFromUtf8(args[1]);
        std::string table = ReadSmallFile(path, "message table", 64 * kMaxTableBytes);
        std::vector<TableFault> faults = CheckMessageTable(table);
        // Faults go to standard error and the "no faults" line to standard output; the return
        // value separates the two outcomes for scripts.
        for (const TableFault& fault : faults)
            std::fprintf(stderr, "%s\n", FaultText(Display(path), fault).c_str());
        if (!faults.empty()) return ToolFailed;
        std::printf("%s: no faults\n", Display(path).c_str());
        return ToolOk;
    }
    throw usage();
}

}  // namespace zubmake
