#include "group_packer.h"

#include <algorithm>

#include "archive/format.h"
#include "common/crc32.h"
#include "errors.h"
#include "host_files.h"

namespace zubmake {

namespace {

// Files are read in pieces of this size.
constexpr size_t kReadPiece = 1u << 20;
// A packed file may exceed its contents by this much before it is stored instead: a few
// bytes of tables and block ends on data that does not shrink.
constexpr uint64_t kStoreSlack = 16;

// Whether packed data of `packed` bytes for contents of `size` is worse than storing them. A
// file that goes on with a stream is also kept in it for the files after it, which find
// their copies of it there (a stored file never enters the decoder's window): it may cost
// up to 1/256 more than its size, about what literals cost where nothing repeats.
bool StoreInstead(uint64_t packed, uint64_t size, bool continues) {
    return packed > size + kStoreSlack + (continues ? size / 256 : 0);
}
// How much of a file's start decides whether it is text.
constexpr size_t kTextProbe = 16384;

// Reads a file's contents, exactly as many bytes as it had when it was scanned.
class SourceReader {
  public:
    SourceReader(const InputEntry& entry, std::atomic<uint64_t>& read)
        : entry_(entry), file_(entry.source), read_(read) {}

    // Up to n bytes; fewer only at the end of the contents.
    size_t Read(uint8_t* data, size_t n) {
        uint64_t left = entry_.info.size - done_;
        size_t want = static_cast<size_t>(std::min<uint64_t>(n, left));
        size_t got = 0;
        while (got < want) {
            size_t piece = file_.Read(data + got, want - got);
            if (piece == 0) Changed();
            got += piece;
        }
        done_ += got;
        crc_ = Crc32Update(crc_, data, got);
        read_ += got;
        if (done_ == entry_.info.size) {
            uint8_t extra;
            if (!checkedEnd_ && file_.Read(&extra, 1) != 0) Changed();
            checkedEnd_ = true;
        }
        return got;
    }
    uint32_t crc() const { return ~crc_; }

  private:
    [[noreturn]] void Changed() {
        throw ToolError(Display(entry_.source) + " changed size while it was being archived");
    }

    const InputEntry& entry_;
    InputFile file_;
    std::atomic<uint64_t>& read_;
    uint64_t done_ = 0;
    uint32_t crc_ = 0xFFFFFFFFu;
    bool checkedEnd_ = false;
};

}  // namespace

bool IsTextForPpm(const InputEntry& entry) {
    if (entry.info.size == 0 || entry.info.size >= kPpmWholeLimit) return false;
    InputFile file(entry.source);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(entry.info.size, kTextProbe)));
    size_t got = 0;
    while (got < head.size()) {
        size_t n = file.Read(head.data() + got, head.size() - got);
        if (n == 0) break;
        got += n;
    }
    return LooksLikeText(head.data(), got);
}

GroupPacker::GroupPacker(const ArchiveSettings& settings, std::atomic<uint64_t>& read)
    : settings_(settings), read_(read) {}

GroupPacker::~GroupPacker() = default;

std::vector<uint8_t> GroupPacker::ReadWhole(const PackItem& item, uint32_t& crc) {
    SourceReader reader(*item.entry, *counter_);
    std::vector<uint8_t> data(static_cast<size_t>(item.entry->info.size));
    for (size_t at = 0; at < data.size();)
        at += reader.Read(data.data() + at, std::min(kReadPiece, data.size() - at));
    if (data.empty()) reader.Read(nullptr, 0);
    crc = reader.crc();
    return data;
}

bool GroupPacker::PackLz(Stream& stream, const PackItem& item, bool continues,
                         const std::vector<uint8_t>* whole, PackedFile& out) {
    const uint64_t size = item.entry->info.size;
    const std::string name = Display(item.entry->source);
    const bool moreFollow = settings_.solid;
    std::vector<uint8_t> packed;
    if (whole != nullptr) {
        packed = stream.lz->EncodeFile(whole->data(), whole->size(), continues, moreFollow,
                                       name.c_str());
        out.data.Append(packed);
    } else {
        // Large files go through in pieces; the first look decides the filter.
        SourceReader reader(*item.entry, *counter_);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kFilterLook)));
        size_t head = 0;
        while (head < buffer.size())
            head += reader.Read(buffer.data() + head, buffer.size() - head);
        if (size == 0) reader.Read(nullptr, 0);
        stream.lz->BeginFile(continues, name.c_str(), buffer.data(), head, size);
        stream.lz->Feed(buffer.data(), head);
        buffer.resize(kReadPiece);
        for (uint64_t done = head; done < size;) {
            size_t n = reader.Read(buffer.data(), buffer.size());
            stream.lz->Feed(buffer.data(), n);
            done += n;
            stream.lz->TakeOutput(packed);
            out.data.Append(packed);
        }
        stream.lz->EndFile(moreFollow, packed);
        out.data.Append(packed);
        out.crc = reader.crc();
    }
    if (StoreInstead(out.data.size(), size, continues)) {
        out.data.Clear();
        out.stored = true;
        if (!stream.lz->UndoFile() && stream.method == Method::Lz) stream.method = Method::None;
        return true;
    }
    out.solid = continues;
    stream.method = Method::Lz;
    return true;
}

// A solid stream keeps one method from file to file. Going on from an LZ file to a PPM one
// (or back) would need the LZ window to take in the PPM file's bytes and the LZ file to end
// with the bits that announce new tables: instead a file packed with another method than
// the one before it starts a new stream (its header loses the solid flag) and both sides
// start afresh there.
PackedFile GroupPacker::PackOne(Stream& stream, const PackItem& item, bool first, Method method,
                                const std::vector<uint8_t>* whole) {
    PackedFile out;
    const uint64_t size = item.entry->info.size;
    const bool goesOn = !first && settings_.solid;
    if (method == Method::Ppm && whole != nullptr) {
        bool continues = goesOn && stream.method == Method::Ppm;
        std::vector<uint8_t> packed;
        if (stream.ppm->PackFile(whole->data(), whole->size(), continues, &packed)) {
            if (StoreInstead(packed.size(), size, continues)) {
                stream.ppm->UndoFile();
                if (!continues && stream.method == Method::Ppm) stream.method = Method::None;
                out.stored = true;
                return out;
            }
            out.data.Append(packed);
            out.solid = continues;
            stream.method = Method::Ppm;
            return out;
        }
        // PPM cannot code it: LZ does.
    }
    PackLz(stream, item, goesOn && stream.method == Method::Lz, whole, out);
    return out;
}

std::vector<PackedFile> GroupPacker::Pack(const std::vector<PackItem>& items, bool counted,
                                          TextRun textRun) {
    counter_ = counted ? &read_ : &uncounted_;
    if (!lz_)
        lz_ = std::make_unique<LzEncoder>(LzEncoderOptions{settings_.method - kMethodStore, true});
    if (!ppm_ && settings_.packing != PackChoice::Lz)
        ppm_ = std::make_unique<PpmFilePacker>(settings_.ppm);
    std::vector<PackedFile> out;
    Stream stream{lz_.get(), ppm_.get()};
    size_t i = 0;
    const PackChoice choice = settings_.packing;
    if (choice == PackChoice::Best) {
        // The texts at the start of the job go as textRun says: to PPM (LZ where PPM
        // cannot), to LZ with the rest, or both ways as one run, with PPM and with LZ as
        // --method normal packs them, keeping the smaller run; the rest goes on with the LZ
        // stream of the run kept. Both ways, a group never comes out larger than normal
        // makes it but where the rest gains less from the texts before it than from the
        // deeper search it gets after PPM.
        size_t texts = 0;
        while (texts < items.size() && items[texts].text && (texts == 0 || settings_.solid))
            texts++;
        if (texts > 0 && textRun == TextRun::Ppm) {
            for (size_t k = 0; k < texts; k++) {
                uint32_t crc = 0;
                std::vector<uint8_t> whole = ReadWhole(items[k], crc);
                out.push_back(PackOne(stream, items[k], k == 0, Method::Ppm, &whole));
                out.back().crc = crc;
            }
            i = texts;
        } else if (texts > 0 && textRun == TextRun::BothWays) {
            if (!lzTrial_)
                lzTrial_ = std::make_unique<LzEncoder>(
                    LzEncoderOptions{kMethodNormal - kMethodStore, true});
            Stream trial{lzTrial_.get(), ppm_.get()};
            std::vector<PackedFile> byPpm, byLz;
            uint64_t ppmSize = 0, lzSize = 0;
            for (size_t k = 0; k < texts; k++) {
                uint32_t crc = 0;
                std::vector<uint8_t> whole = ReadWhole(items[k], crc);
                byPpm.push_back(PackOne(stream, items[k], k == 0, Method::Ppm, &whole));
                byLz.push_back(PackOne(trial, items[k], k == 0, Method::Lz, &whole));
                for (auto* list : {&byPpm, &byLz}) list->back().crc = crc;
                ppmSize += byPpm.back().stored ? whole.size() : byPpm.back().data.size();
                lzSize += byLz.back().stored ? whole.size() : byLz.back().data.size();
            }
            if (lzSize < ppmSize) {
                out = std::move(byLz);
                stream = trial;
            } else {
                out = std::move(byPpm);
            }
            i = texts;
        }
    }
    for (; i < items.size(); i++) {
        const PackItem& item = items[i];
        bool ppm = choice == PackChoice::Ppm && item.entry->info.size < kPpmWholeLimit;
        // Small files are read whole: one read instead of pieces, same bytes out.
        bool readWhole = ppm || item.entry->info.size <= kFilterLook;
        uint32_t crc = 0;
        std::vector<uint8_t> whole;
        if (readWhole) whole = ReadWhole(item, crc);
        out.push_back(PackOne(stream, item, i == 0, ppm ? Method::Ppm : Method::Lz,
                              readWhole ? &whole : nullptr));
        if (readWhole) out.back().crc = crc;
    }
    return out;
}

}  // namespace zubmake
