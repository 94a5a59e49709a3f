#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

TEST(CommandLine, SwitchTextAndSilentSwitch) {
    struct Case {
        const char* line;
        const char* switchText;
        bool silent;
    } cases[] = {
        {"\"C:\\My Apps\\setup.exe\" /s", " /s", true},
        {"\"C:\\p.exe\" -S", " -S", true},
        {"\"C:\\p.exe\" x-s", " x-s", false},  // "-" must follow a blank
        {"\"C:\\p.exe\" a/s", " a/s", true},   // "/" needs no blank
        {"\"C:\\p.exe\" /sx", " /sx", false},
        {"\"C:\\p.exe\" \"/s\"", " \"/s\"", false},     // inside quotes
        {"\"C:\\p.exe\" \"x\" /s", " \"x\" /s", true},  // after the quotes close
        {"C:\\setup.exe", "", false},
        {"\"C:\\never closed /s", "", false},
        {"\"C:\\p.exe\"   ", "", false},  // blanks only
        {"\"C:\\p.exe\"/s", "/s", true},
        {"setup.exe -s /D=x", " -s /D=x", true},
        {"setup.exe /D=C:\\x", " /D=C:\\x", false},
        {"\"C:\\p.exe\" /s\tnext", " /s\tnext", false},  // only a blank ends a switch
        {"p.exe\t-s", "", false},                        // nor starts the switch text
    };
    for (const auto& c : cases) {
        CommandLineInfo info;
        ParseCommandLine(c.line, &info);
        EXPECT_STREQ(info.switchText, c.switchText) << c.line;
        EXPECT_EQ(info.silent, c.silent) << c.line;
    }
}

TEST(CommandLine, SwitchTextIsHeldTo1023Characters) {
    std::string line = "p.exe /" + std::string(3000, 'x');
    CommandLineInfo info;
    ParseCommandLine(line.c_str(), &info);
    EXPECT_EQ(std::string(info.switchText).size(), 1023u);
}

#ifndef _WIN32
TEST(CommandLine, ProgramPathNeverStartsTheSwitches) {
    // The line is rebuilt from the arguments here: a slash or blank in the program's own path
    // is no switch, and the programs the script starts must not receive that path.
    struct Case {
        std::vector<std::string> argv;
        const char* switchText;
        bool silent;
    } cases[] = {
        {{"./app-setup", "/s"}, " /s", true},
        {{"./app-setup"}, "", false},
        {{"/home/u/dl/s"}, "", false},  // an installer named s
        {{"./s", "-s"}, " -s", true},
        {{"/opt/My Setup/setup", "/s"}, " /s", true},
        {{"/tmp/a\"b/s"}, "", false},
        {{"./setup", "/D=a b", ""}, " \"/D=a b\" \"\"", false},
    };
    for (auto& c : cases) {
        std::vector<char*> argv;
        for (auto& a : c.argv) argv.push_back(a.data());
        SetProcessArguments(static_cast<int>(argv.size()), argv.data());
        CommandLineInfo info;
        ParseCommandLine(ProcessCommandLine(), &info);
        EXPECT_STREQ(info.switchText, c.switchText) << c.argv[0];
        EXPECT_EQ(info.silent, c.silent) << c.argv[0];
    }
}
#endif
