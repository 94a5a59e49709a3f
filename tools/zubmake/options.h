// The command line of zubmake: its commands, options and the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace zubmake {

enum class Command { Create, List, Test, Extract, Help, Version };

enum class PasswordSource { None, File, Environment, Terminal };

struct StreamOption {
    std::string entry;
    std::string streamName;
    std::string file;
};

struct Options {
    Command command = Command::Create;
    std::string output;
    std::vector<std::string> inputs;
    std::string archive;       // list, test, extract
    bool verbose = false;      // list
    bool showComment = false;  // list
    std::string extractDir;    // extract
    bool overwrite = false;    // extract
    std::optional<std::string> sfx;
    std::optional<std::string> messages;
    std::optional<std::string> script;
    bool scriptUtf16 = false;
    unsigned codePage = 1252;  // of a Windows installer's message table
    bool codePageGiven = false;
    bool solid = false;
    unsigned threads = 0;             // 0: one per processor
    uint64_t solidGroup = 64u << 20;  // 0: one solid stream
    uint8_t method = 0x33;            // the header's method byte: 0x30 stored, 0x31..0x35 packed
    PackChoice packing = PackChoice::Lz;
    int ppmOrder = 6;
    int ppmMemoryMb = 16;
    PasswordSource passwordSource = PasswordSource::None;
    std::string passwordFrom;  // file name or variable name
    bool encryptHeaders = false;
    uint8_t formatVersion = kVersion29;
    uint64_t volumeSize = 0;
    bool oldNumbering = false;
    bool utf8Names = false;
    bool storeCreated = false, storeAccessed = false, storeArchived = false;
    bool reproducible = false;
    bool dereference = false;  // archive links to files outside the inputs too
    std::optional<TimeStamp> mtime;
    std::vector<std::pair<std::string, std::string>> acls;  // entry, file
    std::vector<StreamOption> streams;
    bool quiet = false;
};

// Arguments are UTF-8. Throws ToolError (exit code ToolUsage) for anything impossible.
Options ParseCommandLine(const std::vector<std::string>& args);
// "4096", "64k", "700m", "2g" (powers of 1024).
bool ParseSize(const std::string& text, uint64_t& out);

const char* HelpText();

}  // namespace zubmake
