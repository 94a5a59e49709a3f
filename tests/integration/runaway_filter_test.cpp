// Crafted installers that keep the filter machine busy or fill memory with queued filter
// runs: the run fails the file as damaged (exit code 3), though its CRC matches what a
// full run gives, and ends at once.
#include "runaway_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/archive_builder.h"
#include "program_start.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;
using namespace testarchive;

#ifndef ZUB_STUB_PATH
#error "the test needs the stub's path"
#endif

namespace {

// Writes stub + archive into a folder of its own and runs it with /s in its dest; the exit
// code.
int RunInstaller(const fs::path& root, const Bytes& archive) {
    fs::remove_all(root);
    fs::create_directories(root / "dest");
    fs::path setup = root / "setup.exe";
    {
        std::ofstream out(setup, std::ios::binary);
        out << ReadWholeFile(ZUB_STUB_PATH);
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
    }
    fs::permissions(setup, fs::perms::owner_all, fs::perm_options::add);
    fs::path saved = fs::current_path();
    fs::current_path(root / "dest");
#ifdef _WIN32
    int status = RunShellCommand("\"\"" + setup.string() + "\" /s <NUL >NUL 2>NUL\"");
    fs::current_path(saved);
    return status;
#else
    int status = std::system(
        (ShellStart("'" + setup.string() + "'") + " /s </dev/null >/dev/null 2>&1").c_str());
    fs::current_path(saved);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

// A few kilobytes whose one filter program, reused by a thousand records, would keep the
// machine busy for tens of seconds: the run stops at the file's budget of filter steps.
TEST(RunawayFilterInstaller, StopsAtTheFileBudgetAndFailsTheFileAsDamaged) {
    struct Case {
        const char* name;
        int64_t claimedSize;  // -1: the real one
    };
    const Case cases[] = {
        {"the file's real size", -1},
        {"a gigabyte claimed", 1 << 30},
    };
    RunawayFilter crafted = RunawayFilterStream(1000, kRoundsJustInsideTheStepBudget, 16);
    fs::path root =
        fs::temp_directory_path() /
        ("zubsfx-runaway-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry e;
        e.name = "busy.bin";
        e.method = kMethodNormal;
        e.data = crafted.packed;
        e.unpackedSize =
            c.claimedSize >= 0 ? c.claimedSize : static_cast<int64_t>(crafted.output.size());
        e.dataCrc = Crc32(crafted.output.data(), crafted.output.size());
        Bytes archive = Archive({EntryBytes(e), EndBlockBytes()});
        EXPECT_EQ(RunInstaller(root, archive), 3);
        // The damaged file is not kept.
        EXPECT_FALSE(fs::exists(root / "dest" / "busy.bin"));
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// 200,000 runs of a program with 8 KB of static data, queued for a block that never
// completes: the queue stops growing at its limit and the file fails as damaged.
TEST(RunawayFilterInstaller, AFloodOfQueuedRunsFailsTheFileAsDamaged) {
    RunawayFilter crafted = QueueFloodStream(200000, kVmGlobalAreaSize - 1);
    Entry e;
    e.name = "flood.bin";
    e.method = kMethodNormal;
    e.data = crafted.packed;
    e.unpackedSize = static_cast<int64_t>(crafted.output.size());
    e.dataCrc = Crc32(crafted.output.data(), crafted.output.size());
    fs::path root =
        fs::temp_directory_path() /
        ("zubsfx-flood-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    EXPECT_EQ(RunInstaller(root, Archive({EntryBytes(e), EndBlockBytes()})), 3);
    EXPECT_FALSE(fs::exists(root / "dest" / "flood.bin"));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
