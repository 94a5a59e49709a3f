/*
 * Tests how errors, progress and messages reach the user interface and how the program ends.
 * Reports go as lines to the scripted interface of the fixture and raise the error count of the
 * session, while the exit code is recorded separately. Functions that end the process run under
 * EXPECT_EXIT in a child, so what they change there is not seen by the statements after them.
 * Message texts come from the built-in list unless a translation table is loaded.
 */
#include "run/error_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/dyn_array.h"
#include "platform/string_table.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/message_table.h"
#include "run/messages.h"
#include "run/pump_step.h"
#include "run/report.h"
#include "test_support.h"
#include "ui/ui.h"

namespace {
class ErrorReporterTest : public RunStateTest {};

// For the tests that end the process: lines kept in the child's memory would be lost to the
// parent, but EXPECT_EXIT can match what the child writes to stderr.
class StderrUi : public ScriptedUi {
  public:
    void AppendListLine(const char* text, bool emphasised) override {
        fprintf(stderr, "%s: %s\n", emphasised ? "ERROR" : "INFO", text);
    }
};
}  // namespace

// In these rows 1 and 255 never replace an earlier code, and 2 replaces 1 but not 3 or 5. Codes 3,
// 8 and 9 replace what was there, so {9, 3} ends as 3. The last row keeps its 5 through 2, 1 and
// 255.
TEST_F(ErrorReporterTest, ExitCodePrecedence) {
    struct Case {
        std::vector<int> recorded;
        int result;
    } cases[] = {
        {{1, 3}, 3}, {{3, 2}, 3},     {{255, 9}, 9},       {{9, 255}, 9}, {{1, 2}, 2},
        {{2, 1}, 2}, {{255, 1}, 255}, {{1, 255}, 1},       {{3, 9}, 9},   {{9, 3}, 3},
        {{2, 8}, 8}, {{0}, 0},        {{5, 2, 1, 255}, 5},
    };
    for (const auto& c : cases) {
        Errors().ClearExitCode();
        for (int code : c.recorded) Errors().RecordExitCode(code);
        EXPECT_EQ(Errors().RecordedCode(), c.result) << ::testing::PrintToString(c.recorded);
    }
}

TEST_F(ErrorReporterTest, ReportsAreLinesThatCount) {
    Errors().ReportError("Cannot open %s", "a.txt");
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0].text, "Cannot open a.txt");
    EXPECT_TRUE(ui.lines[0].emphasised);
    EXPECT_EQ(Session().errorLines, 1);
    // Reporting counts the line but does not touch the exit code; callers record that themselves.
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);

    // A '%' in the formatted line is not formatted a second time.
    Errors().ReportError("%s", "100% done %s");
    EXPECT_EQ(ui.lines.back().text, "100% done %s");

    Errors().ReportError("");  // a message without text
    // Neither of these two calls adds a line or raises the count, which stays at 2.
    Errors().ReportError(GetMessageText(MsgSeekError), "x");
    EXPECT_EQ(ui.lines.size(), 2u);
    EXPECT_EQ(Session().errorLines, 2);

    // Once the user has cancelled, further reports are dropped.
    Session().cancelState = 1;
    Errors().ReportError("after cancel");
    EXPECT_EQ(ui.lines.size(), 2u);
}

// Callers may look at the system error after reporting it, so formatting and showing the line must
// leave the value as it was.
TEST_F(ErrorReporterTest, ReportKeepsTheLastErrorValue) {
    SetLastErrorCode(5);
    Errors().ReportError("line %d", 1);
    EXPECT_EQ(LastErrorCode(), 5u);
}

// Null counts an error without showing a line, and an empty text does neither. The count therefore
// runs 1, 1, 2, and 3 for the line without an interface.
TEST_F(ErrorReporterTest, AddErrorLineForms) {
    AddErrorLine(nullptr);
    EXPECT_EQ(Session().errorLines, 1);
    EXPECT_TRUE(ui.lines.empty());
    AddErrorLine("");
    EXPECT_EQ(Session().errorLines, 1);
    AddErrorLine("%s and %d", "text", 7);
    EXPECT_EQ(Session().errorLines, 2);
    EXPECT_EQ(ui.lines.back().text, "text and 7");
    SetUi(nullptr);  // after the dialog: lost, still counted
    AddErrorLine("lost");
    EXPECT_EQ(Session().errorLines, 3);
}

TEST_F(ErrorReporterTest, AnnounceFileAndProgress) {
    EXPECT_TRUE(AnnounceFile("a.txt", false));
    EXPECT_TRUE(AnnounceFile("b.txt", true));
    ASSERT_EQ(ui.lines.size(), 2u);
    EXPECT_EQ(ui.lines[0].text, "Extracting a.txt");
    EXPECT_EQ(ui.lines[1].text, "Skipping b.txt");
    EXPECT_FALSE(ui.lines[0].emphasised);
    // Each announcement lets the interface handle its messages once, which is how a cancel can get
    // noticed between files.
    EXPECT_EQ(ui.pumped, 2);
    Session().cancelState = 1;
    // False tells the caller to stop; being cancelled is not counted as an error.
    EXPECT_FALSE(AnnounceFile("c.txt", false));
    EXPECT_EQ(Session().errorLines, 0);

    // The total comes first here, the other way round from ProgressPercent.
    ShowProgress(1000, 500);
    EXPECT_EQ(ui.progress.back(), 50);
    EXPECT_EQ(ui.pumped, 4);
}

// Large amounts lose their low bits before the division, so 2000000 of 4000000 rounds down to 49,
// while powers of two come out exact. A total of 0 gives 0 instead of a division by zero, and more
// than the total is held to 100.
TEST(ProgressPercent, ShiftsLargeAmounts) {
    struct Case {
        int64_t processed, total;
        int percent;
    } cases[] = {{500, 1000, 50},
                 {2000000, 4000000, 49},
                 {5, 0, 0},
                 {10, 5, 100},
                 {0, 10, 0},
                 {1000000, 1000000, 100},
                 {int64_t{1} << 40, int64_t{1} << 41, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.processed, c.total), c.percent)
            << c.processed << "/" << c.total;
}

TEST(Messages, TextsAndRotatingBuffers) {
    EXPECT_STREQ(GetMessageText(MsgCannotOpen), "Cannot open %s");
    EXPECT_STREQ(GetMessageText(MsgFileHeaderCorrupt), "The file \"%s\" header is corrupt");
    EXPECT_STREQ(GetMessageText(MsgErrorsEncountered),
                 "Errors encountered while performing the operation\nLook at the information "
                 "window for more details");
    EXPECT_STREQ(GetMessageText(MsgHelpLine6),
                 "created automatically before extraction.</lI></ul>");
    // Numbers without a text give an empty string, not null, so the result can be used as a format
    // as it is.
    for (int id : {122, 134, 516, 835, 996, 1030, 1110, 1135, 1136, 1137})
        EXPECT_STREQ(GetMessageText(static_cast<MessageId>(id)), "") << id;

    // A text stays valid for the next seven calls only. The first call takes one of eight buffers,
    // the loop takes the other seven, and the ninth call writes over the first, which is why first
    // then reads "Not enough memory". Copy a text that has to last longer.
    const char* first = GetMessageText(MsgSelectDestination);
    for (int i = 0; i < 7; ++i) EXPECT_NE(GetMessageText(MsgExtracting), first);
    const char* ninth = GetMessageText(MsgNoMemory);
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "Not enough memory");
}

TEST(Messages, EveryBuiltInTextMatchesTheResource) {
    // The Windows build reads the resource string table; both come from one list.
    for (int id = 100; id <= 160; ++id) {
        // Null for a number without a text, where GetMessageText gives an empty string; the range
        // includes such numbers.
        const char* builtIn = BuiltInMessageText(id);
        EXPECT_STREQ(GetMessageText(static_cast<MessageId>(id)), builtIn ? builtIn : "") << id;
    }
}

TEST(Messages, PassThroughTheTranslation) {
    // Every numbered message is looked up under "s" and its English text, and a
    // translation is held to the 255 characters of the message buffers.
    std::string table = "***messages***\n664abaa4=\"Fehler\"\n";
    // Eight hexadecimal digits and the terminator.
    char key[9];
    FormatTranslationKey(TranslationKey(BuiltInMessageText(MsgCloseError), nullptr, 's'), key);
    table += std::string(key) + "=\"" + std::string(300, 'x') + "\"\n";
    // A translation asking for other arguments than the English format is not used.
    table += "c2f7663d=\"Entpacke %s %s\"\n";     // "Extracting %s"
    table += "28b64ee0=\"Zielordner %d\"\n";      // "Select destination folder"
    table += "e6184908=\"%s Ueberspringe\"\n";  // "Skipping %s": its %s may move
    ASSERT_TRUE(ParseMessageTable(RunMessageTable(), table.data(), table.size()));
    EXPECT_STREQ(GetMessageText(MsgError), "Fehler");
    EXPECT_EQ(std::string(GetMessageText(MsgCloseError)), std::string(255, 'x'));
    EXPECT_STREQ(GetMessageText(MsgClose), "Close");
    // The caller passes the arguments of the English format, so a second %s would read one that
    // was never passed; the English text is used instead.
    EXPECT_STREQ(GetMessageText(MsgExtracting), "Extracting %s");
    EXPECT_STREQ(GetMessageText(MsgSelectDestination), "Select destination folder");
    EXPECT_STREQ(GetMessageText(MsgSkipping), "%s Ueberspringe");
    // The table is shared by the whole process, so later tests would see these translations if it
    // stayed loaded.
    ReleaseMessageTable(RunMessageTable());
    EXPECT_STREQ(GetMessageText(MsgError), "Error");
}

// Stop exits with the code it is given, even when another was recorded before.
TEST_F(ErrorReporterTest, StopEndsWithItsOwnCode) {
    EXPECT_EXIT(
        {
            Errors().RecordExitCode(ExitCreateFailed);
            Errors().Stop(ExitFatal);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            Errors().StopCloseError("x.bin");
        },
        ::testing::ExitedWithCode(2), "ERROR: File close error");
    // The empty pattern matches any output, so only the code is checked here.
    EXPECT_EXIT(Errors().StopSeekError("x.bin"), ::testing::ExitedWithCode(2), "");
}

// The cancel state that silences ordinary reports must not hide this one, or the program would end
// with 8 and no explanation.
TEST_F(ErrorReporterTest, OutOfMemoryIsReportedEvenAfterACancel) {
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            Session().cancelState = 1;
            StopNoMemory();
        },
        ::testing::ExitedWithCode(8), "ERROR: Not enough memory");
    // The volatile size keeps the compiler from judging the allocation in advance, and the write
    // to the block gives it a reason to keep it.
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            InstallOutOfMemoryHandler();
            // More than any process can have, 32-bit ones too: the allocation fails.
            volatile size_t huge = static_cast<size_t>(-1) - 0xFFFF;
            char* block = new char[huge];
            block[0] = 1;
        },
        ::testing::ExitedWithCode(8), "ERROR: Not enough memory");
    // The byte count still fits in size_t, 16 below its range with 64 bits, so it is the failed
    // allocation that ends the program. The handler installed in the case before existed only in
    // that child.
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            DynArray<uint64_t> array;
            // Just below the size that overflows: the whole address space in bytes.
            array.Add(static_cast<size_t>(-1) / 8 - 1);
        },
        ::testing::ExitedWithCode(8), "ERROR: Not enough memory");
}

TEST_F(ErrorReporterTest, PumpStepStopsOnACancelAfterTheFirstMoments) {
    // Starts the quiet time anew; until it is over PumpStep neither pumps nor acts on the cancel.
    ResetPumpStep();
    Session().cancelState = 1;
    PumpStep();  // the first 100 ms are quiet
    EXPECT_EQ(ui.pumped, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Now the cancel is acted on, and its code 255 is used although another had been recorded.
    EXPECT_EXIT(
        {
            Errors().RecordExitCode(ExitCorrupt);
            PumpStep();
        },
        ::testing::ExitedWithCode(255), "");
    // The child exited, not this process, so the quiet time is still over here. The cancel must be
    // cleared first, or the next step would end the test program itself.
    Session().cancelState = 0;
    PumpStep();
    EXPECT_EQ(ui.pumped, 1);
}
