/*
 * Builds small folder trees in a temporary folder and checks what ScanInputs makes of them: the
 * archive names and their order, the warnings, and the inputs it refuses. Names strips the entries
 * down to their names, so a whole result is compared with one list. The test of links and special
 * files changes one tree step by step, so its scans depend on the order of the steps, and it
 * clears the warnings between scans because its sinks only append.
 */
#include "input_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "errors.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zubmake;

namespace {

std::vector<std::u16string> Names(const std::vector<InputEntry>& entries) {
    std::vector<std::u16string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

}  // namespace

TEST(InputScanTest, NamesFolderContentsAndTheOutputFile) {
    TempDir dir;
    fs::path root(dir.path());
    fs::create_directories(root / "app" / "sub");
    WriteWholeFile(dir / "app/z.txt", "z");
    WriteWholeFile(dir / "app/B.txt", "b");
    WriteWholeFile(dir / "app/sub/x", "x");
    WriteWholeFile(dir / "app/out.zub", "old output");
    std::vector<std::string> warnings;
    WarningSink warn = [&](const std::string& text) { warnings.push_back(text); };
    // A folder given by name puts itself first and its name before its contents, with or without a
    // trailing slash. Ending the input in "." gives the contents alone, without that prefix, and a
    // single file keeps just its last part. A folder comes before what it holds, and the names are
    // sorted although z.txt was written before B.txt.
    struct Case {
        fs::path input;
        std::vector<std::u16string> names;
    } cases[] = {
        {root / "app", {u"app", u"app\\B.txt", u"app\\sub", u"app\\sub\\x", u"app\\z.txt"}},
        {root / "app/", {u"app", u"app\\B.txt", u"app\\sub", u"app\\sub\\x", u"app\\z.txt"}},
        {root / "app" / ".", {u"B.txt", u"sub", u"sub\\x", u"z.txt"}},
        {root / "app" / "sub" / "x", {u"x"}},
    };
    for (const auto& c : cases) {
        // The second argument lists files to leave out, here the output of an earlier run that
        // lies inside the input.
        auto entries = ScanInputs({c.input}, {root / "app" / "out.zub"}, warn);
        EXPECT_EQ(Names(entries), c.names) << c.input;
    }
    // The old output in the folder is passed over, with a word, each time the folder is read.
    EXPECT_EQ(warnings.size(), 3u);
    // The same folder given twice would put the same names into the archive twice.
    EXPECT_THROW(ScanInputs({root / "app", root / "app"}, {}, warn), ToolError);
    // A missing input is an error, whereas a dangling link found inside a folder, as tested below,
    // is only worth a warning.
    EXPECT_THROW(ScanInputs({root / "nothing"}, {}, warn), ToolError);
}

#ifndef _WIN32
// Links and special files exist in this form on Unix only.
TEST(InputScanTest, LinksAndSpecialFilesInsideFolders) {
    TempDir dir;
    fs::path root(dir.path());
    fs::create_directories(root / "in" / "real");
    WriteWholeFile(dir / "in/real/f", "f");
    // Following this link would add the contents of real a second time under another name.
    fs::create_symlink(root / "in" / "real", root / "in" / "loop");
    fs::create_symlink(root / "in" / "real" / "f", root / "in" / "link-to-file");
    fs::create_symlink(root / "in" / "gone", root / "in" / "dangling");
    // Opening a pipe for reading normally blocks until something writes to it, so the scan has to
    // pass it over instead of reading it.
    ASSERT_EQ(mkfifo((dir / "in/pipe").c_str(), 0600), 0);
    std::vector<std::string> warnings;
    auto entries = ScanInputs({root / "in" / "."}, {},
                              [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_EQ(Names(entries), (std::vector<std::u16string>{u"link-to-file", u"real", u"real\\f"}));
    // One warning each for the link to a folder, the dangling link and the pipe.
    EXPECT_EQ(warnings.size(), 3u);
    // The size is that of the file behind the link, the single byte "f", not the length of the
    // link's own path.
    EXPECT_EQ(entries[0].info.size, 1u);

    // A link to a file outside every input is passed over, named, unless dereferenced.
    WriteWholeFile(dir / "secret", "outside");
    fs::create_symlink(root / "secret", root / "in" / "outside");
    warnings.clear();
    entries = ScanInputs({root / "in" / "."}, {},
                         [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_EQ(Names(entries), (std::vector<std::u16string>{u"link-to-file", u"real", u"real\\f"}));
    // The three from before, which are still in the folder, and one for the new link.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(
        std::count_if(warnings.begin(), warnings.end(),
                      [](const std::string& w) {
                          return w.find("in/./outside: a link to a file outside the inputs") !=
                                 std::string::npos;
                      }),
        1);
    // The last argument turns dereferencing on, which lets the link to the outside file in under
    // its own name, sorted between the others.
    entries = ScanInputs(
        {root / "in" / "."}, {}, [](const std::string&) {}, true);
    EXPECT_EQ(Names(entries),
              (std::vector<std::u16string>{u"link-to-file", u"outside", u"real", u"real\\f"}));
    fs::remove(root / "in" / "outside");

    fs::create_directories(root / "odd");
    // A backslash separates folders in archive names but may be part of a file name on Unix. Kept
    // as it is, this file would look like slash inside a folder back, so the scan refuses it.
    WriteWholeFile(dir / "odd/back\\slash", "");
    EXPECT_THROW(ScanInputs({root / "odd"}, {}, [](const std::string&) {}), ToolError);
    fs::remove(dir / "odd/back\\slash");
    // Not UTF-8: kept, each stray byte read as Latin-1, and named in a warning.
    WriteWholeFile(dir / "odd/bad\xFF\xC3\xA9", "");
    warnings.clear();
    entries =
        ScanInputs({root / "odd"}, {}, [&](const std::string& text) { warnings.push_back(text); });
    // The fallback works byte by byte: FF becomes U+00FF, while C3 A9 is still read as the valid
    // pair for U+00E9 and not as two Latin-1 letters.
    EXPECT_EQ(Names(entries), (std::vector<std::u16string>{u"odd", u"odd\\bad\u00FF\u00E9"}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not valid UTF-8"), std::string::npos) << warnings[0];
    fs::remove(dir / "odd/bad\xFF\xC3\xA9");
    // Names Windows cannot create are named when the installer is for Windows.
    for (const char* name : {"a:b", "what?", "trailing.", "space "})
        WriteWholeFile(dir / (std::string("odd/") + name), "");
    // A name Windows accepts, so that the count below shows only the four bad ones are named.
    WriteWholeFile(dir / "odd/fine.txt", "");
    warnings.clear();
    ScanInputs(
        {root / "odd"}, {}, [&](const std::string& text) { warnings.push_back(text); }, false,
        true);
    EXPECT_EQ(warnings.size(), 4u);
    warnings.clear();
    // The same folder without the Windows argument gives no warnings, which shows that these names
    // are a matter of the target and not of the scan itself.
    ScanInputs({root / "odd"}, {}, [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_TRUE(warnings.empty());
}
#endif
