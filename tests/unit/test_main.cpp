#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/charset.h"
#include "run/error_reporter.h"
#include "test_support.h"

namespace {
// Every TempDir of a test program, its death-test children included, lives under one root
// that the parent program removes at its end: a child that dies cannot clean up after itself.
std::filesystem::path TestRoot() {
    static std::filesystem::path root = [] {
        if (const char* inherited = std::getenv("ZUB_TEST_ROOT"))
            return std::filesystem::path(inherited);
        std::random_device random;
        auto base = std::filesystem::temp_directory_path();
        std::filesystem::path made;
        do {
            made = base / ("zubsfx-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(made));
        return made;
    }();
    return root;
}
}  // namespace

TempDir::TempDir() {
    std::random_device random;
    auto base = TestRoot();
    for (;;) {
        auto candidate = base / ("dir-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            break;
        }
    }
}

namespace {
// Removes a test's folder even where the test left read-only files or folders in it (on
// Windows a read-only file cannot be deleted; elsewhere a folder without write permission
// keeps its contents). Links are neither followed nor changed.
void RemoveTestTree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        if (it->is_symlink(ignored)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        ignored.clear();
    }
    fs::remove_all(path, ignored);
}
}  // namespace

TempDir::~TempDir() {
    RemoveTestTree(path_);
}

std::string TempDir::operator/(const std::string& name) const {
#ifdef _WIN32
    return path_ + "\\" + name;
#else
    return path_ + "/" + name;
#endif
}

std::string ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out << data;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool owner = std::getenv("ZUB_TEST_ROOT") == nullptr;
    std::string root = TestRoot().string();
#ifdef _WIN32
    _putenv_s("ZUB_TEST_ROOT", root.c_str());
#else
    setenv("ZUB_TEST_ROOT", root.c_str(), 1);
#endif
#ifdef ZUB_TEST_EMULATOR
    // Under the emulator this program cannot start itself again (program_start.h): the
    // death test's child is a fork of it.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    // Death tests re-run this program; the threadsafe style works the same everywhere.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    BuildDbcsTable();
    // File failures and failed allocations reach the run's reports, as in the stub.
    InstallRunHandlers();
    int result = RUN_ALL_TESTS();
    if (owner) RemoveTestTree(root);
    return result;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZUB_ASAN)
// A failed allocation must reach the program's own out-of-memory stop.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
