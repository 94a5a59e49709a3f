// The password: where it comes from (a file, an environment variable or the terminal,
// never the command line) and a buffer that wipes it when done.
#pragma once

#include <cstddef>
#include <string>

#include "common/password_limit.h"
#include "host_files.h"

namespace zubmake {

class Secret {
  public:
    Secret() = default;
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // Throws ToolError when the text is longer than the installer accepts.
    void Assign(const char* text, size_t size);
    void Wipe();
    const char* c_str() const { return text_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool operator==(const Secret& other) const;

  private:
    char text_[kMaxPasswordLength + 1] = {};
    size_t size_ = 0;
};

// The first line of the file, without its line ending. The file holds the password in the
// system's code page (UTF-8 on Linux).
void ReadPasswordFile(const fs::path& path, Secret& out);
void ReadPasswordEnv(const std::string& variable, Secret& out);
// Asks on the terminal without echo; with confirm, asks a second time and compares.
// Throws ToolError when there is no terminal or the answers differ.
void AskPasswordOnTerminal(Secret& out, bool confirm, const std::string& prompt);

}  // namespace zubmake
