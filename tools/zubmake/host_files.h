// zubmake's own seam to the host system: what it learns about inputs, and the plain
// files it reads and writes. Everything above it is the same on Linux and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base.h"

namespace zubmake {

namespace fs = std::filesystem;

enum class HostKind { File, Directory, Other };

struct HostInfo {
    HostKind kind = HostKind::Other;
    bool symbolicLink = false;  // the name itself is a link (its target was looked at)
    uint64_t size = 0;
    // The attributes field as this host writes it: st_mode on Unix, the file attributes
    // on Windows.
    uint32_t attributes = 0;
    uint8_t hostSystem = 0;
    FileTime modified = 0, created = 0, accessed = 0;
    bool hasCreated = false, hasAccessed = false;
};

// The host system number written into headers made here: 3 on Unix, 0 on Windows.
uint8_t ThisHostSystem();

// Looks at a name, following symbolic links. False with `error` set when it cannot.
bool LookUpHost(const fs::path& path, HostInfo& info, std::string& error);

// The UTF-16 form of one name component; false when a Unix name is not valid UTF-8.
bool ComponentToUtf16(const fs::path& component, std::u16string& out);
// A path from UTF-8 text (the command line's form on every system).
fs::path PathFromUtf8(const std::string& text);
// A path as the user should see it in messages (UTF-8).
std::string Display(const fs::path& path);

// A file opened for reading; throws ToolError with the name on failure.
class InputFile {
  public:
    explicit InputFile(const fs::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Up to `size` bytes; fewer only at the end of the file.
    size_t Read(void* data, size_t size);

  private:
    fs::path path_;
    std::FILE* file_ = nullptr;
};

// A file created (or emptied) for writing; throws ToolError with the name on failure.
class OutputFile {
  public:
    // Writes `path`; messages name the file as `shownAs` (its final name).
    OutputFile(const fs::path& path, const fs::path& shownAs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Write(const void* data, size_t size);
    uint64_t Tell() const { return position_; }
    // Overwrites bytes already written, then goes back to the end.
    void WriteAt(uint64_t offset, const void* data, size_t size);
    void Close();
    const fs::path& path() const { return path_; }

  private:
    void SeekTo(uint64_t offset);
    fs::path path_;
    fs::path shownAs_;
    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
};

// Outputs are written under a temporary name beside their final one and renamed into place
// when complete, so that an interrupted run never leaves a valid-looking, partial archive.
fs::path PartialOutputName(const fs::path& final);
// The partial outputs that an interrupting signal removes before the process ends.
void RegisterPartialOutput(const fs::path& path);
void ForgetPartialOutput(const fs::path& path);
// Ctrl+C, hangup and terminate remove the partial outputs and end the process as the
// signal would; a closed output pipe no longer ends it.
void RemovePartialOutputsOnSignals();

// Reads a whole (small) file; throws ToolError with `what` and the name on failure.
std::string ReadSmallFile(const fs::path& path, const char* what, uint64_t limit);

// Lets an installer run like the program it is (Unix permission bits; nothing on Windows).
void MarkExecutable(const fs::path& path);
bool StderrIsTerminal();

}  // namespace zubmake
