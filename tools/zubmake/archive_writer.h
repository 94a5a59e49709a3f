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
    uint8_t formatVersion = kVersion29;
    const Secret* password = nullptr;  // encrypts file data
    bool encryptHeaders = false;
    // Stored for every entry instead of its own times (reproducible output).
    std::optional<TimeStamp> fixedTime;
    bool storeCreated = false, storeAccessed = false, storeArchived = false;
    std::vector<uint8_t> comment;  // empty: no comment
    bool commentUtf16 = false;
    std::vector<ExtraSubblock> subblocks;
    ProgressTick progress;
    // Workers packing files (or solid groups) at the same time; the output is the same for
    // any number.
    unsigned threads = 1;
    // A solid archive is cut into groups of about this much input, each its own stream
    // (0: one stream).
    uint64_t solidGroup = 64u << 20;
};

struct PackedFile;

// What the files of a packed archive came to, and the copies of earlier files among them.
struct PackedSummary {
    uint64_t bytes = 0;  // packed (or stored) file data
    size_t copies = 0;
    uint64_t copyPacked = 0;  // what the copies took of it
};

class ArchiveWriter {
  public:
    ArchiveWriter(VolumeWriter& volumes, const ArchiveSettings& settings);

    void WriteComment();
    // Every entry, in the archive's order: as given, except that a solid archive holds its
    // folders first and then its files ordered for packing, so that similar files share a
    // stream: by name, or for PPM by kind (texts, then the rest), extension and name; best
    // tries both for each group. Each file that repeats an earlier one byte for byte comes
    // right after it.
    void WriteEntries(const std::vector<InputEntry>& entries);
    // One entry; a file with its packed data when it has some (else it is stored).
    void WriteEntry(const InputEntry& entry, PackedFile* packed = nullptr);
    // After WriteEntries.
    const PackedSummary& packed() const { return packed_; }

  private:
    // Writes one block with its packed data, splitting the data over volumes.
    void WriteBlock(EntryHeader header, PackedSource& source, const std::string& what,
                    bool mustFitVolume);
    void WriteSubblock(const ExtraSubblock& extra, uint8_t hostSystem, uint32_t dosTime);
    EntryHeader BaseHeader() const;
    VolumeWriter& volumes_;
    const ArchiveSettings& settings_;
    TimeStamp archivedAt_;
    std::vector<uint8_t> copyBuffer_;  // kept from block to block
    PackedSummary packed_;
};

}  // namespace zubmake
