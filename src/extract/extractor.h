// The extraction run: walks the archives named in the settings block by block and turns
// every selected entry into a folder or a file under the destination.
#pragma once

#include "archive/data_pipe.h"
#include "archive/pipe_stream.h"
#include "extract/extract_options.h"
#include "extract/made_folders.h"
#include "unpack/lz_decoder.h"

class ArchiveReader;
struct FileHeader;

class Extractor {
  public:
    Extractor();
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Extracts every archive of the settings' archive names.
    void ExtractArchiveFiles(ExtractOptions& settings);

    int entriesExtracted = 0;
    bool passwordRefused = false;

  private:
    void ExtractOneArchive(ExtractOptions& settings);
    void PrepareExtraction(ExtractOptions& settings, ArchiveReader& archive);
    bool ProcessBlock(ExtractOptions& settings, ArchiveReader& archive, size_t headerSize);
    // A block other than a file entry: subblocks for the last entry, the end of a volume
    // and the blocks after which no entries follow. False when the archive ends here.
    bool ProcessOtherBlock(ExtractOptions& settings, ArchiveReader& archive);
    // The entry's name as it is created: its narrow name, or the Unicode name when that
    // converts to a usable file name, made relative and safe, with this system's separators,
    // into safeName; the safe Unicode name into entryNameW (empty without one).
    static void MakeEntryNames(const FileHeader& record, char* safeName, WChar* entryNameW);
    // The destination folder joined with the safe names into outputName_ and outputNameW_
    // (the latter empty when there is no Unicode name).
    void SetOutputNames(const ExtractOptions& settings, const char* safeName,
                        const WChar* entryNameW);
    bool ExtractFolder(ArchiveReader& archive, bool extract, bool skipSolid);
    bool ExtractFile(ExtractOptions& settings, ArchiveReader& archive, const char* entryName,
                     bool& extract, bool skipSolid);
    // Attributes (or, for entries from Unix, permission bits) of an extracted entry.
    void RestoreAttributes(ArchiveReader& archive);
    // The same through the open file, where the system allows it; false when it does not
    // (or failed), and the caller sets them by name.
    bool RestoreAttributesOpen(ArchiveReader& archive, FileHandle& file);
    // Where folders carry permission bits: false when the output path would pass through a
    // symbolic link inside the destination.
    bool PrepareOutputFolders();

    DataPipe pipe_;
    // The decoder pulls packed bytes through the pipe and pushes its output back into it.
    PipeStream stream_{pipe_};
    LzDecoder decoder_{stream_};
    int masksMatched_ = 0;
    bool allExact_ = true;
    char archivePath_[kPathBuffer];
    WChar archivePathW_[kPathBuffer];
    char filePassword_[kMaxPasswordLength + 1];
    bool lastEntryExtracted_ = false;
    bool endOfFilesSeen_ = false;
    char outputName_[kPathBuffer];
    WChar outputNameW_[kPathBuffer];
    // Length of the destination path that starts every output name.
    size_t destinationLength_ = 0;
    MadeFolders madeFolders_;
};
