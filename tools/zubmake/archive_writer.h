// Writes the entries of an archive into the volumes: the comment first, then each folder
// and file with the subblocks that belong to it, files split across volumes as needed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "header_builder.h"
#include "input_scan.h"
#include "lz_encoder.h"
#include "name_encoding.h"
#include "packed_source.h"
#include "password.h"
#include "ppm_encoder.h"
#include "time_encoding.h"
#include "volume_writer.h"

namespace zubmake {

// An "ACL" or "STM" subblock for one entry.
struct ExtraSubblock {
    std::u16string entry;       // archived name of the entry it follows
    std::string kind;           // "ACL" or "STM"
    std::u16string streamName;  // STM: the stream's name with its leading colon
    fs::path content;           // the descriptor or the stream's data
    std::string given;          // the entry's name as the user wrote it
};

// How packed file data is made: LZ only, PPM (LZ where PPM cannot code a file), or for each
// file whichever of the two packs it smaller.
enum class PackChoice { Lz, Ppm, Best };

struct ArchiveSettings {
    NameForm nameForm = NameForm::Packed;
    bool solid = false;
    // File data: 0x30 stored, 0x31 (fastest) .. 0x35 (best) packed.
    uint8_t method = 0x30;
    PackChoice packing = PackChoice::Lz;
    PpmPackOptions ppm;
    uint8_t formatVersion = 29;
    const Secret* password = nullptr;  // encrypts file data
    bool encryptHeaders = false;
    // Stored for every entry instead of its own times (reproducible output).
    std::optional<TimeStamp> fixedTime;
    bool storeCreated = false, storeAccessed = false, storeArchived = false;
    std::vector<uint8_t> comment;  // empty: no comment
    bool commentUtf16 = false;
    std::vector<ExtraSubblock> subblocks;
    ProgressTick progress;
};

class ArchiveWriter {
  public:
    ArchiveWriter(VolumeWriter& volumes, const ArchiveSettings& settings);

    void WriteComment();
    void WriteEntry(const InputEntry& entry);

  private:
    // Writes one block with its packed data, splitting the data over volumes.
    void WriteBlock(EntryHeader header, PackedSource& source, const std::string& what,
                    bool mustFitVolume);
    void WriteSubblock(const ExtraSubblock& extra, uint8_t hostSystem, uint32_t dosTime);
    EntryHeader BaseHeader() const;
    // Packs a whole file; sets `solid` to whether it continues the solid stream.
    std::vector<uint8_t> PackFileData(const std::vector<uint8_t>& data, bool& solid,
                                      const std::string& what);

    VolumeWriter& volumes_;
    const ArchiveSettings& settings_;
    TimeStamp archivedAt_;
    bool fileWritten_ = false;
    // One encoder of each kind for the whole archive: a solid stream continues through it.
    std::unique_ptr<LzEncoder> lz_;
    std::unique_ptr<PpmFilePacker> ppm_;
    // The method of the last packed file: a solid stream only goes on with the same one.
    enum class StreamMethod { None, Lz, Ppm } streamMethod_ = StreamMethod::None;
};

}  // namespace zubmake
