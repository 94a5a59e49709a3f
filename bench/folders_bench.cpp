// The folder bookkeeping of an extraction run against the baseline it must stay well under:
// making the same folders with mkdir.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/made_folders.h"

namespace {

// Names as a large installer has them: a few hundred top folders, each with many below.
std::vector<std::string> FolderNames(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back("app/part" + std::to_string(i % 400) + "/folder" + std::to_string(i));
    return names;
}

void BM_NoteAndFindFolders(benchmark::State& state) {
    std::vector<std::string> names = FolderNames(static_cast<int>(state.range(0)));
    uint32_t mode = 0755;
    for (auto _ : state) {
        MadeFolders folders;
        for (const std::string& name : names) folders.NoteMade(name.c_str());
        for (const std::string& name : names)
            benchmark::DoNotOptimize(folders.SetMode(name.c_str(), &mode, 0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NoteAndFindFolders)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_MkdirFolders(benchmark::State& state) {
    std::vector<std::string> names = FolderNames(static_cast<int>(state.range(0)));
    std::string root = std::filesystem::temp_directory_path() / "folders_bench_XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(root + "/app");
        mkdir((root + "/app").c_str(), 0777);
        for (int i = 0; i < 400; ++i) mkdir((root + "/app/part" + std::to_string(i)).c_str(), 0777);
        state.ResumeTiming();
        for (const std::string& name : names) mkdir((root + "/" + name).c_str(), 0777);
    }
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MkdirFolders)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
