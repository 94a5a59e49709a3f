/*
 * Feeds script text to the line, parameter and block readers, then runs whole passes over small
 * scripts. In a pass, commands that act on the outside go to a ScriptActions object, here one that
 * turns each call into a text, while settings and collected texts land in the shared
 * InstallSession. That state stays from one pass to the next, so tests either set the fields they
 * check before each run or call Reset. SetScript has to come before Run, because the pass reads
 * the script through the session.
 */
#include "shell/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "test_support.h"

namespace {

// The actions a pass asked for, one text per call.
class RecordingActions : public ScriptActions {
  public:
    void DeleteByMask(const char* mask) override { calls.push_back("Delete(" + S(mask) + ")"); }
    void SetCaption(const char* text) override { calls.push_back("Caption(" + S(text) + ")"); }
    void SetDestinationFromScript(const char* value) override {
        calls.push_back("Path(" + S(value) + ")");
    }
    void RunProgram(char* command, bool presetup) override {
        calls.push_back((presetup ? "Presetup(" : "Setup(") + S(command) + ")");
    }
    void EnterTempMode(const char* value, const char* p1, const char* p2) override {
        calls.push_back("TempMode(" + S(value) + "|" + S(p1) + "|" + S(p2) + ")");
    }
    // The separators keep empty parameters visible: "Shortcut=D,x" is recorded as
    // "Shortcut(D|x||||)", with four empty places after the x.
    void CreateShortcutFromScript(const char* const p[6]) override {
        std::string call = "Shortcut(";
        for (int i = 0; i < 6; ++i) call += S(p[i]) + (i < 5 ? "|" : ")");
        calls.push_back(call);
    }
    // Holds copies of the texts, so they stay valid when the buffers behind the pointers are
    // reused for the next line.
    std::vector<std::string> calls;

  private:
    static std::string S(const char* s) { return s; }
};

struct LineRead {
    std::string key;
    std::string value;
    bool hasValue;
};

// Every line of a text as ReadScriptLine splits it.
std::vector<LineRead> ReadAllLines(const std::string& text, bool withValue = true) {
    std::vector<LineRead> out;
    static char line[kScriptBuffer], value[kScriptBuffer];
    const char* p = text.c_str();
    for (;;) {
        // Set to true before each call, so the check at the end shows that ReadScriptLine itself
        // clears the flag when no line is left.
        bool has = true;
        // The returned pointer is where the next line starts, and null means the text is used up.
        // With a null value buffer the line is not split and lands whole in the first buffer.
        p = ReadScriptLine(p, line, withValue ? value : nullptr, &has);
        if (p == nullptr) {
            EXPECT_FALSE(has);
            break;
        }
        out.push_back({line, withValue ? value : "", has});
    }
    return out;
}

// Collects parameters until NextParameter returns null. That last call also empties the buffer,
// which callers with a fixed number of positions can rely on for the missing ones.
std::vector<std::string> Parameters(const std::string& value) {
    std::vector<std::string> out;
    char parameter[kScriptBuffer];
    const char* p = value.c_str();
    while ((p = NextParameter(p, parameter)) != nullptr) out.push_back(parameter);
    // A position with nothing left gives an empty parameter.
    EXPECT_STREQ(parameter, "");
    return out;
}

// The block is allocated by ReadScriptBlock and owned by the caller, so it is copied before it is
// released.
std::string Block(const std::string& text) {
    char* block = ReadScriptBlock(text.c_str());
    std::string out = block;
    Release(block);
    return out;
}

}  // namespace

TEST(ReadScriptLine, SplitsLinesAtEveryKindOfLineEnd) {
    // A carriage return followed by a line feed is one line end, but in the opposite order they
    // are two: in "a\n\rb" the line feed ends "a" and the carriage return ends an empty line. A
    // line end at the very end of the text opens no further line, so "a\r\nb\r\n" has two lines
    // and "\n" has one, an empty one.
    struct Case {
        const char* text;
        std::vector<std::string> keys;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},  // lone carriage returns, one at the very end
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys;
        for (const LineRead& l : ReadAllLines(c.text)) keys.push_back(l.key);
        EXPECT_EQ(keys, c.keys) << c.text;
    }
}

TEST(ReadScriptLine, SplitsKeyAndValueAtTheFirstEqualsOnly) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
        bool hasValue;
    } cases[] = {
        {"Path=C:\\App", "Path", "C:\\App", true},
        {"Text=a=b", "Text", "a=b", true},
        {"Silent", "Silent", "", false},
        {"Title=", "Title", "", true},
        {" Path = x ", " Path ", " x ", true},  // nothing trimmed
        {"=x", "", "x", true},
    };
    for (const Case& c : cases) {
        auto lines = ReadAllLines(c.text);
        // Stops the test before lines[0] is read from an empty list.
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].key, c.key) << c.text;
        EXPECT_EQ(lines[0].value, c.value) << c.text;
        EXPECT_EQ(lines[0].hasValue, c.hasValue) << c.text;
    }
    // Without a value buffer the whole line, "=" included, is the line.
    EXPECT_EQ(ReadAllLines("Text=a=b", false)[0].key, "Text=a=b");
}

TEST(ReadScriptLine, ExpandsDefinedVariablesInValuesOnly) {
    // A name between two percent signs is replaced only if the variable is defined, and otherwise
    // the text stays as written. In the case left out on Windows, the unknown name keeps its
    // opening sign, and its closing sign starts the next name, so the result ends in "v".
    SetEnvironmentValue("ZUB_SCRIPT_TEST", "v");
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"Text=%ZUB_SCRIPT_TEST%", "v"},
        {"Text=<%ZUB_SCRIPT_TEST%%ZUB_SCRIPT_TEST%>", "<vv>"},
        {"Text=%zub_script_test%", "v"},  // names ignore case
        {"Text=%ZUB_SCRIPT_UNSET%", "%ZUB_SCRIPT_UNSET%"},
#ifndef _WIN32
        // The sign closing an unknown name may open the next one.
        {"Text=%ZUB_SCRIPT_UNSET%ZUB_SCRIPT_TEST%", "%ZUB_SCRIPT_UNSETv"},
#endif
        {"Text=100%", "100%"},
        {"Text=%%", "%%"},
        {"Text=%", "%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAllLines(c.text)[0].value, c.value) << c.text;
    // The key is never expanded.
    EXPECT_EQ(ReadAllLines("%ZUB_SCRIPT_TEST%=x")[0].key, "%ZUB_SCRIPT_TEST%");
}

TEST(ReadScriptLine, CutsOverlongLinesAndValuesAtTheBuffer) {
    std::string longLine = "Text=" + std::string(10000, 'x');
    auto lines = ReadAllLines(longLine + "\nSilent");
    ASSERT_EQ(lines.size(), 2u);
    // The cut applies to the whole line, so the five characters of "Text=" and the closing zero
    // are taken from the buffer size. The rest of the long line is dropped and not read as another
    // line, which the "Silent" after it shows.
    EXPECT_EQ(lines[0].value.size(), size_t(kScriptBuffer - 1 - 5));
    EXPECT_EQ(lines[1].key, "Silent");

    // A value that only grows too long by its expansion.
    SetEnvironmentValue("ZUB_SCRIPT_LONG", std::string(3000, 'y').c_str());
    // The line itself is short, but its two variables expand to 6000 characters. The limit
    // therefore has to be kept while the value is being built, not just when the line is read.
    auto expanded = ReadAllLines("Text=%ZUB_SCRIPT_LONG%%ZUB_SCRIPT_LONG%");
    EXPECT_EQ(expanded[0].value, std::string(kScriptBuffer - 1, 'y'));
}

TEST(NextParameter, FollowsEveryQuoteRule) {
    // Whether a quote groups depends on a later quote closing it. In a"b,c"d the pair encloses the
    // comma, so the result is the single parameter ab,cd with the quotes dropped. In "a,b nothing
    // closes the quote, so it stays as a character and the comma separates.
    struct Case {
        const char* value;
        std::vector<std::string> parameters;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a, \t b", {"a", "b"}},  // blanks and tabs after the comma skipped
        {"a ,b", {"a ", "b"}},    // but not before it
        {"a,\"b,c\",d", {"a", "b,c", "d"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // doubled quotes inside quotes
        {"\"\",x", {"", "x"}},                   // exactly two quotes: an empty quoted text
        {"\"\"", {""}},
        {"\"\"x", {"\"x"}},  // two quotes followed by more: one literal quote
        {"x\"\"", {"x\""}},  // two quotes not at the start: one literal quote
        {"a\"b", {"a\"b"}},  // a quote that nothing closes stays
        {"\"ab", {"\"ab"}},
        {"\"a,b", {"\"a", "b"}},
        {"a\"b,c\"d", {"ab,cd"}},  // quotes anywhere group
        {"a,", {"a"}},             // nothing after the last comma: no parameter
        {"a,,b", {"a", "", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parameters(c.value), c.parameters) << c.value;
    // The old content shows that the buffer is emptied even when there is no value to read. Null
    // is accepted as input, so the result of a finished call can be passed on to the next one.
    char parameter[kScriptBuffer] = "junk";
    EXPECT_EQ(NextParameter(nullptr, parameter), nullptr);
    EXPECT_STREQ(parameter, "");
}

TEST(NextParameter, CutsAnOverlongParameterAndFindsTheNext) {
    std::string value(5000, 'p');
    value += ",q";
    auto parameters = Parameters(value);
    ASSERT_EQ(parameters.size(), 2u);
    // The parameter is cut, but reading goes on to its comma. Otherwise the remaining p characters
    // would turn up as the second parameter.
    EXPECT_EQ(parameters[0], std::string(kScriptBuffer - 1, 'p'));
    EXPECT_EQ(parameters[1], "q");
}

TEST(ReadScriptBlock, CollectsLinesUpToTheClosingBrace) {
    // Each line is kept with its trailing blanks cut and "\r\n" added, whatever line end it had. A
    // line starting with "}" ends the block, and so does the end of the text. Lines starting with
    // "{" are dropped, along with anything else on them, until the block has content; after that
    // they are ordinary text, as the third "{" in the second case shows.
    struct Case {
        const char* text;
        const char* block;
    } cases[] = {
        {"{\nfirst  \nsecond\n}\nafter", "first\r\nsecond\r\n"},
        {"{\n{\nx\n{\n}", "x\r\n{\r\n"},  // "{" skipped only while empty
        {"x\n}rest ignored\ny", "x\r\n"},
        {"{ more\na=b %TEMP%\n", "a=b %TEMP%\r\n"},  // no expansion, "=" ordinary
        {"{\n   \nx", "\r\nx\r\n"},                  // a blank line stays a line break
        {"}", ""},
        {"", ""},
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"x\t \n}", "x\t\r\n"},  // only blanks are cut
        {"x", "x\r\n"},          // a block longer than the text that is left
        {"\n\n\n", "\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Block(c.text), c.block) << c.text;
}

TEST(ReadScriptBlock, CutsAnOverlongBlockAtTheBuffer) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(3000, 'a' + i % 26) + "\n";
    std::string block = Block(text);
    EXPECT_EQ(block.size(), size_t(kScriptBlockBuffer - 1));
    // A line of 3000 characters fits the line buffer, so it arrives whole, followed by its
    // two-character line break.
    EXPECT_EQ(block.substr(0, 3002), std::string(3000, 'a') + "\r\n");

    // Empty lines double in length: around the half of the buffer, and past it.
    std::string pairs;
    // Each empty line takes one character in the script but two in the block. With a buffer of 8,
    // three line feeds give 6 characters and fit, while five would give 10 and are cut to 7, which
    // leaves a lone carriage return at the end.
    for (int i = 0; i < kScriptBlockBuffer / 2; ++i) pairs += "\r\n";
    EXPECT_EQ(Block(std::string(kScriptBlockBuffer / 2 - 1, '\n')), pairs.substr(2));
    EXPECT_EQ(Block(std::string(kScriptBlockBuffer / 2 + 1, '\n')),
              pairs.substr(0, kScriptBlockBuffer - 1));
}

class ScriptPassTest : public RunStateTest {
  protected:
    void TearDown() override {
        Reset();
        RunStateTest::TearDown();
    }
    // A fresh run state; the texts of the last one are freed.
    void Reset() {
        InstallSession& s = Session();
        // The session owns these texts and holds the pointers to them, so they are released before
        // the run state is reset.
        if (s.displayText) Release(s.displayText);
        if (s.licenseText) Release(s.licenseText);
        ResetRunState();
    }
    void SetScript(const std::string& text) {
        // The session only points into script_, so the member has to keep the text alive for as
        // long as passes run. Assigning a new script can move the buffer, which is why both fields
        // are set again each time.
        script_ = text;
        Session().scriptText = script_.data();
        Session().scriptLength = script_.size();
    }
    std::vector<std::string> Run(ScriptPass pass) {
        RecordingActions actions;
        RunScriptPass(pass, actions);
        return actions.calls;
    }
    std::string script_;
};

TEST_F(ScriptPassTest, EachKeywordActsOnlyInItsOwnPass) {
    // Keywords match regardless of case, as "path" shows, but blanks count, so " Path" and "Path "
    // are unknown keys. Unknown keys are passed over without any action.
    SetScript(
        "Delete=old\\*.tmp\n"
        "Title=Demo\n"
        "path=C:\\App\n"
        "Setup=setup.exe /q\n"
        "TempMode=Go?@T\n"
        "Presetup=pre.exe\n"
        "ExtSign=whatever\n"
        "Shortcut=P, app.exe, Demo, Demo program, Demo\n"
        "Unknown=1\n"
        " Path=ignored\n"
        "Path =ignored\n");
    const std::vector<std::string> none;
    EXPECT_EQ(Run(PassEarly), none);
    EXPECT_EQ(Run(PassDisplay), (std::vector<std::string>{"Caption(Demo)", "Path(C:\\App)"}));
    EXPECT_EQ(Run(PassLicense), none);
    // The action receives the whole value and also its first two parameters. There is no comma in
    // it, so the first parameter equals the value and the second is empty.
    EXPECT_EQ(Run(PassTemp), (std::vector<std::string>{"TempMode(Go?@T|Go?@T|)"}));
    EXPECT_EQ(Run(PassPresetup), (std::vector<std::string>{"Presetup(pre.exe)"}));
    EXPECT_EQ(Run(PassDelete), (std::vector<std::string>{"Delete(old\\*.tmp)"}));
    EXPECT_EQ(Run(PassShortcut),
              (std::vector<std::string>{"Shortcut(P|app.exe|Demo|Demo program|Demo|)"}));
    EXPECT_EQ(Run(PassSetup), (std::vector<std::string>{"Setup(setup.exe /q)"}));
}

TEST_F(ScriptPassTest, RepeatedKeywordsEachActInScriptOrder) {
    SetScript("Setup=a.exe\nTitle=one\nSetup=b.txt\nTitle=two\nShortcut=D,x\nShortcut=T,y\n");
    EXPECT_EQ(Run(PassSetup), (std::vector<std::string>{"Setup(a.exe)", "Setup(b.txt)"}));
    EXPECT_EQ(Run(PassDisplay), (std::vector<std::string>{"Caption(one)", "Caption(two)"}));
    EXPECT_EQ(Run(PassShortcut),
              (std::vector<std::string>{"Shortcut(D|x||||)", "Shortcut(T|y||||)"}));
}

TEST_F(ScriptPassTest, SilentSetsTheModeInEveryPassUnlessHidden) {
    // The first character decides: "12" counts as 1, and a missing value or a letter gives 2. Once
    // the mode is 1, no later line changes it, whether it came from the command line or from the
    // script itself, so "Silent=1" followed by "Silent=0" stays at 1.
    struct Case {
        const char* script;
        int before;
        int after;
    } cases[] = {
        {"Silent", 0, 2},
        {"Silent=1", 0, 1},
        {"Silent=0", 2, 0},
        {"Silent=x", 0, 2},
        {"Silent=12", 0, 1},
        {"Silent=1\nSilent=0", 0, 1},
        {"Silent=0", 1, 1},  // hidden by the command line stays hidden
        {"Silent=3\nSilent=0", 0, 0},
    };
    for (ScriptPass pass : {PassEarly, PassShortcut, PassSetup}) {
        for (const Case& c : cases) {
            Session().silentMode = c.before;
            SetScript(c.script);
            Run(pass);
            EXPECT_EQ(Session().silentMode, c.after) << c.script << " in pass " << pass;
        }
    }
}

TEST_F(ScriptPassTest, OverwriteSetsTheAnswerForExistingFiles) {
    // Only the first character counts, so "2x" acts like "2". No value, an empty one and "1"
    // choose overwriting, "0" clears both flags and "2" chooses skipping. With "3" both flags keep
    // what they had before.
    struct Case {
        const char* script;
        bool overwriteBefore, skipBefore;
        bool overwriteAfter, skipAfter;
    } cases[] = {
        {"Overwrite", false, true, true, false},    {"Overwrite=", false, true, true, false},
        {"Overwrite=1", false, false, true, false}, {"Overwrite=0", true, false, false, false},
        {"Overwrite=2", true, false, false, true},  {"Overwrite=3", true, false, true, false},
        {"Overwrite=3", false, true, false, true},  {"Overwrite=2x", false, false, false, true},
    };
    for (const Case& c : cases) {
        Session().overwriteAll = c.overwriteBefore;
        Session().skipAll = c.skipBefore;
        SetScript(c.script);
        Run(PassDelete);
        EXPECT_EQ(Session().overwriteAll, c.overwriteAfter) << c.script;
        EXPECT_EQ(Session().skipAll, c.skipAfter) << c.script;
    }
}

TEST_F(ScriptPassTest, EarlyPassSetsTempModeAndSavePath) {
    SetScript("SavePath\nTempMode\n");
    Run(PassDisplay);
    EXPECT_FALSE(Session().savePath);
    EXPECT_FALSE(Session().tempMode);
    Run(PassEarly);
    EXPECT_TRUE(Session().savePath);
    EXPECT_TRUE(Session().tempMode);
    EXPECT_EQ(Session().silentMode, 2);

    // A Silent line anywhere overrides the start-at-once of TempMode in the next pass.
    Reset();
    SetScript("Silent=0\nTempMode\n");
    // The lines act in order: "Silent=0" sets 0, then TempMode raises it to 2. In the display pass
    // TempMode has no effect on the mode but Silent acts again, so it ends at 0.
    Run(PassEarly);
    EXPECT_EQ(Session().silentMode, 2);
    Run(PassDisplay);
    EXPECT_EQ(Session().silentMode, 0);
}

TEST_F(ScriptPassTest, TextLinesAndBlocksAreJoinedWithLineBreaks) {
    SetEnvironmentValue("ZUB_SCRIPT_TEST", "v");
    struct Case {
        const char* script;
        const char* text;  // null: no display text at all
    } cases[] = {
        {"Text=one\nText=two", "one<br>two"},
        {"Text\n{\nfirst  \nsecond\n}\n", "first\r\nsecond\r\n"},
        {"Text=%ZUB_SCRIPT_TEST%\nText\n{\n%ZUB_SCRIPT_TEST%\n}", "v<br>%ZUB_SCRIPT_TEST%\r\n"},
        {"Text=\nText=x", "<br>x"},  // an empty Text still counts
        {"Title=x", nullptr},
    };
    for (const Case& c : cases) {
        // Texts are appended to what the session already holds, so without a reset each case would
        // continue the one before.
        Reset();
        SetScript(c.script);
        Run(PassDisplay);
        if (c.text == nullptr) {
            EXPECT_EQ(Session().displayText, nullptr) << c.script;
            continue;
        }
        ASSERT_NE(Session().displayText, nullptr) << c.script;
        EXPECT_STREQ(Session().displayText, c.text) << c.script;
        // The pointer is cleared after the release, or the next Reset would free the same text
        // twice.
        Release(Session().displayText);
        Session().displayText = nullptr;
    }
}

TEST_F(ScriptPassTest, BlockLinesAreReadAsCommandsToo) {
    SetScript("Text\n{\nSilent\nSetup=inside.exe\n}\n");
    // Collecting the block does not move the pass past it. The lines inside are read again as
    // commands, so "Silent" sets the mode here, and "Setup" acts in its own pass below.
    Run(PassDisplay);
    EXPECT_STREQ(Session().displayText, "Silent\r\nSetup=inside.exe\r\n");
    EXPECT_EQ(Session().silentMode, 2);
    EXPECT_EQ(Run(PassSetup), (std::vector<std::string>{"Setup(inside.exe)"}));
}

TEST_F(ScriptPassTest, LicenseSetsCaptionAndText) {
    SetScript("License=Terms\n{\nYou agree.\n}\n");
    // The value of License becomes the caption, and the block that follows becomes the text.
    EXPECT_EQ(Run(PassLicense), (std::vector<std::string>{"Caption(Terms)"}));
    EXPECT_STREQ(Session().licenseText, "You agree.\r\n");

    Reset();
    // With no caption the dialog keeps its own; "=" lines are taken into the block.
    SetScript("License\nTerms=here\n}");
    EXPECT_EQ(Run(PassLicense), (std::vector<std::string>{}));
    EXPECT_STREQ(Session().licenseText, "Terms=here\r\n");
}

TEST_F(ScriptPassTest, NoScriptRunsNothing) {
    SetScript("Setup=x.exe");
    // The text is still there, so this shows that a length of zero is enough to run nothing.
    Session().scriptLength = 0;
    EXPECT_EQ(Run(PassSetup), (std::vector<std::string>{}));
    Session().scriptText = nullptr;
    EXPECT_EQ(Run(PassSetup), (std::vector<std::string>{}));
}
