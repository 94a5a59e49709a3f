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
#include "identical_files.h"
#include "job_runner.h"

namespace zubmake {

namespace {

// Least size of the copy buffer. With a buffer of exactly this size, 150000 bytes are copied as
// 65536, 65536 and 18928.
constexpr size_t kCopyPiece = 65536;

FileTime Now() {
    using namespace std::chrono;
    auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Microseconds times ten are units of 100 ns; the constant shifts the origin from 1970 to the
    // one FileTime counts from.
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
    // Read once, so all entries carry the same archiving time however long the run takes. A fixed
    // time replaces the clock altogether.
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
    // Decided from the whole size, not from each part's. A small last part of a huge file thus
    // keeps the large fields, and its header stays as long as headerSize says.
    header.forceLargeSizes = total >= kLargeSizeFrom || header.unpackedSize >= kLargeSizeFrom;
    header.packedSize = total;
    // Every part's header has the same size: only its values change.
    const uint64_t headerSize = volumes_.StoredHeaderSize(BuildEntryHeader(header).size());
    // A block with data needs room for at least one byte after its header, so no part is written
    // empty. With a 60-byte header, 60 bytes of room suffice for a folder but send a file on to
    // the next volume.
    const uint64_t needed = headerSize + (total > 0 ? 1 : 0);
    // Checked before anything is written. Without splitting there is no limit to check.
    if (mustFitVolume && volumes_.splitting() && headerSize + total > volumes_.Room())
        throw UsageError(what + " does not fit in the first volume: use a larger --volume-size");
    // The split flags are worked out anew for each part from these, or a SplitAfter from an
    // earlier part would stick to the last one.
    const uint16_t baseFlags = header.flags;
    bool first = true;
    std::vector<uint8_t>& buffer = copyBuffer_;
    if (buffer.size() < kCopyPiece) buffer.resize(kCopyPiece);
    for (;;) {
        if (volumes_.Room() < needed) {
            // If even an empty volume lacks the room, another one would not help, and the loop
            // would open volumes forever.
            if (volumes_.VolumeEmpty())
                throw UsageError("--volume-size is too small for " + what +
                                 ": a volume needs room for at least " + std::to_string(needed) +
                                 " more bytes");
            volumes_.NextVolume();
            continue;
        }
        uint64_t left = source.packedLeft();
        // Takes what fits. If every volume offers 450 bytes and the header takes 50, then 1000
        // packed bytes become parts of 400, 400 and 200: the first has SplitAfter, the second both
        // flags, the last SplitBefore.
        uint64_t part = std::min(left, volumes_.Room() - headerSize);
        bool more = part < left;
        header.flags = baseFlags;
        if (!first) header.flags |= SplitBefore;
        if (more) header.flags |= SplitAfter;
        header.packedSize = part;
        // The CRC is known only after the data has been read, so this header just holds the place
        // until RewriteHeader fills it in below.
        HeaderSlot slot = volumes_.WriteHeader(BuildEntryHeader(header));
        uint32_t packedCrc = 0xFFFFFFFFu;
        for (uint64_t done = 0; done < part;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(part - done, buffer.size()));
            source.Read(buffer.data(), n);
            if (more) packedCrc = Crc32Update(packedCrc, buffer.data(), n);
            volumes_.WriteData(buffer.data(), n);
            done += n;
        }
        // Comes before dataCrc() is asked for, and also runs for a block without data, where the
        // copy loop does nothing.
        if (!more) source.Finish();
        // A part that goes on in the next volume carries the CRC of its own packed bytes;
        // the last one the CRC of the whole data.
        header.dataCrc = more ? ~packedCrc : source.dataCrc();
        // The slot belongs to the volume being written, so this must happen before NextVolume. The
        // new header has to be as long as the first, which holds because only values differ.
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
    // A dot before the last backslash belongs to a folder: "a.b\readme" has no extension, while
    // "docs\A.TXT" gives "txt".
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return u"";
    std::u16string ext = name.substr(dot + 1);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

// The files by kind (texts first, then the rest), then by extension and name, each copy
// still right after the file it repeats.
std::vector<PackItem> ByKind(const std::vector<PackItem>& files) {
    // Runs of a file and its copies, each ordered by its first file.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].copy && !runs.empty())
            runs.back().second++;
        else
            runs.push_back({i, i + 1});
    }
    std::vector<std::u16string> extensions;
    for (const auto& run : runs) extensions.push_back(Extension(files[run.first].entry->name));
    std::vector<size_t> rank(runs.size());
    for (size_t i = 0; i < rank.size(); i++) rank[i] = i;
    std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
        const PackItem &x = files[runs[a].first], &y = files[runs[b].first];
        if (x.text != y.text) return x.text;
        if (extensions[a] != extensions[b]) return extensions[a] < extensions[b];
        return x.entry->name < y.entry->name;
    });
    std::vector<PackItem> sorted;
    for (size_t r : rank)
        for (size_t i = runs[r].first; i < runs[r].second; i++) sorted.push_back(files[i]);
    return sorted;
}

}  // namespace

void ArchiveWriter::WriteEntries(const std::vector<InputEntry>& entries) {
    if (settings_.method == kMethodStore) {
        for (const auto& entry : entries) WriteEntry(entry);
        return;
    }
    std::vector<const InputEntry*> folders;
    std::vector<PackItem> files;
    const PackChoice choice = settings_.packing;
    const bool probe = choice == PackChoice::Best || (settings_.solid && choice == PackChoice::Ppm);
    for (const auto& entry : entries) {
        if (entry.info.kind == HostKind::Directory)
            folders.push_back(&entry);
        else
            files.push_back({&entry, probe && IsTextForPpm(entry)});
    }
    if (settings_.solid) {
        // A solid archive holds its folders first, then its files by name, so that the
        // files of a folder, which are most alike, are near in the stream; each copy goes
        // right after the first file of its contents, where the stream holds all of it (or
        // as much as the window keeps) to match.
        std::stable_sort(files.begin(), files.end(), [](const PackItem& a, const PackItem& b) {
            return a.entry->name < b.entry->name;
        });
        std::vector<const InputEntry*> list;
        for (const auto& item : files) list.push_back(item.entry);
        std::vector<size_t> first = FindIdenticalFiles(list);
        std::vector<std::vector<size_t>> copiesOf(files.size());
        for (size_t i = 0; i < files.size(); i++)
            if (first[i] != i) copiesOf[first[i]].push_back(i);
        std::vector<PackItem> placed;
        for (size_t i = 0; i < files.size(); i++) {
            if (first[i] != i) continue;
            placed.push_back(files[i]);
            for (size_t k : copiesOf[i]) {
                placed.push_back(files[k]);
                placed.back().copy = true;
            }
        }
        files = std::move(placed);
        // PPM keeps its stream only from text to text: its texts come first.
        if (choice == PackChoice::Ppm) files = ByKind(files);
    } else {
        // Copies are packed again here; they are counted, to say how much they take.
        std::vector<const InputEntry*> list;
        for (const auto& item : files) list.push_back(item.entry);
        std::vector<size_t> first = FindIdenticalFiles(list);
        for (size_t i = 0; i < files.size(); i++) files[i].copy = first[i] != i;
    }

    // Jobs: each file alone, or solid groups of consecutive files. A copy stays in the
    // group of the file it repeats.
    std::vector<std::vector<PackItem>> jobs;
    uint64_t groupInput = 0;
    for (const auto& item : files) {
        bool startGroup =
            jobs.empty() || !settings_.solid ||
            (settings_.solidGroup != 0 && groupInput >= settings_.solidGroup && !item.copy);
        if (startGroup) {
            jobs.emplace_back();
            groupInput = 0;
        }
        jobs.back().push_back(item);
        groupInput += item.entry->info.size;
    }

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
    // Best packs a solid group twice: by name all with LZ, and with its texts first, by
    // extension, where PPM codes them as one run and LZ the rest. The smaller of the two is
    // kept (on a tie, the one by name). The two are jobs of their own, for the workers.
    const size_t ways = settings_.solid && choice == PackChoice::Best ? 2 : 1;
    std::vector<std::vector<PackItem>> byKind(ways == 2 ? jobs.size() : 0);
    std::vector<std::vector<PackedFile>> byKindResults(byKind.size());
    JobRunner runner(jobs.size() * ways, threads, threads, [&](size_t run, unsigned worker) {
        if (!packers[worker]) packers[worker] = std::make_unique<GroupPacker>(settings_, read);
        GroupPacker& packer = *packers[worker];
        const size_t job = run / ways;
        if (ways == 1) {
            results[job] = packer.Pack(jobs[job]);
        } else if (run % 2 == 0) {
            results[job] = packer.Pack(jobs[job], true, GroupPacker::TextRun::Lz);
        } else {
            byKind[job] = ByKind(jobs[job]);
            byKindResults[job] = packer.Pack(byKind[job], false, GroupPacker::TextRun::Ppm);
        }
    });
    auto wait = [&](size_t job) {
        for (size_t way = 0; way < ways; way++) runner.Wait(job * ways + way, showProgress);
        showProgress();
        if (ways == 1) return;
        auto size = [](const std::vector<PackItem>& items, const std::vector<PackedFile>& packed) {
            uint64_t total = 0;
            for (size_t i = 0; i < packed.size(); i++)
                total += packed[i].stored ? items[i].entry->info.size : packed[i].data.size();
            return total;
        };
        if (size(byKind[job], byKindResults[job]) < size(jobs[job], results[job])) {
            jobs[job] = std::move(byKind[job]);
            results[job] = std::move(byKindResults[job]);
        }
        byKind[job].clear();
        byKindResults[job].clear();
    };
    auto write = [&](const PackItem& item, PackedFile& packed) {
        uint64_t size = packed.stored ? item.entry->info.size : packed.data.size();
        packed_.bytes += size;
        if (item.copy) {
            packed_.copies++;
            packed_.copyPacked += size;
        }
        WriteEntry(*item.entry, &packed);
    };
    if (settings_.solid) {
        for (const InputEntry* folder : folders) WriteEntry(*folder);
        for (size_t job = 0; job < jobs.size(); job++) {
            wait(job);
            for (size_t k = 0; k < jobs[job].size(); k++) write(jobs[job][k], results[job][k]);
            results[job].clear();
        }
        return;
    }
    // Not solid: the scanned order, folders among the files.
    size_t job = 0;
    for (const auto& entry : entries) {
        if (entry.info.kind == HostKind::Directory) {
            WriteEntry(entry);
            continue;
        }
        wait(job);
        write(jobs[job][0], results[job][0]);
        results[job].clear();
        job++;
    }
}

}  // namespace zubmake
