#include "installer_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/format.h"
#include "common/byte_order.h"
#include "common/integrity_record.h"
#include "errors.h"

namespace zubmake {

namespace {

constexpr size_t kBlock = 1 << 20;

std::string RecordTag() {
    // Unmasked at run time, so that zubmake's own file holds the tag only masked.
    volatile uint8_t mask = kRecordTagMask;
    std::string tag(kRecordTagSize, '\0');
    for (int i = 0; i < kRecordTagSize; ++i)
        tag[static_cast<size_t>(i)] = static_cast<char>(kMaskedRecordTag[i] ^ mask);
    return tag;
}

std::FILE* OpenForUpdate(const fs::path& path, bool write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"r+b" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "r+b" : "rb");
#endif
}

bool SeekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

uint64_t FileLength(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
    long long end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(file);
#endif
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

// The CRC of the first `length` bytes as the installer computes it; false when the file
// ends before them.
bool CoveredCrc(std::FILE* file, uint64_t length, const IntegrityRecord& record, uint32_t& crc) {
    if (!SeekTo(file, 0)) return false;
    std::vector<uint8_t> block(kBlock);
    uint32_t running = 0xFFFFFFFFu;
    for (uint64_t done = 0; done < length;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, length - done));
        size_t got = std::fread(block.data(), 1, want, file);
        if (got != want) return false;
        running = CoveredCrcUpdate(running, block.data(), got, done, record);
        done += got;
    }
    crc = ~running;
    return true;
}

// Where a signing tool writes in a Windows program: the optional header's CheckSum and
// the certificate table's entry among its data directories.
void SigningFields(const std::string& prefix, IntegrityRecord& record) {
    auto bytes = reinterpret_cast<const uint8_t*>(prefix.data());
    if (prefix.size() < 0x40 || prefix.compare(0, 2, "MZ") != 0) return;
    uint32_t pe = LoadLe32(bytes + 0x3C);
    if (static_cast<uint64_t>(pe) + 24 + 2 > prefix.size() ||
        std::memcmp(bytes + pe, "PE\0\0", 4) != 0)
        return;
    uint32_t optional = pe + 24;
    bool wide = LoadLe16(bytes + optional) == 0x20B;
    uint32_t directories = optional + (wide ? 112 : 96);
    uint32_t directoryCount = LoadLe32(bytes + directories - 4);
    const uint32_t kCertificateDirectory = 4;
    if (directoryCount <= kCertificateDirectory ||
        directories + 8 * (kCertificateDirectory + 1) > prefix.size())
        return;
    record.checkSumAt = optional + 64;
    record.certEntryAt = directories + 8 * kCertificateDirectory;
}

}  // namespace

size_t FindIntegrityRecord(const std::string& prefix) {
    std::string tag = RecordTag();
    size_t at = prefix.find(tag);
    if (at == std::string::npos) return at;
    if (prefix.find(tag, at + 1) != std::string::npos)
        throw ToolError("the stub holds the tag of its check record more than once");
    if (at + kIntegrityRecordSize > prefix.size() ||
        ParseIntegrityRecord(reinterpret_cast<const uint8_t*>(prefix.data()) + at).Filled())
        throw ToolError("the stub's check record is already filled in: it is an installer");
    return at;
}

void SealInstaller(const fs::path& path, const std::string& prefix) {
    size_t at = FindIntegrityRecord(prefix);
    if (at == std::string::npos) return;
    FileCloser file{OpenForUpdate(path, true)};
    if (file.file == nullptr)
        throw ToolError("cannot open " + Display(path) + ": " + std::strerror(errno));
    IntegrityRecord record;
    record.self = static_cast<uint32_t>(at);
    record.length = FileLength(file.file);
    SigningFields(prefix, record);
    uint8_t bytes[kIntegrityRecordSize];
    std::memcpy(bytes, prefix.data() + at, sizeof(bytes));
    StoreLe32(bytes + kRecordOffSelf, record.self);
    StoreLe64(bytes + kRecordOffLength, record.length);
    StoreLe32(bytes + kRecordOffCheckSum, record.checkSumAt);
    StoreLe32(bytes + kRecordOffCertEntry, record.certEntryAt);
    uint32_t crc = 0;
    bool written =
        SeekTo(file.file, at) && std::fwrite(bytes, 1, sizeof(bytes), file.file) == sizeof(bytes);
    if (written && std::fflush(file.file) == 0 &&
        CoveredCrc(file.file, record.length, record, crc)) {
        StoreLe32(bytes + kRecordOffCrc, crc);
        written = SeekTo(file.file, at + kRecordOffCrc) &&
                  std::fwrite(bytes + kRecordOffCrc, 1, 4, file.file) == 4;
    } else {
        written = false;
    }
    if (!written || std::fclose(file.file) != 0) {
        file.file = nullptr;
        throw ToolError("cannot write " + Display(path) + ": " + std::strerror(errno));
    }
    file.file = nullptr;
}

InstallerCheck CheckInstallerRecord(const fs::path& path, std::string& why) {
    FileCloser file{OpenForUpdate(path, false)};
    // The archive reader says why it cannot be read.
    if (file.file == nullptr) return InstallerCheck::NotInstaller;
    std::string head(static_cast<size_t>(kStubScanBuffer), '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file.file));
    size_t archive = head.find(std::string(reinterpret_cast<const char*>(kMarker), kMarkerSize));
    if (archive == 0) return InstallerCheck::NotInstaller;
    size_t at = head.substr(0, archive).find(RecordTag());
    if (at == std::string::npos || at + kIntegrityRecordSize > head.size())
        return InstallerCheck::NoRecord;
    IntegrityRecord record =
        ParseIntegrityRecord(reinterpret_cast<const uint8_t*>(head.data()) + at);
    if (!record.Filled()) return InstallerCheck::NoRecord;
    uint64_t length = FileLength(file.file);
    uint32_t crc = 0;
    if (record.self != at) {
        why = "its check record is damaged";
    } else if (length < record.length || !CoveredCrc(file.file, record.length, record, crc)) {
        why = "it is " + std::to_string(length) + " bytes long, shorter than the " +
              std::to_string(record.length) + " it was made with";
    } else if (crc != record.crc) {
        why = "its bytes have changed since it was made";
    } else {
        return InstallerCheck::Intact;
    }
    return InstallerCheck::Damaged;
}

}  // namespace zubmake
