// A fuzz target without libFuzzer: every file of the folders named (and every file named)
// goes to LLVMFuzzerTestOneInput once, in name order, each in a block of exactly its size so
// that a read past an input's end is seen. The normal builds run each target's seeds this
// way as a test, so that an input which once made a target fail keeps being run. A crash or
// a sanitizer's report ends the program; the input it came from is the last one named.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool AddInputs(const char* name, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (!fs::is_directory(name, ec)) {
        inputs.emplace_back(name);
        return true;
    }
    for (const auto& entry : fs::directory_iterator(name, ec)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    if (ec) fprintf(stderr, "cannot read the folder %s: %s\n", name, ec.message().c_str());
    return !ec;
}

// The whole file in a block of its size (an empty input still gets a block to point at).
std::unique_ptr<uint8_t[]> ReadInput(const fs::path& path, size_t& size) {
    std::error_code ec;
    size = static_cast<size_t>(fs::file_size(path, ec));
    FILE* file = ec ? nullptr : fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    bool read = fread(data.get(), 1, size, file) == size;
    fclose(file);
    if (!read) return nullptr;
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        if (!AddInputs(argv[i], inputs)) return 2;
    }
    // A seed folder that reads as empty is a mistake, not a pass.
    if (inputs.empty()) {
        fprintf(stderr, "no inputs\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& path : inputs) {
        size_t size = 0;
        std::unique_ptr<uint8_t[]> data = ReadInput(path, size);
        if (data == nullptr) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        fprintf(stderr, "Running: %s\n", path.c_str());
        LLVMFuzzerTestOneInput(data.get(), size);
    }
    fprintf(stderr, "%zu inputs ran\n", inputs.size());
    return 0;
}
