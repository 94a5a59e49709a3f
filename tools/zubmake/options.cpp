#include "options.h"

#include <cstdlib>
#include <filesystem>

#include "code_page.h"
#include "errors.h"
#include "host_files.h"
#include "ppm_encoder.h"

namespace zubmake {

const char* HelpText() {
    return R"(zubmake - makes Zub archives and installers

Usage:
  zubmake [options] -o OUTPUT INPUT...   archive files and folders (recursively)
  zubmake list [options] ARCHIVE         print the entries of an archive, one a line
  zubmake test [options] ARCHIVE         check every entry of an archive or installer
  zubmake extract [options] ARCHIVE [-C DIR]
                                         unpack an archive or installer as the
                                         installer would, without running its script
  zubmake messages template [-o FILE]    a translation table to fill in
  zubmake messages check FILE            report the faults of a translation table
  zubmake --help | --version

A folder given as DIR is archived as DIR and what it holds; given as DIR/. only
what it holds is archived.

Options for making archives:
  -o, --output FILE        the archive, installer or first volume to write
  --sfx STUB               write an installer: the stub program, then the archive;
                           STUB is windows, windows-x64 or linux for a stub of
                           this installation (listed below), else its path
  --messages FILE          put this translation table (made from the template,
                           checked first) between the stub and the archive;
                           needs --sfx
  --code-page CP           the Windows code page a UTF-8 message table is converted
                           to for a Windows stub: 1250 to 1257 (default 1252);
                           the Linux stub reads its table as UTF-8
  --script FILE            the archive comment: the installer's setup script; for
                           a Windows stub a UTF-8 script with characters beyond
                           ASCII is stored as UTF-16, which the installer converts
                           to the system's code page
  --script-utf16           store the script as UTF-16 (the file is read as UTF-8)
  --method store|fast|normal|best|ppm
                           how to pack file data: stored, LZ from fastest to
                           smallest, or PPM (context modelling, for text);
                           best packs text both ways and keeps the smaller
                           (default normal)
  --ppm-order N            the PPM model's order: 2..16, or 19..64 in steps of
                           3 (default 6); higher suits long repetitive text
  --ppm-mem MIB            the PPM model's memory, 1..256 MiB (default 16); the
                           installer needs as much to unpack
  --solid                  pack the files as one stream, so that each finds its
                           repeats in those before it (folders first, then the
                           files by name, a copy of a file right after it)
  --solid-group SIZE       start a new stream after about SIZE bytes of files
                           (default 64m; 0 makes one stream): groups pack on
                           all threads, and an installer that skips or loses a
                           file only unpacks the rest of its group
  --threads N              pack on N threads (default: one per processor); the
                           archive comes out the same for any N
  --password-file FILE     encrypt with the password on the file's first line
  --password-env VAR       encrypt with the password in an environment variable
  --password               encrypt, asking for the password on the terminal
                           (a password is never taken from the command line)
  --encrypt-headers        encrypt names and every header too (needs a password)
  --format-version 29|36   format generation of the entries (default 29)
  --volume-size SIZE       split into volumes of at most SIZE bytes; suffixes k,
                           m and g multiply by 1024, 1024^2 and 1024^3
  --old-numbering          name volumes NAME.zub, NAME.z00, NAME.z01, ... instead
                           of NAME.part1.zub, NAME.part2.zub, ...
  --utf8-names             write names that are not plain ASCII in UTF-8 only
  --times LETTERS          times to store: m modification (always), c creation,
                           a last access, r the time of archiving
  --dereference            also archive the files that symbolic links name outside
                           the inputs (else such links are passed over with a
                           warning; links within the inputs are always followed)
  --reproducible           the same inputs give the same bytes: fixed order and
                           times (--mtime, else SOURCE_DATE_EPOCH, else
                           1980-01-01 00:00:00); salts stay random when encrypting
  --mtime TIME             store TIME for every entry: YYYY-MM-DD[THH:MM[:SS]]
                           as the local time to store, or @SECONDS since 1970 UTC
  --acl ENTRY FILE         add an "ACL" subblock with FILE's security descriptor
                           after the archived entry ENTRY
  --stream ENTRY NAME FILE add an "STM" subblock: alternate stream NAME of ENTRY
                           with FILE's bytes as its content
  -q, --quiet              no progress and no warnings on stderr

Options for list:
  -v, --verbose            a line per entry with these columns:
                             SIZE      the unpacked size in bytes
                             MODIFIED  the stored time of change
                             ATTRS     attributes, hexadecimal (Unix mode bits for
                                       entries from Unix)
                             FLAGS     E encrypted, S continued in the next volume,
                                       L solid (packed on from the entry before)
                             METHOD    store, fast, normal, best..., "ppm" for
                                       data that starts with a PPM block, "?" for
                                       encrypted data without a password, "-" for
                                       a folder
  --comment                print the archive's comment (an installer's setup
                           script) instead of its entries
  --password-file FILE, --password-env VAR, --password
                           the password of an archive with encrypted headers,
                           or of encrypted data whose packing -v is to show;
                           a password given for encrypted data is checked on
                           one entry, with a warning when it is wrong

Options for test and extract:
  -C, --directory DIR      extract: the folder to unpack into, made when missing
                           (default: the current folder)
  --overwrite              extract: replace existing files (else they are kept,
                           each with a warning)
  -q, --quiet              extract: no line per entry
  --password-file FILE, --password-env VAR, --password
                           the password of encrypted entries or headers; without
                           one it is asked on the terminal

Exit status: 0 success; 1 an input could not be read or the output not written;
2 a bad command line. list, test and extract pass on the installer's codes:
1 a warning (nothing to extract, a file kept), 2 not an archive or a fatal
error, 3 damaged data or a wrong password, 5 a write error, 6 an open error,
8 out of memory, 9 a file could not be created, 255 cancelled or no password.
)";
}

bool ParseSize(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    uint64_t unit = 1;
    if (i < text.size()) {
        switch (text[i]) {
            case 'k':
            case 'K':
                unit = 1ull << 10;
                break;
            case 'm':
            case 'M':
                unit = 1ull << 20;
                break;
            case 'g':
            case 'G':
                unit = 1ull << 30;
                break;
            default:
                return false;
        }
        ++i;
    }
    if (i != text.size() || value > UINT64_MAX / unit) return false;
    out = value * unit;
    return true;
}

namespace {

// More threads than this would only hold memory: each has its own encoders.
constexpr uint64_t kMaxThreads = 256;

class ArgumentList {
  public:
    explicit ArgumentList(const std::vector<std::string>& args) : args_(args) {}
    bool Done() const { return index_ >= args_.size(); }
    const std::string& Next() { return args_[index_++]; }
    // The value of an option: after '=' in the same argument, else the next argument.
    std::string Value(const std::string& option, std::optional<std::string>& inlineValue) {
        if (inlineValue) {
            std::string value = *inlineValue;
            inlineValue.reset();
            return value;
        }
        if (Done()) throw UsageError(option + " needs a value");
        return Next();
    }

  private:
    const std::vector<std::string>& args_;
    size_t index_ = 0;
};

void SetPassword(Options& options, PasswordSource source, const std::string& from) {
    if (options.passwordSource != PasswordSource::None)
        throw UsageError(
            "give the password only one way: --password-file, --password-env or --password");
    options.passwordSource = source;
    options.passwordFrom = from;
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& args) {
    Options options;
    ArgumentList list(args);
    if (!list.Done() && (args[0] == "list" || args[0] == "test" || args[0] == "extract")) {
        options.command = args[0] == "list"   ? Command::List
                          : args[0] == "test" ? Command::Test
                                              : Command::Extract;
        list.Next();
    }
    bool optionsEnded = false;
    std::vector<std::string> positional;
    // The word right after a bare --password: a password given by mistake, when it names
    // nothing that could be archived.
    std::optional<std::string> afterPassword;
    bool passwordJustSeen = false;
    while (!list.Done()) {
        std::string arg = list.Next();
        const bool followsPassword = passwordJustSeen;
        passwordJustSeen = false;
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (followsPassword && !optionsEnded) afterPassword = arg;
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.compare(0, 2, "--") == 0) {
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        auto value = [&] { return list.Value(arg, inlineValue); };
        const bool listing = options.command == Command::List;
        const bool reading =
            options.command == Command::Test || options.command == Command::Extract;
        const bool extracting = options.command == Command::Extract;
        if (arg == "-h" || arg == "--help") {
            options.command = Command::Help;
            return options;
        } else if (arg == "--version") {
            options.command = Command::Version;
            return options;
        } else if (arg == "--password") {
            if (inlineValue)
                throw UsageError(
                    "a password is never taken from the command line, where other users can "
                    "read it: use --password-file FILE, --password-env VAR, or --password alone "
                    "to be asked");
            SetPassword(options, PasswordSource::Terminal, "");
            passwordJustSeen = true;
        } else if (arg == "--password-file") {
            SetPassword(options, PasswordSource::File, value());
        } else if (arg == "--password-env") {
            SetPassword(options, PasswordSource::Environment, value());
        } else if (listing && (arg == "-v" || arg == "--verbose")) {
            options.verbose = true;
        } else if (listing && arg == "--comment") {
            options.showComment = true;
        } else if (listing) {
            throw UsageError("unknown option for list: " + arg);
        } else if (extracting && (arg == "-C" || arg == "--directory")) {
            options.extractDir = value();
            if (options.extractDir.empty()) throw UsageError(arg + " needs a folder");
        } else if (extracting && arg == "--overwrite") {
            options.overwrite = true;
        } else if (reading && (arg == "-q" || arg == "--quiet")) {
            options.quiet = true;
        } else if (reading) {
            throw UsageError("unknown option for " + args[0] + ": " + arg);
        } else if (arg == "-o" || arg == "--output") {
            options.output = value();
        } else if (arg == "--sfx") {
            options.sfx = value();
        } else if (arg == "--messages") {
            options.messages = value();
        } else if (arg == "--script") {
            options.script = value();
        } else if (arg == "--code-page") {
            std::string text = value();
            bool digits = !text.empty() && text.size() <= 5 &&
                          text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || !KnownCodePage(static_cast<unsigned>(std::stoul(text))))
                throw UsageError("--code-page must be one of " + KnownCodePages() + ", not " +
                                 text);
            options.codePage = static_cast<unsigned>(std::stoul(text));
            options.codePageGiven = true;
        } else if (arg == "--script-utf16") {
            options.scriptUtf16 = true;
        } else if (arg == "--method") {
            std::string method = value();
            if (method == "store")
                options.method = 0x30;
            else if (method == "fast")
                options.method = 0x31;
            else if (method == "normal")
                options.method = 0x33;
            else if (method == "best")
                options.method = 0x35;
            else if (method == "ppm")
                options.method = 0x35;
            else
                throw UsageError("--method must be store, fast, normal, best or ppm, not " +
                                 method);
            options.packing = method == "best"  ? PackChoice::Best
                              : method == "ppm" ? PackChoice::Ppm
                                                : PackChoice::Lz;
        } else if (arg == "--ppm-order") {
            std::string text = value();
            uint64_t order = 0;
            if (!ParseSize(text, order) || text.back() < '0' || text.back() > '9' || order > 64 ||
                PpmOrderCode(static_cast<int>(order)) < 0)
                throw UsageError("--ppm-order must be 2..16 or one of 19, 22, ..., 64, not " +
                                 text);
            options.ppmOrder = static_cast<int>(order);
        } else if (arg == "--ppm-mem") {
            std::string text = value();
            uint64_t megabytes = 0;
            if (!ParseSize(text, megabytes) || text.back() < '0' || text.back() > '9' ||
                megabytes < 1 || megabytes > 256)
                throw UsageError("--ppm-mem must be a number of MiB from 1 to 256, not " + text);
            options.ppmMemoryMb = static_cast<int>(megabytes);
        } else if (arg == "--solid") {
            options.solid = true;
        } else if (arg == "--threads") {
            std::string text = value();
            uint64_t n = 0;
            bool digits = !text.empty() && text.size() <= 5 &&
                          text.find_first_not_of("0123456789") == std::string::npos;
            if (digits) n = std::stoull(text);
            if (!digits || n < 1 || n > kMaxThreads)
                throw UsageError("--threads must be a number of threads from 1 to " +
                                 std::to_string(kMaxThreads) + ", not " + text);
            options.threads = static_cast<unsigned>(n);
        } else if (arg == "--solid-group") {
            std::string text = value();
            if (!ParseSize(text, options.solidGroup))
                throw UsageError(
                    "--solid-group needs a number of bytes, optionally with k, m or g (0: one "
                    "stream), not " +
                    text);
        } else if (arg == "--encrypt-headers") {
            options.encryptHeaders = true;
        } else if (arg == "--format-version") {
            std::string version = value();
            if (version == "29")
                options.formatVersion = kVersion29;
            else if (version == "36")
                options.formatVersion = kVersion36;
            else
                throw UsageError("--format-version must be 29 or 36, not " + version);
        } else if (arg == "--volume-size") {
            std::string size = value();
            if (!ParseSize(size, options.volumeSize) || options.volumeSize == 0)
                throw UsageError(
                    "--volume-size needs a number of bytes above 0, optionally with k, m or g: " +
                    size);
        } else if (arg == "--old-numbering") {
            options.oldNumbering = true;
        } else if (arg == "--utf8-names") {
            options.utf8Names = true;
        } else if (arg == "--times") {
            std::string letters = value();
            for (char c : letters) {
                if (c == 'm') continue;
                if (c == 'c')
                    options.storeCreated = true;
                else if (c == 'a')
                    options.storeAccessed = true;
                else if (c == 'r')
                    options.storeArchived = true;
                else
                    throw UsageError("--times takes the letters m, c, a and r, not " + letters);
            }
        } else if (arg == "--reproducible") {
            options.reproducible = true;
        } else if (arg == "--dereference") {
            options.dereference = true;
        } else if (arg == "--mtime") {
            std::string text = value();
            TimeStamp time;
            if (!ParseTimeOption(text.c_str(), time))
                throw UsageError("--mtime needs YYYY-MM-DD[THH:MM[:SS]] or @SECONDS, not " + text);
            options.mtime = time;
        } else if (arg == "--acl") {
            if (inlineValue) throw UsageError("--acl takes two values: --acl ENTRY FILE");
            std::string entry = value();
            options.acls.push_back({entry, value()});
        } else if (arg == "--stream") {
            if (inlineValue)
                throw UsageError("--stream takes three values: --stream ENTRY NAME FILE");
            StreamOption stream;
            stream.entry = value();
            stream.streamName = value();
            stream.file = value();
            options.streams.push_back(stream);
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else {
            throw UsageError("unknown option " + arg + " (see zubmake --help)");
        }
        if (inlineValue) throw UsageError(arg + " takes no value");
    }

    if (options.command != Command::Create) {
        if (positional.size() != 1)
            throw UsageError(args[0] + " needs exactly one archive: zubmake " + args[0] +
                             " ARCHIVE");
        options.archive = positional[0];
        return options;
    }
    options.inputs = positional;
    if (afterPassword) {
        std::error_code ec;
        if (!std::filesystem::exists(PathFromUtf8(*afterPassword), ec))
            throw UsageError(
                "--password takes no value: it asks for the password on the "
                "terminal, and " +
                *afterPassword +
                " is no file or folder to archive. To give the password "
                "without a terminal use --password-file FILE or "
                "--password-env VAR");
    }
    if (options.output.empty())
        throw UsageError("no output given: zubmake [options] -o OUTPUT INPUT...");
    if (options.inputs.empty())
        throw UsageError("nothing to archive: name files or folders after the options");
    if (options.messages && !options.sfx)
        throw UsageError("--messages needs --sfx: only installers carry a message table");
    if (options.codePageGiven && !options.messages)
        throw UsageError("--code-page needs --messages: it is the code page of the table");
    if (options.scriptUtf16 && !options.script) throw UsageError("--script-utf16 needs --script");
    if (options.encryptHeaders && options.passwordSource == PasswordSource::None)
        throw UsageError(
            "--encrypt-headers needs a password: --password-file, --password-env or --password");
    if (options.oldNumbering && options.volumeSize == 0)
        throw UsageError("--old-numbering needs --volume-size");
    if (options.reproducible && (options.storeCreated || options.storeAccessed))
        throw UsageError("--reproducible stores fixed times: --times c and a cannot go with it");
    if (options.mtime && (options.storeCreated || options.storeAccessed))
        throw UsageError("--mtime replaces every time: --times c and a cannot go with it");
    return options;
}

}  // namespace zubmake
