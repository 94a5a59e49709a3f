/*
 * Pins which command lines ParseCommandLine accepts, what they set in Options, and which message
 * refuses the others. The arguments are passed without a program name. A bad command line ends in
 * a ToolError with the usage exit code, while ParseSize reports a bad number by returning false.
 * Tests of a single option add "-o x d", an output and an input, so that nothing else is wrong
 * with the line.
 */
#include "options.h"

#include <gtest/gtest.h>

#include "errors.h"

using namespace zubmake;

TEST(OptionsTest, StableFormsParse) {
    // Several of these options need a companion and are refused without it: --encrypt-headers a
    // password, --messages --sfx, and --old-numbering --volume-size. A value may follow as its own
    // argument or after an equals sign.
    Options o = ParseCommandLine({"--script",
                                  "s.txt",
                                  "--method",
                                  "store",
                                  "--solid",
                                  "--password-file",
                                  "pw",
                                  "--encrypt-headers",
                                  "--format-version=36",
                                  "--volume-size",
                                  "64k",
                                  "--old-numbering",
                                  "--messages",
                                  "m.txt",
                                  "--sfx",
                                  "stub",
                                  "-o",
                                  "out.exe",
                                  "dir",
                                  "file"});
    // No command word was given, so creating an archive is the default.
    EXPECT_EQ(o.command, Command::Create);
    EXPECT_EQ(o.output, "out.exe");
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"dir", "file"}));
    EXPECT_EQ(o.passwordSource, PasswordSource::File);
    EXPECT_EQ(o.formatVersion, 36);
    EXPECT_EQ(o.volumeSize, 65536u);
    EXPECT_TRUE(o.oldNumbering && o.solid && o.encryptHeaders);

    // The word list in first place switches the command, and the plain argument is then the
    // archive to read and not an input.
    Options list = ParseCommandLine({"list", "--password-env", "PW", "a.zub"});
    EXPECT_EQ(list.command, Command::List);
    EXPECT_EQ(list.archive, "a.zub");
    EXPECT_EQ(list.passwordSource, PasswordSource::Environment);

    // After "--" an argument is an input even if it starts with a dash.
    Options dashed = ParseCommandLine({"-o", "x.zub", "--", "-name-with-dash"});
    EXPECT_EQ(dashed.inputs, (std::vector<std::string>{"-name-with-dash"}));
}

TEST(OptionsTest, ImpossibleCommandLinesAreRefused) {
    // says is a part of the message, enough to tell that the line was refused for the intended
    // reason. Order 17 is refused although 16 and 19 are accepted further down, so the valid
    // orders are not one unbroken range. Where --ppm-order is followed directly by -o, the -o is
    // taken as its value and fails as a number; "needs a value" appears only when the arguments
    // run out.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-o", "x.zub"}, "nothing to archive"},
        {{"dir"}, "no output"},
        {{"--password=secret", "-o", "x", "d"}, "never taken from the command line"},
        {{"--password-file", "a", "--password-env", "B", "-o", "x", "d"}, "only one way"},
        {{"--method", "zip", "-o", "x", "d"}, "--method must be"},
        {{"--ppm-order", "1", "-o", "x", "d"}, "--ppm-order must be"},
        {{"--ppm-order", "17", "-o", "x", "d"}, "--ppm-order must be"},
        {{"--ppm-order", "65", "-o", "x", "d"}, "--ppm-order must be"},
        {{"--ppm-order", "6k", "-o", "x", "d"}, "--ppm-order must be"},
        {{"--ppm-order", "-o", "x", "d"}, "--ppm-order must be"},
        {{"--ppm-mem", "0", "-o", "x", "d"}, "--ppm-mem must be"},
        {{"--ppm-mem", "257", "-o", "x", "d"}, "--ppm-mem must be"},
        {{"--ppm-mem", "16m", "-o", "x", "d"}, "--ppm-mem must be"},
        {{"--encrypt-headers", "-o", "x", "d"}, "needs a password"},
        {{"--messages", "m", "-o", "x", "d"}, "needs --sfx"},
        {{"--old-numbering", "-o", "x", "d"}, "needs --volume-size"},
        {{"--format-version", "30", "-o", "x", "d"}, "29 or 36"},
        {{"--volume-size", "0", "-o", "x", "d"}, "--volume-size"},
        {{"--volume-size", "12q", "-o", "x", "d"}, "--volume-size"},
        {{"--script-utf16", "-o", "x", "d"}, "needs --script"},
        {{"--mtime", "noon", "-o", "x", "d"}, "--mtime"},
        {{"--reproducible", "--times", "mc", "-o", "x", "d"}, "--reproducible"},
        {{"--times", "mz", "-o", "x", "d"}, "--times"},
        {{"--threads", "0", "-o", "x", "d"}, "--threads must be"},
        {{"--threads", "257", "-o", "x", "d"}, "--threads must be"},
        {{"--threads", "2x", "-o", "x", "d"}, "--threads must be"},
        {{"--threads", "-1", "-o", "x", "d"}, "--threads must be"},
        {{"--solid-group", "1q", "-o", "x", "d"}, "--solid-group needs"},
        {{"--bogus", "-o", "x", "d"}, "unknown option"},
        {{"--solid=yes", "-o", "x", "d"}, "takes no value"},
        {{"-o"}, "needs a value"},
        {{"list"}, "exactly one archive"},
        {{"list", "--solid", "a.zub"}, "unknown option for list"},
    };
    for (const auto& c : cases) {
        try {
            ParseCommandLine(c.args);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test too.
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), ToolUsage);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(OptionsTest, Sizes) {
    // Suffixes count in powers of 1024 and may be in either case. One is allowed at most, and
    // digits must come before it. 17179869184g is 2^34 times 2^30, exactly 2^64, which would wrap
    // to 0 in 64 bits, so the overflow has to be noticed before the result is used.
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"4096", true, 4096},      {"64k", true, 65536}, {"700M", true, 700ull << 20},
        {"2g", true, 2ull << 30},  {"", false, 0},       {"k", false, 0},
        {"1kb", false, 0},         {"-5", false, 0},     {"99999999999999999999", false, 0},
        {"17179869184g", false, 0}};
    for (const auto& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(ParseSize(c.text, value), c.ok) << c.text;
        // For refused texts the value is not checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The method byte and the packing have to be read together: best and ppm share 0x35 and differ
// only in packing, while store and fast share the packing and differ in the byte.
TEST(OptionsTest, MethodNamesGiveTheHeaderMethod) {
    const struct {
        const char* name;
        uint8_t method;
        PackChoice packing;
    } cases[] = {{"store", 0x30, PackChoice::Lz},
                 {"fast", 0x31, PackChoice::Lz},
                 {"normal", 0x33, PackChoice::Lz},
                 {"best", 0x35, PackChoice::Best},
                 {"ppm", 0x35, PackChoice::Ppm}};
    for (const auto& c : cases) {
        Options o = ParseCommandLine({"--method", c.name, "-o", "x", "d"});
        EXPECT_EQ(o.method, c.method) << c.name;
        EXPECT_EQ(o.packing, c.packing) << c.name;
    }
}

TEST(OptionsTest, ThreadsAndSolidGroups) {
    Options defaults = ParseCommandLine({"-o", "x", "d"});
    // Zero is the default but cannot be asked for: --threads 0 is refused above, and the option
    // takes 1 to 256.
    EXPECT_EQ(defaults.threads, 0u);  // one per processor
    EXPECT_EQ(defaults.solidGroup, 64ull << 20);
    EXPECT_EQ(ParseCommandLine({"--threads", "1", "-o", "x", "d"}).threads, 1u);
    EXPECT_EQ(ParseCommandLine({"--threads=256", "-o", "x", "d"}).threads, 256u);
    // Zero is a valid group size, unlike the volume size, where it is refused.
    EXPECT_EQ(ParseCommandLine({"--solid-group", "0", "-o", "x", "d"}).solidGroup, 0u);
    // 2^24 - 1 gigabytes, a little under 2^54 bytes, must come through without loss.
    EXPECT_EQ(ParseCommandLine({"--solid-group", "16777215g", "-o", "x", "d"}).solidGroup,
              16777215ull << 30);
}

TEST(OptionsTest, PpmOrderAndMemoryAtTheirLimits) {
    Options defaults = ParseCommandLine({"-o", "x", "d"});
    EXPECT_EQ(defaults.ppmOrder, 6);
    EXPECT_EQ(defaults.ppmMemoryMb, 16);
    // Both ends of the range and both sides of the gap between 16 and 19.
    for (const char* order : {"2", "16", "19", "64"}) {
        EXPECT_EQ(ParseCommandLine({"--ppm-order", order, "-o", "x", "d"}).ppmOrder,
                  std::stoi(order));
    }
    // The memory is a plain number of megabytes from 1 to 256; a suffix as in 16m is refused
    // above.
    for (const char* megabytes : {"1", "256"}) {
        EXPECT_EQ(
            ParseCommandLine({"--ppm-mem=" + std::string(megabytes), "-o", "x", "d"}).ppmMemoryMb,
            std::stoi(megabytes));
    }
}
