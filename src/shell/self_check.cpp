#include "shell/self_check.h"

#include "common/byte_order.h"
#include "common/integrity_record.h"
#include "platform/file_handle.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t Tag(int i) {
    return kMaskedRecordTag[i] ^ kRecordTagMask;
}

// The builder fills this in in the program file; the loaded program sees those bytes,
// not the zeros written here, so it is read through a volatile.
volatile const uint8_t kRecord[kIntegrityRecordSize] = {Tag(0), Tag(1), Tag(2), Tag(3),
                                                        Tag(4), Tag(5), Tag(6), Tag(7)};

constexpr int32_t kCheckBlock = 1 << 20;
// Left in the run state by a check that found the file intact; the value carries the
// comparison itself, so no single skipped test can leave it behind.
constexpr uint32_t kIntactSeal = 0x5EA1ED0Bu;
constexpr uint32_t kQuietCheckMs = 1000;

}  // namespace

SelfCheckResult CheckOwnFile(const char* path) {
    uint8_t bytes[kIntegrityRecordSize];
    for (int i = 0; i < kIntegrityRecordSize; ++i) bytes[i] = kRecord[i];
    IntegrityRecord record = ParseIntegrityRecord(bytes);
    if (!record.Filled()) return SelfCheckNone;

    FileHandle file;
    // An installer that cannot read itself says so where it reads its archive.
    if (!file.Open(path, nullptr)) return SelfCheckNone;
    if (file.CurrentLength() < static_cast<int64_t>(record.length)) return SelfCheckDamaged;
    auto* block = static_cast<uint8_t*>(Allocate(kCheckBlock));
    if (block == nullptr) StopNoMemory();
    uint32_t started = TickCount();
    bool told = false;
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t done = 0;
    while (done < record.length) {
        uint64_t left = record.length - done;
        int32_t want = left < kCheckBlock ? static_cast<int32_t>(left) : kCheckBlock;
        int32_t got = file.Read(block, want);
        if (got <= 0) break;
        crc = CoveredCrcUpdate(crc, block, static_cast<size_t>(got), done, record);
        done += static_cast<uint64_t>(got);
        if (!told && TickCount() - started >= kQuietCheckMs) {
            told = true;
            char line[kPathBuffer + 256];
            FormatTextTruncated(line, sizeof(line), GetMessageText(MsgCheckingInstaller), path);
            Display().AppendListLine(line, false);
        }
    }
    Release(block);
    file.Close();
    // The seal also holds the length read: StopUnlessSelfChecked expects the length that
    // stands in the record's bytes, so a record misread here cannot leave a good seal.
    Session().selfCheckSeal = kIntactSeal ^ (~crc ^ record.crc) ^ static_cast<uint32_t>(done) ^
                              static_cast<uint32_t>((done ^ record.length) >> 32);
    return done == record.length && ~crc == record.crc ? SelfCheckIntact : SelfCheckDamaged;
}

void StopUnlessSelfChecked() {
    // Whether the record is filled is read from its bytes again, not through the parse the
    // check used: a record that reads as empty there must be empty here too.
    uint8_t bytes[kIntegrityRecordSize];
    uint8_t filled = 0;
    for (int i = 0; i < kIntegrityRecordSize; ++i) {
        bytes[i] = kRecord[i];
        if (i >= kRecordTagSize) filled |= bytes[i];
    }
    uint32_t length = LoadLe32(bytes + kRecordOffLength);
    if (filled == 0 || Session().selfCheckSeal == (kIntactSeal ^ length)) return;
    // A file that cannot be opened (the check's reason to leave no seal) installs nothing
    // either: what reads it next says why.
    FileHandle file;
    if (!file.Open(Session().modulePath, nullptr)) return;
    file.Close();
    ReportDamagedInstaller(Session().modulePath);
    EndProcess(ExitCorrupt);
}

void ReportDamagedInstaller(const char* path) {
    char text[kPathBuffer + 256];
    FormatTextTruncated(text, sizeof(text), GetMessageText(MsgInstallerDamaged), path);
    Dialog().ShowMessage(text, GetMessageText(MsgError));
}
