#include "volume_writer.h"

#include <algorithm>

#include "archive/format.h"
#include "crypt/aes_encrypt.h"
#include "errors.h"
#include "header_builder.h"
#include "installer_check.h"
#include "packed_source.h"

namespace zubmake {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool EqualsIgnoreCase(const std::u16string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        // Only the first argument is lowered, so the second must be given in lowercase.
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
        if (x != static_cast<char16_t>(b[i])) return false;
    }
    return i == a.size() && b[i] == 0;
}

// The last digit of the number that counts volumes.
size_t VolumeNumberPart(const std::u16string& name) {
    if (name.empty()) return 0;
    size_t p = name.size() - 1;
    while (p > 0 && !IsDigit(name[p])) --p;
    // The last run of digits is the first candidate. The loop below looks further left, up to the
    // nearest dot, for another run and prefers it if it lies after the first dot of the name:
    // "a.part3of5.zub" counts by the 3, but "vol3of5.zub" by the 5.
    size_t result = p;
    while (p > 0 && IsDigit(name[p])) --p;
    while (name[p] != u'.' && p > 0) {
        if (IsDigit(name[p])) {
            size_t dot = name.find(u'.');
            if (dot != std::u16string::npos && p > dot) result = p;
            break;
        }
        --p;
    }
    return result;
}

std::u16string ToU16(const fs::path& path) {
#ifdef _WIN32
    return std::u16string(path.native().begin(), path.native().end());
#else
    std::u16string out;
    if (!Utf8ToUtf16(path.native(), out)) throw ToolError("output name is not valid UTF-8");
    return out;
#endif
}

fs::path FromU16(const std::u16string& name) {
#ifdef _WIN32
    return fs::path(std::wstring(name.begin(), name.end()));
#else
    std::string out;
    Utf16ToUtf8(name, out);
    return fs::path(out);
#endif
}

}  // namespace

std::u16string NextVolumeName(const std::u16string& original, bool oldNumbering) {
    std::u16string name = original;
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
        dot = name.size();
        name += u".zub";
    } else {
        // The first volume may be an installer, but its successors are plain archives:
        // "setup.part1.exe" is followed by "setup.part2.zub".
        std::u16string ext = name.substr(dot + 1);
        if (ext.empty() || EqualsIgnoreCase(ext, "exe") || EqualsIgnoreCase(ext, "sfx"))
            name = name.substr(0, dot + 1) + u"zub";
    }
    if (!oldNumbering) {
        size_t p = VolumeNumberPart(name);
        for (;;) {
            // A colon follows "9" in the character set, so it signals a carry. "set.part09.zub"
            // becomes "set.part10.zub". In "set.part9.zub" no digit is left to carry into, so a 1
            // is inserted, which also gives "set.part10.zub".
            if (++name[p] != u':') break;
            name[p] = u'0';
            if (p == 0 || !IsDigit(name[p - 1])) {
                name.insert(p, 1, u'1');
                break;
            }
            --p;
        }
        return name;
    }
    // An extension without digits in its second and third place belongs to the first volume. Its
    // first letter is kept and numbering starts at 00: "set.zub" is followed by "set.z00".
    if (dot + 3 >= name.size() || !IsDigit(name[dot + 2]) || !IsDigit(name[dot + 3])) {
        name = name.substr(0, std::min(name.size(), dot + 2)) + u"00";
        return name;
    }
    size_t p = dot + 3;
    for (;;) {
        if (++name[p] != u':') break;
        // The carry may run into the first character of the extension: "set.a99" becomes
        // "set.b00". If that character is itself a 9, it turns into A, so "set.999" becomes
        // "set.A00".
        if (name[p - 1] == u'.') {
            name[p] = u'A';
            break;
        }
        name[p] = u'0';
        --p;
    }
    return name;
}

std::u16string FirstVolumeName(const std::u16string& name, int width) {
    size_t dot = name.rfind(u'.');
    std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
    size_t digits = stem.size();
    while (digits > 0 && IsDigit(stem[digits - 1])) --digits;
    // In "set.part007.zub" the digits begin at 8 and the five characters before them are ".part",
    // so the name stays as it is. Otherwise "setup.exe" with width 2 becomes "setup.part01.exe".
    if (digits < stem.size() && digits >= 5 &&
        EqualsIgnoreCase(stem.substr(digits - 5, 5), ".part"))
        return name;
    std::u16string number = u"1";
    while (static_cast<int>(number.size()) < width) number.insert(0, 1, u'0');
    return stem + u".part" + number + ext;
}

std::vector<std::u16string> FirstVolumeNamesFor(const std::u16string& name, bool oldNumbering) {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return {};
    std::u16string stem = name.substr(0, dot);
    if (oldNumbering) {
        // NAME.z00, NAME.z01, ...: a letter and two digits.
        std::u16string ext = name.substr(dot + 1);
        if (ext.size() != 3 || !IsDigit(ext[1]) || !IsDigit(ext[2])) return {};
    } else {
        // NAME.part2.zub: the number is the last group of digits before the extension.
        size_t end = stem.size();
        while (end > 0 && !IsDigit(stem[end - 1])) --end;
        size_t start = end;
        while (start > 0 && IsDigit(stem[start - 1])) --start;
        if (start == end) return {};
        std::u16string number = stem.substr(start, end - start);
        if (number.find_first_not_of(u'0') == number.size() - 1 && number.back() == u'1') return {};
        std::u16string first(number.size() - 1, u'0');
        first += u'1';
        stem.replace(start, end - start, first);
    }
    return {stem + u".zub", stem + u".exe"};
}

VolumeWriter::VolumeWriter(VolumeSettings settings) : settings_(std::move(settings)) {}

VolumeWriter::~VolumeWriter() {
    if (finished_) return;
    // Closes the current file first, since Windows does not normally remove a file that is open.
    file_.reset();
    // A set that is not complete is not left behind, not even its volumes already in place.
    for (size_t i = 0; i < partials_.size(); ++i) {
        std::error_code ignored;
        // Finish() may have failed midway: the first placed_ volumes already have their final
        // names, the others still their partial ones. Errors are ignored because a destructor must
        // not throw.
        fs::remove(i < placed_ ? files_[i] : partials_[i], ignored);
        ForgetPartialOutput(partials_[i]);
    }
}

size_t VolumeWriter::EndBlockSize() const {
    // Builds an end block only to measure it. The volume number flag has to follow EndVolume(), or
    // Room() would hold back the wrong number of bytes.
    return BuildEndBlock(splitting() ? EndVolumeNumber : 0, 0).size();
}

uint64_t VolumeWriter::StoredHeaderSize(size_t headerBytes) const {
    if (settings_.headerPassword == nullptr) return headerBytes;
    // The salt stays outside the padding, and the header is rounded up to whole 16-byte cipher
    // blocks: 20 bytes take 32 after the salt, and 32 bytes stay 32.
    return kSaltSizeInHeader + (headerBytes + 15) / 16 * 16;
}

uint64_t VolumeWriter::Room() const {
    if (!splitting()) return UINT64_MAX;
    uint64_t used = file_->Tell() + StoredHeaderSize(EndBlockSize());
    // Stops at 0, because the unsigned subtraction would wrap to a huge value once the volume is
    // full.
    return used >= settings_.volumeSize ? 0 : settings_.volumeSize - used;
}

std::vector<uint8_t> VolumeWriter::StoredHeader(const std::vector<uint8_t>& header,
                                                const std::array<uint8_t, 8>& salt) const {
    if (settings_.headerPassword == nullptr) return header;
    std::vector<uint8_t> stored(salt.begin(), salt.end());
    stored.insert(stored.end(), header.begin(), header.end());
    stored.resize(StoredHeaderSize(header.size()), 0);
    EncryptState cipher;
    PrepareEncryption(cipher, settings_.headerPassword->c_str(), salt.data(),
                      KeepsHashInput(settings_.encryptionVersion));
    EncryptInPlace(cipher, stored.data() + kSaltSizeInHeader,
                   static_cast<int>(stored.size() - kSaltSizeInHeader));
    return stored;
}

void VolumeWriter::Start() {
    fs::path first = settings_.output;
    if (splitting() && !settings_.oldNumbering) {
        int width = 1;
        // Counts the digits of the expected number of volumes. For 1000000 bytes in volumes of
        // 100000 the count is 11, so the width is 2 and the first is ".part01". It is only an
        // estimate; NextVolumeName() adds a digit if the numbers outgrow it.
        for (uint64_t count = settings_.expectedSize / settings_.volumeSize + 1; count >= 10;
             count /= 10)
            ++width;
        first.replace_filename(FromU16(FirstVolumeName(ToU16(first.filename()), width)));
    }
    OpenVolume(first);
}

void VolumeWriter::OpenVolume(const fs::path& path) {
    for (const auto& input : settings_.inputs) {
        std::error_code ec;
        if (fs::equivalent(path, input, ec))
            throw ToolError("the output " + Display(path) + " would overwrite an input");
    }
    fs::path partial = PartialOutputName(path);
    RegisterPartialOutput(partial);
    partials_.push_back(partial);
    files_.push_back(path);
    file_ = std::make_unique<OutputFile>(partial, path);
    if (files_.size() == 1) file_->Write(settings_.prefix.data(), settings_.prefix.size());
    file_->Write(kMarker, kMarkerSize);
    uint16_t flags = settings_.mainFlags;
    if (splitting()) {
        flags |= VolumeArchive;
        if (!settings_.oldNumbering) flags |= NewNumbering;
        if (files_.size() == 1) flags |= FirstVolume;
    }
    std::optional<uint8_t> version;
    if (settings_.headerPassword != nullptr) {
        flags |= EncryptedHeaders;
        version = settings_.encryptionVersion;
    }
    auto main = BuildMainHeader(flags, version);
    file_->Write(main.data(), main.size());
    contentStart_ = file_->Tell();
    if (splitting() && Room() == 0)
        throw UsageError("--volume-size " + std::to_string(settings_.volumeSize) +
                         " is too small: even an empty volume needs " +
                         std::to_string(contentStart_ + StoredHeaderSize(EndBlockSize())) +
                         " bytes");
}

HeaderSlot VolumeWriter::WriteHeader(const std::vector<uint8_t>& header) {
    HeaderSlot slot;
    // Taken before writing, so the slot points at the start of the stored form, salt included.
    slot.offset = file_->Tell();
    if (settings_.headerPassword != nullptr) slot.salt = NewSalt();
    auto stored = StoredHeader(header, slot.salt);
    file_->Write(stored.data(), stored.size());
    return slot;
}

void VolumeWriter::RewriteHeader(const HeaderSlot& slot, const std::vector<uint8_t>& header) {
    // Uses the slot's salt again instead of drawing a new one. The header must have its former
    // size, or it would run into the data behind it or leave old bytes standing.
    auto stored = StoredHeader(header, slot.salt);
    file_->WriteAt(slot.offset, stored.data(), stored.size());
}

void VolumeWriter::WriteData(const uint8_t* data, size_t size) {
    file_->Write(data, size);
}

void VolumeWriter::EndVolume(bool more) {
    uint16_t flags = 0;
    if (splitting()) flags |= EndVolumeNumber;
    if (more) flags |= ::NextVolume;
    auto end = BuildEndBlock(flags, static_cast<uint16_t>(volumeIndex()));
    WriteHeader(end);
    file_->Close();
    if (files_.size() == 1 && settings_.executable) {
        SealInstaller(partials_.front(), settings_.prefix);
        MarkExecutable(partials_.front());
    }
}

void VolumeWriter::NextVolume() {
    if (!splitting()) throw ToolError("internal error: a new volume without volumes");
    // The end block holds the volume index in 16 bits. With 65536 files the last index is 65535,
    // so another volume would not fit.
    if (files_.size() > 0xFFFF) throw ToolError("more than 65536 volumes");
    EndVolume(true);
    // The next name comes from the final name of the last volume, not from its partial one.
    fs::path next = files_.back();
    next.replace_filename(FromU16(NextVolumeName(ToU16(next.filename()), settings_.oldNumbering)));
    OpenVolume(next);
}

void VolumeWriter::Finish() {
    EndVolume(false);
    // Renaming starts only after the last volume is closed. placed_ advances after each success,
    // so that the destructor knows which names to remove if a later rename throws.
    for (; placed_ < files_.size(); ++placed_) {
        std::error_code ec;
        fs::rename(partials_[placed_], files_[placed_], ec);
        if (ec) throw ToolError("cannot write " + Display(files_[placed_]) + ": " + ec.message());
    }
    for (const auto& partial : partials_) ForgetPartialOutput(partial);
    finished_ = true;
}

}  // namespace zubmake
