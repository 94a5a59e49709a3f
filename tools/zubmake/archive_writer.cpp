#include "archive_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "archive/format.h"
#include "common/crc32.h"
#include "errors.h"
#include "group_packer.h"
#include "header_builder.h"
#include "job_runner.h"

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
    std::vector<uint8_t>& buffer = copyBuffer_;
    if (buffer.size() < kCopyPiece) buffer.resize(kCopyPiece);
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
            if (more) packedCrc = Crc32Update(packedCrc, buffer.data(), n);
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
                        KeepsHashInput(settings_.formatVersion));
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
                        KeepsHashInput(settings_.formatVersion), settings_.progress);
    WriteBlock(header, source, what, false);
}

void ArchiveWriter::WriteEntry(const InputEntry& entry, PackedFile* packed) {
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
        header.unpackedSize = entry.info.size;
        std::array<uint8_t, 8> salt;
        if (settings_.password != nullptr) {
            salt = NewSalt();
            header.salt = salt;
            header.flags |= EncryptedFile;
        }
        const bool keepInput = KeepsHashInput(settings_.formatVersion);
        const Secret* password = settings_.password;
        if (packed != nullptr && !packed->stored) {
            if (packed->solid) header.flags |= SolidFile;
            header.method = settings_.method;
            PackedSource source(packed->data.Reader(), packed->data.size(), what, password,
                                password ? &salt : nullptr, keepInput);
            source.SetContentCrc(packed->crc);
            WriteBlock(header, source, what, false);
            packed->data.Clear();
        } else {
            // Stored: read once more as it is written. Packed archives counted its bytes
            // for the progress display while they tried to pack it.
            InputFile file(entry.source);
            PackedSource source([&file](uint8_t* data, size_t n) { return file.Read(data, n); },
                                entry.info.size, what, password, password ? &salt : nullptr,
                                keepInput, packed == nullptr ? settings_.progress : nullptr);
            WriteBlock(header, source, what, false);
        }
    }
    for (const auto& extra : settings_.subblocks)
        if (extra.entry == entry.name) WriteSubblock(extra, header.hostSystem, header.dosTime);
}

}  // namespace zubmake

namespace zubmake {

namespace {

// The name's extension, for grouping similar files: ASCII letters folded.
std::u16string Extension(const std::u16string& name) {
    size_t slash = name.find_last_of(u'\\');
    size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return u"";
    std::u16string ext = name.substr(dot + 1);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

}  // namespace

void ArchiveWriter::WriteEntries(const std::vector<InputEntry>& entries) {
    if (settings_.method == kMethodStore) {
        for (const auto& entry : entries) WriteEntry(entry);
        return;
    }
    std::vector<const InputEntry*> folders;
    std::vector<PackItem> files;
    const bool probe = settings_.solid || settings_.packing == PackChoice::Best;
    for (const auto& entry : entries) {
        if (entry.info.kind == HostKind::Directory)
            folders.push_back(&entry);
        else
            files.push_back({&entry, probe && IsTextForPpm(entry)});
    }
    // The order of entries in the archive; folders keep theirs among files that are not
    // solid.
    std::vector<const InputEntry*> order;
    if (settings_.solid) {
        std::vector<std::u16string> extensions;
        for (const auto& item : files) extensions.push_back(Extension(item.entry->name));
        std::vector<size_t> rank(files.size());
        for (size_t i = 0; i < rank.size(); i++) rank[i] = i;
        std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
            if (files[a].text != files[b].text) return files[a].text;
            if (extensions[a] != extensions[b]) return extensions[a] < extensions[b];
            return files[a].entry->name < files[b].entry->name;
        });
        std::vector<PackItem> sorted;
        for (size_t i : rank) sorted.push_back(files[i]);
        files = std::move(sorted);
        order = folders;
        for (const auto& item : files) order.push_back(item.entry);
    } else {
        for (const auto& entry : entries) order.push_back(&entry);
    }

    // Jobs: each file alone, or solid groups of consecutive files.
    std::vector<std::vector<PackItem>> jobs;
    uint64_t groupInput = 0;
    for (const auto& item : files) {
        bool startGroup = jobs.empty() || !settings_.solid ||
                          (settings_.solidGroup != 0 && groupInput >= settings_.solidGroup);
        if (startGroup) {
            jobs.emplace_back();
            groupInput = 0;
        }
        jobs.back().push_back(item);
        groupInput += item.entry->info.size;
    }
    std::map<const InputEntry*, std::pair<size_t, size_t>> where;  // job, place in it
    for (size_t j = 0; j < jobs.size(); j++)
        for (size_t k = 0; k < jobs[j].size(); k++) where[jobs[j][k].entry] = {j, k};

    const unsigned threads = std::max(1u, settings_.threads);
    std::atomic<uint64_t> read{0};
    uint64_t shown = 0;
    auto showProgress = [&] {
        uint64_t now = read.load();
        if (now > shown && settings_.progress) settings_.progress(now - shown);
        shown = now;
    };
    std::vector<std::unique_ptr<GroupPacker>> packers(threads);
    std::vector<std::vector<PackedFile>> results(jobs.size());
    JobRunner runner(jobs.size(), threads, threads, [&](size_t job, unsigned worker) {
        if (!packers[worker]) packers[worker] = std::make_unique<GroupPacker>(settings_, read);
        results[job] = packers[worker]->Pack(jobs[job]);
    });
    size_t waited = 0;
    for (const InputEntry* entry : order) {
        auto found = where.find(entry);
        if (found == where.end()) {
            WriteEntry(*entry);
            continue;
        }
        auto [job, place] = found->second;
        for (; waited <= job; waited++) runner.Wait(waited, showProgress);
        showProgress();
        WriteEntry(*entry, &results[job][place]);
        if (place + 1 == jobs[job].size()) results[job].clear();
    }
}

}  // namespace zubmake
