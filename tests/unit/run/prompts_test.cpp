/*
 * Checks the questions about replacing files and about the password against a scripted user
 * interface. Choices, names and passwords are queued beforehand, and the interface records what
 * was asked. The answers come back through the caller's buffers, while "to all" choices,
 * cancelling and the password last in the run's shared state until ResetRunState clears it.
 */
#include "run/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/strings.h"
#include "test_support.h"

namespace {
class PromptsTest : public RunStateTest {};
}  // namespace

TEST_F(PromptsTest, ReplaceAnswers) {
    struct Case {
        std::vector<ReplaceChoice> choices;
        std::vector<std::string> newNames;
        char answer;
        bool overwriteAll, skipAll;
        int cancelState;
        // Counts the name prompt too: a rename takes two questions, and a cancelled one three,
        // because the replace question comes back.
        size_t asked;
    } cases[] = {
        {{ReplaceYes}, {}, 'Y', false, false, 0, 1},
        {{ReplaceNo}, {}, 'N', false, false, 0, 1},
        {{ReplaceYesToAll}, {}, 'Y', true, false, 0, 1},
        {{ReplaceNoToAll}, {}, 'N', false, true, 0, 1},
        {{ReplaceCancel}, {}, 'C', false, false, 1, 1},
        {{ReplaceRename}, {"new.txt"}, 'R', false, false, 0, 2},
        // A cancelled rename asks the question again.
        {{ReplaceRename, ReplaceNo}, {}, 'N', false, false, 0, 3},
        {{static_cast<ReplaceChoice>(0)}, {}, '?', false, false, 0, 1},
    };
    for (const auto& c : cases) {
        // Without this, a "to all" answer of one case would silently answer the next.
        ResetRunState();
        ScriptedUi script;
        SetUi(&script);
        script.replaceAnswers.assign(c.choices.begin(), c.choices.end());
        script.newNames.assign(c.newNames.begin(), c.newNames.end());
        char name[kPathBuffer] = "old.txt";
        // An unknown choice must leave this value untouched, which the last case relies on.
        char answer = '?';
        AskReplace(&answer, name, 10, 0);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Session().overwriteAll, c.overwriteAll);
        EXPECT_EQ(Session().skipAll, c.skipAll);
        EXPECT_EQ(Session().cancelState, c.cancelState);
        EXPECT_EQ(script.questions.size(), c.asked);
        if (c.answer == 'R') {
            EXPECT_STREQ(name, "new.txt");
        }
    }
    // The scripts of the loop are destroyed by now, so the fixture's own interface has to be put
    // back.
    SetUi(&ui);
}

TEST_F(PromptsTest, AnswersForAllAskNothingAndClearReadOnly) {
    TempDir dir;
    std::string path = dir / "ro.txt";
    WriteWholeFile(path, "x");
    WriteAttributes(path.c_str(), nullptr, kAttrReadOnly);
    char name[kPathBuffer];
    CopyString(name, path.c_str());
    char answer = 0;
    Session().overwriteAll = true;
    AskReplace(&answer, name, 1, 0);
    EXPECT_EQ(answer, 'Y');
    // Answering yes has a side effect: the read-only attribute is removed so that the file can be
    // overwritten.
    EXPECT_EQ(ReadAttributes(name, nullptr) & kAttrReadOnly, 0u);
    Session().overwriteAll = false;
    Session().skipAll = true;
    AskReplace(&answer, name, 1, 0);
    EXPECT_EQ(answer, 'N');
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(PromptsTest, PasswordIsAskedOncePerRun) {
    char out[128];
    ui.passwords = {"secret"};
    EXPECT_TRUE(AskPassword(out, sizeof(out), "a.bin"));
    EXPECT_STREQ(out, "secret");
    // One password was queued, so this succeeds only because the first answer is remembered.
    EXPECT_TRUE(AskPassword(out, sizeof(out), "b.bin"));
    EXPECT_EQ(ui.questions.size(), 1u);

    // Forgets the remembered password, otherwise the next call would not ask.
    ResetRunState();
    ui.questions.clear();
    ui.passwords = {""};  // OK with nothing typed: no cancel, asked again next time
    EXPECT_FALSE(AskPassword(out, sizeof(out), "a.bin"));
    EXPECT_EQ(Session().cancelState, 0);
    EXPECT_FALSE(AskPassword(out, sizeof(out), "a.bin"));  // the queue is empty: Cancel
    EXPECT_EQ(Session().cancelState, 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ui.questions.size(), 2u);
}
