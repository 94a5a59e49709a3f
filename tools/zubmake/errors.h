// How zubmake fails: one exception type carrying the message for the user and the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zubmake {

// Exit codes of the tool. The list command also passes on the reader's own codes.
enum ToolExit : int {
    ToolOk = 0,
    ToolFailed = 1,  // an input could not be read or an output not written
    ToolUsage = 2,   // the command line asks for something impossible
};

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& message, int exitCode = ToolFailed)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

  private:
    int exitCode_;
};

inline ToolError UsageError(const std::string& message) {
    return ToolError(message, ToolUsage);
}

}  // namespace zubmake
