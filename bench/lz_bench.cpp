// LZ decoding against zlib's inflate, and the builder's LZ compression against gzip -9 and
// xz -6, side by side on files every Debian machine has: the headers under /usr/include
// and a few programs from /usr/bin.
//
// Instructions per decoded byte, which do not move with the machine's load:
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/lz.cg --toggle-collect=DecodeOnce
//       build/native-release/bench/lz_bench --decode-once binaries      (one command line)
//   callgrind_annotate /tmp/lz.cg | grep 'PROGRAM TOTALS'
// and divide the total by the byte count the program prints ("include" for the headers).
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lz_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The limit applies to the whole of out, not to this file. A file that cannot be opened adds
// nothing, so a corpus may be smaller on some machines.
void AppendFile(Bytes& out, const std::string& path, size_t limit) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    uint8_t buffer[65536];
    size_t n;
    while (out.size() < limit && (n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        // Trims the last chunk so that out ends exactly at the limit: with 16750000 bytes held and
        // a limit of 16777216, only 27216 of a 65536-byte chunk are added.
        out.insert(out.end(), buffer, buffer + std::min(n, limit - out.size()));
    }
    fclose(f);
}

// Header files in name order, up to 16 MiB.
const Bytes& IncludeCorpus() {
    // Built on the first call and kept for the life of the process, so the references handed out
    // stay valid and each benchmark sees the same bytes.
    static Bytes data = [] {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overloads keep an unreadable folder from throwing. If /usr/include cannot
        // be opened, the iterator starts at its end and the corpus is empty.
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file(ec) && it->path().extension() == ".h") {
                names.push_back(it->path().string());
            }
        }
        // Directory order is unspecified, and the size limit makes the order decide which headers
        // get in, so sorting keeps the corpus repeatable.
        std::sort(names.begin(), names.end());
        Bytes out;
        for (const std::string& n : names) AppendFile(out, n, 16 << 20);
        return out;
    }();
    return data;
}

const Bytes& BinaryCorpus() {
    static Bytes data = [] {
        Bytes out;
        for (const char* n : {"/usr/bin/bash", "/usr/bin/cmake", "/usr/bin/perl", "/usr/bin/ls",
                              "/usr/bin/tar", "/usr/bin/gzip", "/usr/bin/grep"}) {
            AppendFile(out, n, 16 << 20);
        }
        return out;
    }();
    return data;
}

const Bytes& Corpus(int which) {
    return which == 0 ? IncludeCorpus() : BinaryCorpus();
}
const char* CorpusName(int which) {
    return which == 0 ? "include" : "binaries";
}

// Feeds the decoder from memory and collects what it writes. The input is borrowed and must be set
// before decoding and outlive it; output must be sized beforehand, and pos and written go back to
// zero before another pass.
class BufferStream : public UnpackStream {
  public:
    const Bytes* input = nullptr;
    size_t pos = 0;
    Bytes output;
    size_t written = 0;

    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        // At the end of the input this comes to 0, and the decoder is told that no bytes were
        // read.
        size_t n = std::min<size_t>(count, input->size() - pos);
        memcpy(buffer, input->data() + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* data, uint32_t size) override {
        // A write that would pass the end is dropped but still counted. With 100 bytes of room and
        // 90 written, a write of 20 copies nothing and makes written 110, so a size check notices
        // the excess.
        if (written + size <= output.size()) memcpy(output.data() + written, data, size);
        written += size;
    }
};

Bytes Packed(int which, int level, const char* name) {
    const Bytes& data = Corpus(which);
    LzEncoder encoder({level, true});
    return encoder.EncodeFile(data.data(), data.size(), false, false, name);
}

const Bytes& PackedCorpus(int which) {
    // The first call packs both corpora at level 3, whichever one is asked for. Callers fetch the
    // reference before timing starts, so this cost stays out of the decode figures.
    static Bytes packed[2] = {Packed(0, 3, "corpus.h"), Packed(1, 3, "programs.exe")};
    return packed[which];
}

Bytes Deflate(const Bytes& data, int level, bool gzip) {
    z_stream z{};
    // Adding 16 to the window bits of 15 selects the gzip wrapper; plain 15 gives the zlib wrapper
    // that uncompress expects.
    deflateInit2(&z, level, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. Room for the worst case lets the single Z_FINISH
    // call below complete the output.
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void BM_LzDecode(benchmark::State& state) {
    int which = static_cast<int>(state.range(0));
    const Bytes& data = Corpus(which);
    const Bytes& packed = PackedCorpus(which);
    BufferStream stream;
    stream.input = &packed;
    stream.output.resize(data.size());
    LzDecoder decoder(stream);
    decoder.Init();
    for (auto _ : state) {
        // The decoder and its setup are reused, so each pass rewinds the stream and sets the
        // expected size again to decode the whole corpus.
        stream.pos = 0;
        stream.written = 0;
        decoder.destSize = static_cast<int64_t>(data.size());
        decoder.Decode(29, false);
    }
    // Compared once after the loop, outside the timing, so it checks the output as the last pass
    // left it.
    if (stream.output != data) state.SkipWithError("decoded data differ");
    state.SetLabel(CorpusName(which));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
    int which = static_cast<int>(state.range(0));
    const Bytes& data = Corpus(which);
    static Bytes packed[2] = {Deflate(Corpus(0), 6, false), Deflate(Corpus(1), 6, false)};
    Bytes out(data.size());
    for (auto _ : state) {
        // uncompress takes the room available in n and returns the decoded length in it, so it is
        // set again for each pass.
        uLongf n = static_cast<uLongf>(out.size());
        uncompress(out.data(), &n, packed[which].data(), static_cast<uLong>(packed[which].size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data) state.SkipWithError("inflated data differ");
    state.SetLabel(CorpusName(which));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Ratio(benchmark::State& state, size_t in, size_t out) {
    // Packed size as a percentage of the original, so lower is better: 1000000 bytes packed to
    // 250000 show as 25. The speed below counts unpacked bytes.
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(out) / static_cast<double>(in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
}

void BM_LzEncode(benchmark::State& state) {
    int which = static_cast<int>(state.range(0));
    int level = static_cast<int>(state.range(1));
    const Bytes& data = Corpus(which);
    size_t size = 0;
    for (auto _ : state)
        size = Packed(which, level, which == 0 ? "corpus.h" : "programs.exe").size();
    state.SetLabel(std::string(CorpusName(which)) + " level " + std::to_string(level));
    Ratio(state, data.size(), size);
}

void BM_Gzip9(benchmark::State& state) {
    int which = static_cast<int>(state.range(0));
    const Bytes& data = Corpus(which);
    size_t size = 0;
    for (auto _ : state) size = Deflate(data, 9, true).size();
    state.SetLabel(CorpusName(which));
    Ratio(state, data.size(), size);
}

void BM_Xz6(benchmark::State& state) {
    int which = static_cast<int>(state.range(0));
    const Bytes& data = Corpus(which);
    Bytes out(data.size() + data.size() / 2 + 65536);
    size_t size = 0;
    for (auto _ : state) {
        // lzma_easy_buffer_encode starts writing at this position and moves it forward; without
        // the reset, a second pass would write after the first one's output.
        size = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(),
                                &size, out.size());
    }
    state.SetLabel(CorpusName(which));
    Ratio(state, data.size(), size);
}

}  // namespace

// One decode of a corpus, alone, for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) size_t DecodeOnce(LzDecoder* decoder, BufferStream* stream) {
    // The caller must have run Init and set destSize. The arguments match those in BM_LzDecode, so
    // the instruction count describes the same work that is timed there.
    decoder->Decode(29, false);
    return stream->written;
}

BENCHMARK(BM_LzDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Two corpora at three levels make six runs, each of a single pass.
BENCHMARK(BM_LzEncode)
    ->ArgsProduct({{0, 1}, {1, 3, 5}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Gzip9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Xz6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // Handled before benchmark::Initialize, so this mode runs none of the registered benchmarks.
    if (argc > 1 && strcmp(argv[1], "--decode-once") == 0) {
        // Only the word "include" selects the headers; any other word, or none, selects the
        // programs.
        int which = argc > 2 && strcmp(argv[2], "include") == 0 ? 0 : 1;
        const Bytes& data = Corpus(which);
        BufferStream stream;
        // Packing and decoder setup finish before DecodeOnce is entered, which keeps them out of
        // the instructions callgrind collects.
        stream.input = &PackedCorpus(which);
        stream.output.resize(data.size());
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = static_cast<int64_t>(data.size());
        size_t n = DecodeOnce(&decoder, &stream);
        printf("decoded %zu bytes of %s (packed %zu)\n", n, CorpusName(which),
               stream.input->size());
        // Exits with 0 only if both the length and the bytes match. The length test is needed as
        // well, because BufferStream drops writes past the end and output alone would not show
        // them.
        return n == data.size() && stream.output == data ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
