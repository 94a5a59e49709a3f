// Packs the files of one job: a solid group (one stream from its first file on) or a single
// file of an archive that is not solid. Each worker keeps one packer and its encoders for
// every job it runs; a job's output depends only on the job, never on what ran before.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "archive_writer.h"
#include "packed_data.h"

namespace zubmake {

// Text files this large or larger are not given to PPM, which needs them whole in memory.
constexpr uint64_t kPpmWholeLimit = 64u << 20;

struct PackItem {
    const InputEntry* entry = nullptr;
    bool text = false;  // goes to PPM under --method best
    bool copy = false;  // repeats the file before it byte for byte
};

struct PackedFile {
    bool stored = false;  // did not shrink: kept as it is
    bool solid = false;   // continues the stream of the file before it
    uint32_t crc = 0;     // of the contents
    PackedData data;
};

class GroupPacker {
  public:
    // `read` counts the bytes read from the inputs, for the progress display.
    GroupPacker(const ArchiveSettings& settings, std::atomic<uint64_t>& read);
    ~GroupPacker();

    // Under --method best, what becomes of the texts a job starts with: packed both ways as
    // one run (the smaller kept), with PPM, or with LZ like the rest.
    enum class TextRun { BothWays, Ppm, Lz };
    // `counted`: the bytes read count for the progress display (not on a second try of
    // the same files).
    std::vector<PackedFile> Pack(const std::vector<PackItem>& items, bool counted = true,
                                 TextRun textRun = TextRun::BothWays);

  private:
    enum class Method { None, Lz, Ppm };
    // The encoders a stream goes through and the method it is in.
    struct Stream {
        LzEncoder* lz;
        PpmFilePacker* ppm;
        Method method = Method::None;
    };
    PackedFile PackOne(Stream& stream, const PackItem& item, bool first, Method method,
                       const std::vector<uint8_t>* whole);
    bool PackLz(Stream& stream, const PackItem& item, bool continues,
                const std::vector<uint8_t>* whole, PackedFile& out);
    std::vector<uint8_t> ReadWhole(const PackItem& item, uint32_t& crc);

    const ArchiveSettings& settings_;
    std::atomic<uint64_t>& read_;
    std::atomic<uint64_t> uncounted_{0};
    std::atomic<uint64_t>* counter_ = &read_;
    std::unique_ptr<LzEncoder> lz_, lzTrial_;
    std::unique_ptr<PpmFilePacker> ppm_;
};

// Whether the bytes a file starts with make it a text for PPM under --method best.
bool IsTextForPpm(const InputEntry& entry);

}  // namespace zubmake
