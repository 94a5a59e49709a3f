// The output files: one archive (or installer), or a set of volumes of limited size. Owns
// what every volume carries (marker, main block, end block), the volume names and the
// encryption of headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "host_files.h"
#include "password.h"

namespace zubmake {

struct VolumeSettings {
    fs::path output;
    uint64_t volumeSize = 0;  // 0: a single file without volumes
    bool oldNumbering = false;
    uint64_t expectedSize = 0;  // a guess at the archive's size, for the width of numbers
    std::string prefix;         // what precedes the first volume's archive (stub, table)
    uint16_t mainFlags = 0;     // SolidArchive and the like; the rest is added here
    const Secret* headerPassword = nullptr;  // encrypts every header after the main block
    uint8_t encryptionVersion = kVersion29;
    bool executable = false;       // the first file is an installer
    std::vector<fs::path> inputs;  // files that no volume may overwrite
};

// Where a header was written, so that it can be written again once its data is known.
struct HeaderSlot {
    uint64_t offset = 0;
    std::array<uint8_t, 8> salt{};
};

// The name of the volume after `name` (a file name without folder), exactly as the
// installer looks for it.
std::u16string NextVolumeName(const std::u16string& name, bool oldNumbering);
// The first volume's name for a set with new numbering: ".part1" (or with leading zeros
// to `width` digits) before the extension, unless the name already has such a number.
std::u16string FirstVolumeName(const std::u16string& name, int width);

// When `name` (without folder) is the name of a later volume of a set with this numbering,
// the names its first volume may have: an archive (".zub") or an installer (".exe"), in
// that order. Empty when the name is that of a first volume or follows neither scheme.
std::vector<std::u16string> FirstVolumeNamesFor(const std::u16string& name, bool oldNumbering);

class VolumeWriter {
  public:
    explicit VolumeWriter(VolumeSettings settings);
    // Removes every file written unless Finish() completed.
    ~VolumeWriter();
    VolumeWriter(const VolumeWriter&) = delete;
    VolumeWriter& operator=(const VolumeWriter&) = delete;

    void Start();
    bool splitting() const { return settings_.volumeSize != 0; }
    // Bytes a header of this size takes in the file.
    uint64_t StoredHeaderSize(size_t headerBytes) const;
    // Bytes left in this volume for headers and data, room for the end block kept aside.
    uint64_t Room() const;
    // Whether this volume holds anything after its main block yet.
    bool VolumeEmpty() const { return file_->Tell() == contentStart_; }

    HeaderSlot WriteHeader(const std::vector<uint8_t>& header);
    // Writes a header of the same size again at its slot (of the current volume).
    void RewriteHeader(const HeaderSlot& slot, const std::vector<uint8_t>& header);
    void WriteData(const uint8_t* data, size_t size);
    // Ends this volume with an end block that announces the next one, and opens that.
    void NextVolume();
    // Ends the last volume and closes it.
    void Finish();

    const std::vector<fs::path>& files() const { return files_; }
    int volumeIndex() const { return static_cast<int>(files_.size()) - 1; }

  private:
    void OpenVolume(const fs::path& path);
    void EndVolume(bool more);
    std::vector<uint8_t> StoredHeader(const std::vector<uint8_t>& header,
                                      const std::array<uint8_t, 8>& salt) const;
    size_t EndBlockSize() const;

    VolumeSettings settings_;
    std::unique_ptr<OutputFile> file_;
    std::vector<fs::path> files_;     // the final names
    std::vector<fs::path> partials_;  // where each is written until the set is complete
    size_t placed_ = 0;               // volumes renamed to their final names
    uint64_t contentStart_ = 0;
    bool finished_ = false;
};

}  // namespace zubmake
