// PPM decoding against bzip2 decompression of the same text, side by side, and the packed
// sizes of the builder's PPM encoder against bzip2 -9 and xz -6.
//
// The text: the file named by ZUB_BENCH_TEXT, else the system's license texts and package
// copyright notes (plain English, 4 MiB, each paragraph once), else generated text.
//
// Instructions per decoded byte (a figure that does not depend on the machine's load):
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/ppm.cg --toggle-collect=DecodeOnce
//       build/native-release/bench/ppm_bench --decode-once      (one command line)
//   callgrind_annotate /tmp/ppm.cg | grep 'PROGRAM TOTALS'
// and divide the total by the byte count the program prints.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dirent.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

constexpr size_t kTextLimit = 4 << 20;

void AppendFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    uint8_t buffer[65536];
    size_t n;
    while (out.size() < kTextLimit && (n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
    }
    fclose(f);
}

// The files of a folder (or the file `leaf` in each of its subfolders), each paragraph only
// the first time it is seen: package notes repeat the same license texts over and over.
void AppendFolder(const std::string& folder, const char* leaf, std::vector<uint8_t>& out) {
    static std::unordered_set<std::string> seen;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (out.size() >= kTextLimit) break;
        std::vector<uint8_t> file;
        AppendFile(leaf ? folder + "/" + name + "/" + leaf : folder + "/" + name, file);
        std::string text(file.begin(), file.end());
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\n\n", start);
            end = end == std::string::npos ? text.size() : end + 2;
            std::string paragraph = text.substr(start, end - start);
            if (seen.insert(paragraph).second)
                out.insert(out.end(), paragraph.begin(), paragraph.end());
            start = end;
        }
    }
}

const std::vector<uint8_t>& Text() {
    static std::vector<uint8_t> text = [] {
        std::vector<uint8_t> t;
        if (const char* name = getenv("ZUB_BENCH_TEXT")) {
            AppendFile(name, t);
        } else {
            AppendFolder("/usr/share/common-licenses", nullptr, t);
            AppendFolder("/usr/share/doc", "copyright", t);
        }
        if (t.size() < 100000) {
            static const char* words[] = {"the ",  "model ",   "of ", "a ",
                                          "text ", "and ",     "is ", "compressed ",
                                          "with ", "context ", ".\n", ", "};
            uint32_t s = 1;
            while (t.size() < (1 << 20)) {
                s = s * 1664525u + 1013904223u;
                for (const char* w = words[(s >> 16) % 12]; *w; w++)
                    t.push_back(static_cast<uint8_t>(*w));
            }
        }
        if (t.size() > kTextLimit) t.resize(kTextLimit);
        return t;
    }();
    return text;
}

struct PpmPacked {
    std::vector<uint8_t> bytes;
    int escape = 2;
};

const PpmPacked& PackedPpm(int order, int memoryMb) {
    static PpmPacked cache[65][257];
    PpmPacked& p = cache[order][memoryMb];
    if (p.bytes.empty()) {
        PpmEncoder encoder;
        const auto& text = Text();
        PackPpm(encoder, text.data(), text.size(), PpmPackOptions{order, memoryMb, true}, false,
                p.escape, &p.bytes);
    }
    return p;
}

class VectorSource : public PpmByteSource {
  public:
    explicit VectorSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t GetByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

// Decodes a whole packed file as the LZ decoder does (its matches and runs included).
size_t DecodeAll(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    PpmDecoder decoder;
    VectorSource source(packed);
    int escape = 2;
    size_t n = 0;
    if (!decoder.Init(&source, escape)) return 0;
    uint8_t* window = out.data();
    for (;;) {
        int c = decoder.NextPpmByte();
        if (c < 0) break;
        if (c != escape) {
            window[n++] = static_cast<uint8_t>(c);
            continue;
        }
        int code = decoder.NextPpmByte();
        if (code == 4) {
            uint32_t d = 0;
            for (int i = 0; i < 3; i++) d = (d << 8) | static_cast<uint32_t>(decoder.NextPpmByte());
            uint32_t length = static_cast<uint32_t>(decoder.NextPpmByte()) + 32;
            for (uint32_t i = 0; i < length; i++, n++) window[n] = window[n - d - 2];
        } else if (code == 5) {
            uint32_t length = static_cast<uint32_t>(decoder.NextPpmByte()) + 4;
            for (uint32_t i = 0; i < length; i++, n++) window[n] = window[n - 1];
        } else if (code == 2 || code <= 0) {
            break;
        } else {
            window[n++] = static_cast<uint8_t>(escape);
        }
    }
    return n;
}

std::vector<uint8_t> Bzip2(const std::vector<uint8_t>& data) {
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::vector<uint8_t> out(size);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                             static_cast<unsigned int>(data.size()), 9, 0, 0);
    out.resize(size);
    return out;
}

std::vector<uint8_t> Xz(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(),
                            &pos, out.size());
    out.resize(pos);
    return out;
}

void BM_PpmDecode(benchmark::State& state) {
    const auto& text = Text();
    const PpmPacked& packed =
        PackedPpm(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> out(text.size() + 300);
    for (auto _ : state) {
        size_t n = DecodeAll(packed.bytes, out);
        if (n != text.size() || memcmp(out.data(), text.data(), n) != 0) {
            state.SkipWithError("PPM round trip differs");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(packed.bytes.size()) / text.size();
    state.counters["bits_per_byte"] = 8.0 * packed.bytes.size() / text.size();
}
BENCHMARK(BM_PpmDecode)
    ->Args({4, 16})
    ->Args({5, 16})
    ->Args({6, 16})
    ->Args({8, 32})
    ->Unit(benchmark::kMillisecond);

void BM_Bzip2Decompress(benchmark::State& state) {
    const auto& text = Text();
    static const std::vector<uint8_t> packed = Bzip2(text);
    std::vector<uint8_t> out(text.size());
    for (auto _ : state) {
        unsigned int size = static_cast<unsigned int>(out.size());
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                   static_cast<unsigned int>(packed.size()), 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / text.size();
    state.counters["bits_per_byte"] = 8.0 * packed.size() / text.size();
}
BENCHMARK(BM_Bzip2Decompress)->Unit(benchmark::kMillisecond);

// Packed sizes only: xz -6 for the ratio comparison (its speed is not what PPM is held to).
void BM_XzRatio(benchmark::State& state) {
    const auto& text = Text();
    static const std::vector<uint8_t> packed = Xz(text);
    for (auto _ : state) benchmark::DoNotOptimize(packed.data());
    state.counters["ratio"] = static_cast<double>(packed.size()) / text.size();
    state.counters["bits_per_byte"] = 8.0 * packed.size() / text.size();
}
BENCHMARK(BM_XzRatio)->Iterations(1);

void BM_PpmEncode(benchmark::State& state) {
    const auto& text = Text();
    for (auto _ : state) {
        PpmEncoder encoder;
        std::vector<uint8_t> packed;
        int escape = 2;
        PackPpm(encoder, text.data(), text.size(), PpmPackOptions{6, 16, true}, false, escape,
                &packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PpmEncode)->Unit(benchmark::kMillisecond);

}  // namespace

// Kept out of line so that callgrind can count just the decoding.
extern "C" __attribute__((noinline)) size_t DecodeOnce(const std::vector<uint8_t>* packed,
                                                       std::vector<uint8_t>* out) {
    return DecodeAll(*packed, *out);
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--decode-once") == 0) {
        const PpmPacked& packed = PackedPpm(6, 16);
        std::vector<uint8_t> out(Text().size() + 300);
        size_t n = DecodeOnce(&packed.bytes, &out);
        // A hash of the packed bytes: the encoder shares the model, so a change that moves the
        // model by a bit shows here before any test looks.
        uint32_t hash = 2166136261u;
        for (uint8_t b : packed.bytes) hash = (hash ^ b) * 16777619u;
        printf("decoded %zu bytes (text %zu, packed %zu, hash %08X)\n", n, Text().size(),
               packed.bytes.size(), hash);
        return n == Text().size() ? 0 : 1;
    }
    printf("text: %zu bytes\n", Text().size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
