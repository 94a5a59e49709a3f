// Runs the built zubmake as a user would, for tests that make their archives with it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "program_start.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

struct ZubmakeRun {
    int exitCode;
    std::string errors;
};

// zubmake lies in tools/zubmake of the build tree this test program belongs to.
inline std::string ZubmakePath() {
    char self[kPathBuffer];
    ModuleFileName(self, sizeof(self));
    std::filesystem::path path =
        std::filesystem::path(self).parent_path().parent_path().parent_path() / "tools" / "zubmake";
#ifdef _WIN32
    return (path / "zubmake.exe").string();
#else
    return (path / "zubmake").string();
#endif
}

// Runs zubmake with these arguments (stderr kept in dir); `env`, when given, names an
// environment variable that holds the password "correct horse" for the run.
inline ZubmakeRun RunZubmake(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& env = "") {
    std::string errors = dir / "stderr.txt";
#ifdef _WIN32
    std::string command = "\"\"" + ZubmakePath() + "\"";
    for (const auto& arg : args) command += " \"" + arg + "\"";
    command += " 2>\"" + errors + "\" >\"" + (dir / "stdout.txt") + "\"\"";
    if (!env.empty()) _putenv((env + "=correct horse").c_str());
    int code = RunShellCommand(command);
#else
    auto quote = [](const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string command = env.empty() ? "" : env + "='correct horse' ";
    command += ShellStart(quote(ZubmakePath()));
    for (const auto& arg : args) command += " " + quote(arg);
    command += " 2>" + quote(errors) + " >" + quote(dir / "stdout.txt");
    int status = std::system(command.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {code, ReadWholeFile(errors)};
}
