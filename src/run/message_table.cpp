#include "run/message_table.h"

#include "common/crc32.h"
#include "platform/file_handle.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {

constexpr int32_t kSearchBlock = 8192;
constexpr int32_t kBlockOverlap = 16;
constexpr int kSearchBlocks = 64;
constexpr size_t kMaxTable = 65536;
constexpr char kFormFeed = 0x0C;

// The table marker and the archive's signature are kept masked, so that the program's own
// copy of them is never taken for the real thing when it searches its file.
constexpr uint8_t kMask = 0x5A;
constexpr uint8_t kMaskedTableMarker[13] = {
    '*' ^ kMask, '*' ^ kMask, '*' ^ kMask, 'm' ^ kMask, 'e' ^ kMask, 's' ^ kMask, 's' ^ kMask,
    'a' ^ kMask, 'g' ^ kMask, 'e' ^ kMask, 's' ^ kMask, '*' ^ kMask, '*' ^ kMask};
constexpr uint8_t kMaskedSignature[6] = {'Z' ^ kMask, 'u' ^ kMask,  'b' ^ kMask,
                                         '!' ^ kMask, 0x1A ^ kMask, 0x07 ^ kMask};

template <size_t N>
bool MatchesMasked(const uint8_t* at, const uint8_t (&masked)[N]) {
    volatile uint8_t mask = kMask;
    for (size_t i = 0; i < N; ++i)
        if (at[i] != (masked[i] ^ mask)) return false;
    return true;
}

// The file offset of the table's marker, or -1 when there is none before the archive.
int64_t FindTable(FileHandle& file) {
    static uint8_t block[kSearchBlock];
    int64_t blockStart = 0;
    for (int n = 0; n < kSearchBlocks; ++n) {
        if (!file.Seek(blockStart, SeekBegin)) return -1;
        int32_t got = file.Read(block, kSearchBlock);
        if (got < kBlockOverlap) return -1;
        for (int32_t i = 0; i <= got - kBlockOverlap; ++i) {
            if (MatchesMasked(block + i, kMaskedTableMarker)) return blockStart + i;
            if (MatchesMasked(block + i, kMaskedSignature)) return -1;
        }
        // A short read was the file's end: the next block would only be its last bytes again.
        if (got < kSearchBlock) return -1;
        // The next block starts 16 bytes early, so a marker across the boundary is seen.
        blockStart += got - kBlockOverlap;
    }
    return -1;
}

}  // namespace

MessageTable& RunMessageTable() {
    static MessageTable table;
    return table;
}

void ReleaseMessageTable(MessageTable& table) {
    if (table.text != nullptr) Release(table.text);
    table = MessageTable{};
}

bool ParseMessageTable(MessageTable& table, const void* bytes, size_t size) {
    ReleaseMessageTable(table);
    if (size > kMaxTable) size = kMaxTable;
    auto* text = static_cast<char*>(Allocate(size + 1));
    if (text == nullptr) return false;
    const auto* in = static_cast<const char*>(bytes);
    size_t n = 0;
    for (size_t i = 0; i < size && in[i] != 0; ++i) {
        char c = in[i];
        if (c == '\\' && i + 1 < size) {
            char next = in[i + 1];
            char resolved = 0;
            switch (next) {
                case 'n':
                    resolved = '\n';
                    break;
                case 'r':
                    resolved = '\r';
                    break;
                case 't':
                    resolved = '\t';
                    break;
                case '"':
                case '\\':
                    resolved = next;
                    break;
            }
            if (resolved != 0) {
                text[n++] = resolved;
                ++i;
                continue;
            }
        }
        text[n++] = (c == '\r' || c == '\n') ? kFormFeed : c;
    }
    text[n] = 0;
    table.text = text;
    table.size = n;
    return true;
}

void LoadMessageTable(MessageTable& table, const char* path) {
    ReleaseMessageTable(table);
    FileHandle file;
    // A program file that cannot be read just has no table: nothing is reported.
    file.reportErrors = false;
    if (file.Open(path, nullptr)) {
        int64_t start = FindTable(file);
        if (start >= 0 && file.Seek(start, SeekBegin)) {
            auto* raw = static_cast<char*>(Allocate(kMaxTable));
            if (raw != nullptr) {
                int32_t got = file.Read(raw, static_cast<int32_t>(kMaxTable));
                if (got > 0) ParseMessageTable(table, raw, static_cast<size_t>(got));
                Release(raw);
            }
        }
        file.Close();
    }
    DecideTextDirection(table);
}

void DecideTextDirection(MessageTable& table) {
    if (HasDialogResource("RTL")) {
        table.rightToLeft = true;
        return;
    }
    char direction[kDialogTextBuffer];
    Translate(table, direction, sizeof(direction), "LTR", "LTR", '$');
    table.rightToLeft = StringsEqual(direction, "RTL");
}

uint32_t TranslationKey(const char* text, const char* context, char prefix) {
    uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
    if (context != nullptr) crc = Crc32Update(crc, context, StrLen(context));
    crc = Crc32Update(crc, text, StrLen(text));
    return ~crc;
}

void FormatTranslationKey(uint32_t key, char out[9]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i, key >>= 4) out[i] = kHex[key & 15];
    out[8] = 0;
}

void Translate(const MessageTable& table, char* out, size_t outSize, const char* text,
               const char* context, char prefix) {
    if (outSize == 0) return;
    const char* found = nullptr;
    if (table.text != nullptr) {
        char key[9];
        FormatTranslationKey(TranslationKey(text, context, prefix), key);
        const char* p = table.text;
        while (*p != 0) {
            if (StringsEqualUpTo(p, key, 8) && p[8] == '=' && p[9] == '"') {
                found = p + 10;
                break;
            }
            while (*p != 0 && *p != kFormFeed) ++p;
            while (*p == kFormFeed) ++p;
        }
    }
    if (found == nullptr) {
        if (out != text)
            CopyTruncated(out, text, outSize);
        else
            out[outSize - 1] = 0;
        return;
    }
    // The entry runs through the form feed that ends its line (the last entry of a table
    // without one gives at most 255 bytes), and its text ends at its last double quote.
    size_t span = 0;
    while (found[span] != 0 && found[span] != kFormFeed) ++span;
    if (found[span] == kFormFeed)
        ++span;
    else if (span > 255)
        span = 255;
    size_t length = span;
    for (size_t i = span; i > 0; --i) {
        if (found[i - 1] == '"') {
            length = i - 1;
            break;
        }
    }
    if (length > outSize - 1) length = outSize - 1;
    for (size_t i = 0; i < length; ++i) out[i] = found[i];
    out[length] = 0;
}
