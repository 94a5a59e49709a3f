#include "create_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "archive/format.h"
#include "crypt/key_derivation.h"
#include "errors.h"
#include "installer_prefix.h"
#include "job_runner.h"
#include "progress.h"

namespace zubmake {

namespace {

// Key derivations keep the password in a process-wide cache; it goes when the work ends,
// whichever way it ends.
struct KeyCacheWiper {
    ~KeyCacheWiper() { ResetKeyCache(); }
};

// The longest script the installer is given to read.
constexpr uint64_t kMaxScriptBytes = 16ull << 20;

// Lines of a script whose key is none of the installer's keywords do nothing there: most
// likely a typing mistake, so each is named. Block lines ("{" to "}") are text.
void WarnAboutUnknownKeywords(const std::string& text, const WarningSink& warn) {
    // The .def file expands to one string per keyword, so the list here follows that file without
    // a second copy.
    static const char* const kKeywords[] = {
#define SCRIPT_KEYWORD(id, name) name,
#include "resources/script_keywords.def"
#undef SCRIPT_KEYWORD
    };
    bool inBlock = false;
    size_t number = 0;
    size_t start = 0;
    // Runs while start equals the size too: text ending in a line break yields one last empty
    // line, which is skipped. After that start is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        ++number;
        // CR LF counts as one line break, otherwise the reported line numbers would run ahead. For
        // "a\r\nb", end moves from 1 to 2 and the next line starts at 3.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
        if (!line.empty() && line[0] == '{') inBlock = true;
        if (inBlock) {
            // The closing brace counts only as the first character of a line, so "{ }" on one line
            // leaves the block open.
            if (!line.empty() && line[0] == '}') inBlock = false;
            continue;
        }
        if (line.empty()) continue;
        // Without a '=' the whole line is the key. Spaces are not trimmed, so "Name =x" gives the
        // key "Name " with its space.
        std::string key = line.substr(0, line.find('='));
        bool known = false;
        for (const char* keyword : kKeywords) {
            std::string word = keyword;
            // Sizes are compared first because std::equal takes no end for the second range and
            // would read past a shorter keyword.
            known = known || (key.size() == word.size() &&
                              std::equal(key.begin(), key.end(), word.begin(), [](char a, char b) {
                                  return std::tolower(static_cast<unsigned char>(a)) ==
                                         std::tolower(static_cast<unsigned char>(b));
                              }));
        }
        if (!known)
            warn("script line " + std::to_string(number) + ": \"" + key +
                 "\" is no keyword of the installer, which passes over the line");
    }
}

// The comment as stored, and whether it is UTF-16. The installer reads a narrow comment as
// it is: in the ANSI code page on Windows, as UTF-8 on Linux. A UTF-16 comment it converts
// to either, so a script with characters beyond ASCII goes into a Windows installer as
// UTF-16; a plain ASCII script, or one already in a code page (no UTF-8), stays as it is.
std::vector<uint8_t> LoadScript(const Options& options, bool windowsStub, bool& utf16,
                                const WarningSink& warn) {
    fs::path path = PathFromUtf8(*options.script);
    std::string text = ReadSmallFile(path, "script", kMaxScriptBytes);
    if (text.empty()) throw ToolError("script " + Display(path) + " is empty");
    // Narrow bytes of a UTF-16 file would end at its first zero byte: always kept UTF-16.
    bool utf16File = text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF &&
                     static_cast<uint8_t>(text[1]) == 0xFE;
    if (!utf16File) WarnAboutUnknownKeywords(text, warn);
    std::u16string wide;
    utf16 = options.scriptUtf16 || utf16File;
    if (!utf16File && !utf16 && windowsStub) {
        bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<uint8_t>(c) < 0x80; });
        std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
        utf16 = !ascii && Utf8ToUtf16(body, wide);
    }
    if (!utf16) return std::vector<uint8_t>(text.begin(), text.end());
    if (utf16File) {
        // Little-endian, with its byte order mark.
        if (text.size() % 2 != 0)
            throw ToolError("script " + Display(path) + " is UTF-16 with an odd number of bytes");
        for (size_t i = 2; i < text.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) |
                                                 static_cast<uint8_t>(text[i + 1]) << 8));
    } else if (wide.empty()) {
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        if (!Utf8ToUtf16(text, wide))
            throw ToolError("script " + Display(path) + " is not valid UTF-8");
    }
    if (wide.empty()) throw ToolError("script " + Display(path) + " is empty");
    std::vector<uint8_t> bytes;
    for (char16_t c : wide) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Fills the caller's Secret in place. With no source it is left as it came, and the caller takes
// an empty one to mean no encryption.
void LoadPassword(const Options& options, Secret& password) {
    switch (options.passwordSource) {
        case PasswordSource::None:
            return;
        case PasswordSource::File:
            ReadPasswordFile(PathFromUtf8(options.passwordFrom), password);
            return;
        case PasswordSource::Environment:
            ReadPasswordEnv(options.passwordFrom, password);
            return;
        case PasswordSource::Terminal:
            AskPasswordOnTerminal(password, true, "Enter the password: ");
            return;
    }
}

// An explicit mtime wins, then SOURCE_DATE_EPOCH, then 1 January 1980, the earliest date a DOS
// time can hold. A variable that is set but empty counts as unset.
TimeStamp ReproducibleTime(const Options& options) {
    if (options.mtime) return *options.mtime;
    TimeStamp time;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && epoch[0] != 0) {
        // The "@" marks a count of seconds for the option parser: 86400 is passed on as "@86400".
        std::string text = std::string("@") + epoch;
        if (!ParseTimeOption(text.c_str(), time))
            throw UsageError("SOURCE_DATE_EPOCH must be a count of seconds, not " +
                             std::string(epoch));
        return time;
    }
    time.year = 1980;
    time.month = 1;
    time.day = 1;
    return time;
}

void CheckSeparateFiles(const fs::path& output,
                        const std::vector<std::pair<fs::path, const char*>>& others) {
    for (const auto& [path, what] : others) {
        std::error_code ec;
        // Compares the files themselves, not the spelling of their paths, so links are seen
        // through. An output that does not exist yet gives an error code and false, and passes.
        if (fs::equivalent(output, path, ec))
            throw UsageError("the output " + Display(output) + " is also the " + what);
    }
}

// The output must never replace what it is made from: refused when it is an input (links
// followed, hard links included) or lies inside an input folder that is read.
void CheckOutputIsNoInput(const fs::path& output, const std::vector<fs::path>& inputs) {
    std::error_code ec;
    // The output usually does not exist yet, so only the part of its path that does is resolved;
    // plain canonical would fail.
    fs::path resolved = fs::weakly_canonical(fs::absolute(output, ec), ec);
    if (ec) return;
    for (const auto& input : inputs) {
        std::error_code inputError;
        if (fs::equivalent(output, input, inputError))
            throw UsageError("the output " + Display(output) + " is the input " + Display(input));
        fs::path folder = fs::canonical(input, inputError);
        if (inputError || !fs::is_directory(folder, inputError)) continue;
        // Compares whole path components, not characters: with the input /data/in, the output
        // /data/in/x is refused but /data/in2/x is not.
        auto [end, at] =
            std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
        if (end == folder.end() && at != resolved.end())
            throw UsageError("the output " + Display(output) + " lies inside the input " +
                             Display(input) + ": write it elsewhere");
    }
}

// Returns the name with exactly one leading colon, whether or not the user typed it: "notes" and
// ":notes" both give ":notes".
std::u16string StreamName(const std::string& text) {
    std::u16string name;
    if (!Utf8ToUtf16(text, name) || name.empty())
        throw UsageError("--stream needs a stream name in UTF-8, not \"" + text + "\"");
    if (name[0] != u':') name.insert(0, 1, u':');
    if (name.size() == 1 || name.find(u'\0') != std::u16string::npos)
        throw UsageError("--stream needs a stream name after the colon");
    // Installers append the name to the file's path: it may carry the data type, nothing
    // that reads as another path.
    std::u16string bare = name.substr(1);
    static const std::u16string kDataType = u":$DATA";
    // The comparison is strict, so "::$DATA", which names a file's main data, keeps its second
    // colon and is refused below.
    if (bare.size() > kDataType.size()) {
        std::u16string tail = bare.substr(bare.size() - kDataType.size());
        // Only the copied tail is put in upper case; the type matches in any case while the
        // returned name keeps the user's spelling.
        for (auto& c : tail)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (tail == kDataType) bare.resize(bare.size() - kDataType.size());
    }
    // Checked without the data type, so ":a:$DATA" passes and ":a:b" does not.
    if (bare.find_first_of(u":\\/") != std::u16string::npos)
        throw UsageError("--stream name holds a separator or a further colon: " + text);
    if (name.size() > kMaxNameUnits)
        throw UsageError("--stream name is longer than " + std::to_string(kMaxNameUnits) +
                         " characters");
    return name;
}

// This many copies of other files draw the warning that --solid would pack them almost
// free; fewer only when they make up a twentieth of the packed data.
constexpr size_t kManyCopies = 10;

// A size as people read it.
std::string Amount(uint64_t bytes) {
    char text[32];
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
    return text;
}

}  // namespace

int CreateArchive(const Options& options) {
    KeyCacheWiper wipeKeys;
    RemovePartialOutputsOnSignals();
    const bool quiet = options.quiet;
    WarningSink warn = [quiet](const std::string& text) {
        if (!quiet) std::fprintf(stderr, "zubmake: warning: %s\n", text.c_str());
    };

    fs::path output = PathFromUtf8(options.output);
    std::vector<std::pair<fs::path, const char*>> others;
    if (options.sfx) others.push_back({PathFromUtf8(*options.sfx), "stub"});
    if (options.messages) others.push_back({PathFromUtf8(*options.messages), "message table"});
    if (options.script) others.push_back({PathFromUtf8(*options.script), "script"});
    if (options.passwordSource == PasswordSource::File)
        others.push_back({PathFromUtf8(options.passwordFrom), "password file"});
    for (const auto& acl : options.acls) others.push_back({PathFromUtf8(acl.second), "--acl file"});
    for (const auto& stream : options.streams)
        others.push_back({PathFromUtf8(stream.file), "--stream file"});
    CheckSeparateFiles(output, others);
    std::vector<fs::path> inputs;
    for (const auto& input : options.inputs) inputs.push_back(PathFromUtf8(input));
    CheckOutputIsNoInput(output, inputs);

    ArchiveSettings settings;
    settings.nameForm = options.utf8Names ? NameForm::Utf8 : NameForm::Packed;
    settings.solid = options.solid;
    settings.method = options.method;
    settings.packing = options.packing;
    settings.ppm.order = options.ppmOrder;
    settings.ppm.memoryMb = options.ppmMemoryMb;
    settings.formatVersion = options.formatVersion;
    settings.encryptHeaders = options.encryptHeaders;
    settings.storeCreated = options.storeCreated;
    settings.storeAccessed = options.storeAccessed;
    settings.storeArchived = options.storeArchived;
    settings.threads = options.threads != 0 ? options.threads : ProcessorCount();
    settings.solidGroup = options.solidGroup;
    if (options.reproducible || options.mtime) settings.fixedTime = ReproducibleTime(options);

    VolumeSettings volumeSettings;
    volumeSettings.output = output;
    volumeSettings.volumeSize = options.volumeSize;
    volumeSettings.oldNumbering = options.oldNumbering;
    volumeSettings.encryptionVersion = options.formatVersion;
    volumeSettings.mainFlags = options.solid ? SolidArchive : 0;
    if (options.sfx) {
        std::optional<fs::path> messages;
        if (options.messages) messages = PathFromUtf8(*options.messages);
        volumeSettings.prefix =
            BuildInstallerPrefix(PathFromUtf8(*options.sfx), messages, options.codePage);
        volumeSettings.executable = true;
    }
    const bool windowsStub = IsWindowsStub(volumeSettings.prefix);
    if (options.codePageGiven && !windowsStub)
        warn("--code-page does nothing for the Linux installer, which reads its table as UTF-8");
    if (options.script)
        settings.comment = LoadScript(options, windowsStub, settings.commentUtf16, warn);

    std::vector<InputEntry> entries = ScanInputs(inputs, {output}, warn, options.dereference,
                                                 windowsStub);

    for (const auto& [entry, file] : options.acls)
        settings.subblocks.push_back(
            {ArchivedNameFromUser(entry), kSubblockSecurity, u"", PathFromUtf8(file), entry});
    for (const auto& stream : options.streams)
        settings.subblocks.push_back({ArchivedNameFromUser(stream.entry), kSubblockStream,
                                      StreamName(stream.streamName), PathFromUtf8(stream.file),
                                      stream.entry});
    for (const auto& extra : settings.subblocks) {
        bool found = false;
        for (const auto& entry : entries) found = found || entry.name == extra.entry;
        if (!found) {
            const std::string& name = extra.given;
            throw UsageError("--" + std::string(extra.kind == "ACL" ? "acl" : "stream") +
                             ": nothing is archived under the name " + name);
        }
    }

    uint64_t total = settings.comment.size();
    for (const auto& entry : entries) {
        total += entry.info.size;
        volumeSettings.inputs.push_back(entry.source);
    }
    volumeSettings.expectedSize = total + volumeSettings.prefix.size();

    Secret password;
    LoadPassword(options, password);
    if (!password.empty()) {
        settings.password = &password;
        if (options.encryptHeaders) volumeSettings.headerPassword = &password;
    }

    ProgressMeter progress(total, !quiet);
    settings.progress = [&progress](uint64_t bytes) { progress.Add(bytes); };

    VolumeWriter volumes(volumeSettings);
    volumes.Start();
    ArchiveWriter writer(volumes, settings);
    writer.WriteComment();
    writer.WriteEntries(entries);
    volumes.Finish();
    progress.Done();
    // Each copy costs a few bytes in a solid stream, where it follows the file it repeats.
    const PackedSummary& packed = writer.packed();
    if (!options.solid && packed.copyPacked > 0 &&
        (packed.copies >= kManyCopies || packed.copyPacked * 20 >= packed.bytes))
        warn((packed.copies == 1
                  ? std::string("1 file is a copy of another and takes ")
                  : std::to_string(packed.copies) + " files are copies of others and take ") +
             Amount(packed.copyPacked) + " of the " + Amount(packed.bytes) +
             " of packed data: --solid would pack each right after the file it repeats, "
             "nearly free");
    if (options.volumeSize != 0 && volumes.files().size() == 1)
        warn("everything fitted in one volume: " + Display(volumes.files().front()));
    // Volumes get names of their own, which the user did not write: say which they are.
    if (options.volumeSize != 0 && volumes.files().size() > 1 && !quiet)
        for (const auto& file : volumes.files())
            std::fprintf(stderr, "zubmake: wrote %s\n", Display(file).c_str());
    if (entries.empty()) warn("the archive holds no files or folders");
    return ToolOk;
}

}  // namespace zubmake
