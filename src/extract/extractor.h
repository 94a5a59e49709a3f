// The extraction run: walks the archives named in the settings block by block and turns
// every selected entry into a folder or a file under the destination.
#pragma once

#include "archive/data_pipe.h"
#include "archive/pipe_stream.h"
#include "extract/extract_options.h"
#include "extract/made_folders.h"
#include "unpack/lz_decoder.h"

class ArchiveReader;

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
    bool ExtractFolder(ArchiveReader& archive, bool extract, bool skipSolid);
    bool ExtractFile(ExtractOptions& settings, ArchiveReader& archive, const char* entryName,
                     bool& extract, bool skipSolid);
    // Attributes (or, for entries from Unix, permission bits) of an extracted entry.
    void RestoreAttributes(ArchiveReader& archive);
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
    char filePassword_[kPasswordBuffer];
    bool lastEntryExtracted_ = false;
    bool endOfFilesSeen_ = false;
    char outputName_[kPathBuffer];
    WChar outputNameW_[kPathBuffer];
    // Length of the destination path that starts every output name.
    size_t destinationLength_ = 0;
    MadeFolders madeFolders_;
};
