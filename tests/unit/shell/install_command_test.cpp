#include "shell/install_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "front/scripted/scripted_dialog.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "shell/actions.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testarchive;

namespace {

const std::string kLicense = "License=Terms\r\n{\r\nUse it well.\r\n}\r\n";

// An installer's archive: the script as its comment (none when empty), then one file. The
// main header's check fails when `damaged`.
Bytes Installer(const std::string& script, bool damaged) {
    std::vector<Bytes> blocks;
    if (!script.empty()) {
        Entry comment;
        comment.type = SubBlock;
        comment.name = "CMT";
        comment.attributes = 0;
        comment.data = FromString(script);
        blocks.push_back(EntryBytes(comment));
    }
    Entry file;
    file.name = "a.txt";
    file.data = FromString("first file");
    blocks.push_back(EntryBytes(file));
    blocks.push_back(EndBlockBytes());
    Bytes archive = Archive(blocks);
    if (damaged) archive[kMarkerSize] ^= 0x55;
    return archive;
}

// What the user saw and was asked, in order; the built-in instructions and the folders
// named by what they are.
std::vector<std::string> Seen(const ScriptedUi& ui, const std::string& destination) {
    std::vector<std::string> seen;
    for (std::string q : ui.questions) {
        if (q.rfind("text:", 0) == 0 && q.find("Press <b>Install</b>") != std::string::npos)
            q = "instructions";
        if (q == "install:" + destination) q = "install";
        seen.push_back(q);
    }
    return seen;
}

// Whether `words` (blank-separated) holds `word`.
bool Has(const std::string& words, const std::string& word) {
    return (" " + words + " ").find(" " + word + " ") != std::string::npos;
}

class InstallSequenceTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
    }
    void TearDown() override {
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }
    char saved_[kPathBuffer];
};

}  // namespace

// The main dialog's sequence as every front end runs it: what is shown and asked, in which
// order, and whether the installation runs.
TEST_F(InstallSequenceTest, OrderOfTextLicenseQuestionsAndStart) {
    const std::string text = "text:Welcome";
    const std::string license = "license:Use it well.\r\n";
    const std::string withLicense = "Text=Welcome\r\n" + kLicense;
    const std::string tempMode = "TempMode=Go on?,Demo\r\n";
    struct Case {
        const char* what;
        std::string script;  // empty: none
        // What the run meets: "/s" on the command line, a "damaged" archive header, a
        // module that is "junk"; and the user's answers, in their order of each kind:
        // "accept" or "decline" the license, "yes" or "no" to a question, "install".
        std::string run;
        std::vector<std::string> seen;
        bool installed;
        int cancelState;
    } cases[] = {
        {"no script", "", "install", {"instructions", "install"}, true, 0},
        {"no script, cancelled", "", "", {"instructions", "install"}, false, 2},
        {"no script, /s", "", "/s", {}, true, 0},
        {"Text", "Text=Welcome\r\n", "install", {"instructions", text, "install"}, true, 0},
        {"Text and a license",
         withLicense,
         "accept install",
         {"instructions", text, license, "install"},
         true,
         0},
        {"license declined",
         withLicense,
         "decline install",
         {"instructions", text, license},
         false,
         1},
        {"license only", kLicense, "accept install", {"instructions", license, "install"}, true, 0},
        {"TempMode declined", kLicense + tempMode, "accept no", {license, "Go on?"}, false, 1},
        {"TempMode", tempMode, "yes", {"Go on?", "lock:box,browse"}, true, 0},
        {"Silent=1", "Silent=1\r\n" + withLicense, "", {}, true, 0},
        {"Silent=2", "Silent=2\r\n" + withLicense, "accept", {license, "lock:box"}, true, 0},
        {"Silent=2, license declined", "Silent=2\r\n" + kLicense, "decline", {license}, false, 1},
        // Lines written while the archive was read take the place of the instructions.
        {"damaged archive header", "Text=Welcome\r\n", "damaged", {"install"}, false, 2},
        {"not an archive", "", "junk", {"install"}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunState();
        ScriptedUi ui;
        SetUi(&ui);
        ScriptedDialog dialog(ui);
        std::istringstream words(c.run);
        for (std::string word; words >> word;) {
            if (word == "accept" || word == "decline")
                dialog.licenseAnswers.push_back(word == "accept");
            if (word == "yes" || word == "no") ui.yesNoAnswers.push_back(word == "yes");
            if (word == "install") dialog.installFolders.push_back("");
        }
        TempDir work;
        std::string module = work / "setup.exe";
        WriteWholeFile(module, Has(c.run, "junk")
                                   ? std::string(100, 'x')
                                   : ToString(Installer(c.script, Has(c.run, "damaged"))));
        std::string destination = work / "dest";
        fs::create_directory(destination);
        ASSERT_TRUE(SetCurrentFolder(destination.c_str()));
        char current[kPathBuffer];
        ASSERT_TRUE(GetCurrentFolder(current, kPathBuffer));
        InstallSession& session = Session();
        CopyString(session.modulePath, module.c_str());
        session.mainWindow = &ui;
        if (Has(c.run, "/s")) {
            session.silentMode = 1;
            session.commandLineSilent = true;
        }

        bool ran = RunInstallSequence(dialog);
        Release(session.scriptText);
        char installed[kPathBuffer];
        ASSERT_TRUE(GetCurrentFolder(installed, kPathBuffer));
        bool extracted = fs::exists(fs::path(installed) / "a.txt");
        if (session.tempMode) {
            if (ran) {
                EXPECT_NE(std::string(installed), current);
            }
            RemoveTempFolder();
        }
        ASSERT_TRUE(SetCurrentFolder(saved_));

        EXPECT_EQ(Seen(ui, current), c.seen);
        EXPECT_EQ(ran, c.installed);
        EXPECT_EQ(extracted, c.installed);
        EXPECT_EQ(session.cancelState, c.cancelState);
        EXPECT_EQ(session.errorLines > 0, Has(c.run, "damaged") || Has(c.run, "junk"));
        session.mainWindow = nullptr;
        SetUi(nullptr);
    }
}
