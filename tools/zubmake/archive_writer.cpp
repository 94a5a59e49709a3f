#include "archive_writer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "archive/format.h"
#include "common/crc32.h"
#include "errors.h"
#include "header_builder.h"

namespace zubmake {

namespace {

constexpr size_t kCopyPiece = 65536;

FileTime Now() {
    using namespace std::chrono;
    auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return 116444736000000000ull + static_cast<uint64_t>(since1970) * 10;
}

TimeStamp LocalTime(FileTime utc) {
    TimeStamp stamp;
    stamp.FromFileTime(utc);
    return stamp;
}

}  // namespace

ArchiveWriter::ArchiveWriter(VolumeWriter& volumes, const ArchiveSettings& settings)
    : volumes_(volumes), settings_(settings) {
    archivedAt_ = settings.fixedTime ? *settings.fixedTime : LocalTime(Now());
}

EntryHeader ArchiveWriter::BaseHeader() const {
    EntryHeader header;
    header.versionNeeded = settings_.formatVersion;
    header.method = kMethodStore;
    return header;
}

void ArchiveWriter::WriteBlock(EntryHeader header, PackedSource& source, const std::string& what,
                               bool mustFitVolume) {
    const uint64_t total = source.packedSize();
    header.forceLargeSizes = total >= kLargeSizeFrom || header.unpackedSize >= kLargeSizeFrom;
    header.packedSize = total;
    // Every part's header has the same size: only its values change.
    const uint64_t headerSize = volumes_.StoredHeaderSize(BuildEntryHeader(header).size());
    const uint64_t needed = headerSize + (total > 0 ? 1 : 0);
    if (mustFitVolume && volumes_.splitting() && headerSize + total > volumes_.Room())
        throw UsageError(what + " does not fit in the first volume: use a larger --volume-size");
    const uint16_t baseFlags = header.flags;
    bool first = true;
    std::vector<uint8_t> buffer(kCopyPiece);
    for (;;) {
        if (volumes_.Room() < needed) {
            if (volumes_.VolumeEmpty())
                throw UsageError("--volume-size is too small for " + what +
                                 ": a volume needs room for at least " + std::to_string(needed) +
                                 " more bytes");
            volumes_.NextVolume();
            continue;
        }
        uint64_t left = source.packedLeft();
        uint64_t part = std::min(left, volumes_.Room() - headerSize);
        bool more = part < left;
        header.flags = baseFlags;
        if (!first) header.flags |= SplitBefore;
        if (more) header.flags |= SplitAfter;
        header.packedSize = part;
        HeaderSlot slot = volumes_.WriteHeader(BuildEntryHeader(header));
        uint32_t packedCrc = 0xFFFFFFFFu;
        for (uint64_t done = 0; done < part;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(part - done, buffer.size()));
            source.Read(buffer.data(), n);
            packedCrc = Crc32Update(packedCrc, buffer.data(), n);
            volumes_.WriteData(buffer.data(), n);
            done += n;
        }
        if (!more) source.Finish();
        // A part that goes on in the next volume carries the CRC of its own packed bytes;
        // the last one the CRC of the whole data.
        header.dataCrc = more ? ~packedCrc : source.dataCrc();
        volumes_.RewriteHeader(slot, BuildEntryHeader(header));
        if (!more) return;
        first = false;
        volumes_.NextVolume();
    }
}

void ArchiveWriter::WriteComment() {
    if (settings_.comment.empty()) return;
    EntryHeader header = BaseHeader();
    header.blockType = SubBlock;
    header.hostSystem = ThisHostSystem();
    header.dosTime = DosTimeOf(archivedAt_);
    header.name.bytes.assign(kSubblockComment, kSubblockComment + 3);
    header.attributes = settings_.commentUtf16 ? kCommentUtf16 : 0;
    header.unpackedSize = settings_.comment.size();
    // The installer reads its script before it asks for a password, unless the headers
    // are encrypted too: only then may the script be.
    const Secret* password = settings_.encryptHeaders ? settings_.password : nullptr;
    std::array<uint8_t, 8> salt;
    if (password != nullptr) {
        salt = NewSalt();
        header.salt = salt;
        header.flags |= EncryptedFile;
    }
    PackedSource source(MemoryReader(settings_.comment), settings_.comment.size(), "the script",
                        password, password ? &salt : nullptr,
                        settings_.formatVersion >= kVersion36);
    WriteBlock(header, source, "the script", true);
}

void ArchiveWriter::WriteSubblock(const ExtraSubblock& extra, uint8_t hostSystem,
                                  uint32_t dosTime) {
    EntryHeader header = BaseHeader();
    header.blockType = SubBlock;
    header.hostSystem = hostSystem;
    header.dosTime = dosTime;
    header.name.bytes.assign(extra.kind.begin(), extra.kind.end());
    for (char16_t c : extra.streamName) {
        header.subblockData.push_back(static_cast<uint8_t>(c));
        header.subblockData.push_back(static_cast<uint8_t>(c >> 8));
    }
    HostInfo info;
    std::string error;
    if (!LookUpHost(extra.content, info, error))
        throw ToolError("cannot read " + Display(extra.content) + ": " + error);
    if (info.kind != HostKind::File) throw ToolError(Display(extra.content) + " is not a file");
    if (info.size >= kLargeSizeFrom)
        throw ToolError(Display(extra.content) + ": subblock data must stay below 4 GiB");
    header.unpackedSize = info.size;
    const Secret* password = settings_.password;
    std::array<uint8_t, 8> salt;
    if (password != nullptr) {
        salt = NewSalt();
        header.salt = salt;
        header.flags |= EncryptedFile;
    }
    InputFile file(extra.content);
    std::string what = "the " + extra.kind + " data " + Display(extra.content);
    PackedSource source([&file](uint8_t* data, size_t n) { return file.Read(data, n); }, info.size,
                        what, password, password ? &salt : nullptr,
                        settings_.formatVersion >= kVersion36, settings_.progress);
    WriteBlock(header, source, what, false);
}

// A solid stream keeps one method from file to file. Going on from an LZ file to a PPM one
// (or back) would need the LZ window to take in the PPM file's bytes and the LZ file to end
// with the bits that announce new tables: instead a file packed with another method than
// the one before it starts a new stream (its header loses the solid flag) and both sides
// start afresh there. An encoder whose output was not kept (the loser of a trial under
// --method best) has moved away from the decoder, and this rule also guarantees it is only
// used again at the start of a new stream.
std::vector<uint8_t> ArchiveWriter::PackFileData(const std::vector<uint8_t>& data, bool& solid,
                                                 const std::string& what) {
    const bool streamGoesOn = solid;
    const bool moreFollow = settings_.solid;
    auto packLz = [&] {
        if (!lz_)
            lz_ = std::make_unique<LzEncoder>(
                LzEncoderOptions{settings_.method - kMethodStore, true});
        bool continues = streamGoesOn && streamMethod_ == StreamMethod::Lz;
        return std::make_pair(
            lz_->EncodeFile(data.data(), data.size(), continues, moreFollow, what.c_str()),
            continues);
    };
    auto packPpm = [&](std::vector<uint8_t>& out) {
        if (!ppm_) ppm_ = std::make_unique<PpmFilePacker>(settings_.ppm);
        bool continues = streamGoesOn && streamMethod_ == StreamMethod::Ppm;
        out.clear();
        if (!ppm_->PackFile(data.data(), data.size(), continues, &out))
            return std::optional<bool>{};
        return std::optional<bool>{continues};
    };

    bool tryPpm = settings_.packing == PackChoice::Ppm || (settings_.packing == PackChoice::Best &&
                                                           LooksLikeText(data.data(), data.size()));
    std::vector<uint8_t> ppmPacked;
    std::optional<bool> ppmSolid;
    if (tryPpm) ppmSolid = packPpm(ppmPacked);
    if (ppmSolid && settings_.packing == PackChoice::Ppm) {
        streamMethod_ = StreamMethod::Ppm;
        solid = *ppmSolid;
        return ppmPacked;
    }
    auto [lzPacked, lzSolid] = packLz();
    if (ppmSolid && ppmPacked.size() < lzPacked.size()) {
        streamMethod_ = StreamMethod::Ppm;
        solid = *ppmSolid;
        return ppmPacked;
    }
    streamMethod_ = StreamMethod::Lz;
    solid = lzSolid;
    return std::move(lzPacked);
}

void ArchiveWriter::WriteEntry(const InputEntry& entry) {
    EntryHeader header = BaseHeader();
    header.hostSystem = entry.info.hostSystem;
    header.attributes = entry.info.attributes;
    header.name = MakeNameField(entry.name, settings_.nameForm);

    EntryTimes times;
    if (settings_.fixedTime) {
        times.modified = *settings_.fixedTime;
    } else {
        times.modified = LocalTime(entry.info.modified);
        if (settings_.storeCreated && entry.info.hasCreated)
            times.created = LocalTime(entry.info.created);
        if (settings_.storeAccessed && entry.info.hasAccessed)
            times.accessed = LocalTime(entry.info.accessed);
    }
    if (settings_.storeArchived) times.archived = archivedAt_;
    header.dosTime = DosTimeOf(times.modified);
    header.extendedTimes = EncodeExtendedTimes(times);

    const std::string what = Display(entry.source);
    if (entry.info.kind == HostKind::Directory) {
        header.flags |= DirectoryEntry;
        PackedSource none([](uint8_t*, size_t) { return size_t{0}; }, 0, what, nullptr, nullptr,
                          false);
        WriteBlock(header, none, what, false);
    } else {
        if (settings_.solid && fileWritten_) header.flags |= SolidFile;
        header.unpackedSize = entry.info.size;
        std::array<uint8_t, 8> salt;
        if (settings_.password != nullptr) {
            salt = NewSalt();
            header.salt = salt;
            header.flags |= EncryptedFile;
        }
        InputFile file(entry.source);
        if (settings_.method != kMethodStore) {
            // The whole file is packed first: the header needs the packed size.
            std::vector<uint8_t> data(static_cast<size_t>(entry.info.size));
            size_t got = 0;
            while (got < data.size()) {
                size_t n = file.Read(data.data() + got, data.size() - got);
                if (n == 0) break;
                got += n;
            }
            uint8_t extra;
            if (got != data.size() || file.Read(&extra, 1) != 0)
                throw ToolError(what + " changed size while it was being archived");
            bool solid = (header.flags & SolidFile) != 0;
            std::vector<uint8_t> packed = PackFileData(data, solid, what);
            if (!solid) header.flags &= static_cast<uint16_t>(~SolidFile);
            header.method = settings_.method;
            if (settings_.progress) settings_.progress(data.size());
            PackedSource source(MemoryReader(packed), packed.size(), what, settings_.password,
                                settings_.password ? &salt : nullptr,
                                settings_.formatVersion >= kVersion36);
            source.SetContentCrc(Crc32(data.data(), data.size()));
            WriteBlock(header, source, what, false);
        } else {
            PackedSource source([&file](uint8_t* data, size_t n) { return file.Read(data, n); },
                                entry.info.size, what, settings_.password,
                                settings_.password ? &salt : nullptr,
                                settings_.formatVersion >= kVersion36, settings_.progress);
            WriteBlock(header, source, what, false);
        }
        fileWritten_ = true;
    }
    for (const auto& extra : settings_.subblocks)
        if (extra.entry == entry.name) WriteSubblock(extra, header.hostSystem, header.dosTime);
}

}  // namespace zubmake
