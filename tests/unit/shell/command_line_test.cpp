#include "shell/command_line.h"

#include <gtest/gtest.h>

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
        {"\"C:\\p.exe\" /s\tnext", " /s\tnext", true},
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
