// The builder's PPM encoder: the stub's context model driving a range encoder, and the
// escape codes of PPM blocks around it (a literal escape byte, end of block, end of file,
// matches, runs and filter records).
//
// A PPM block is a header (flags with the PPM mark, the restart flag and the order code; the
// memory byte on restart; the new escape byte when it changes) followed by range-coded
// bytes. Bytes copied by a match or run are not seen by the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "range_encoder.h"
#include "unpack/format_tables.h"
#include "unpack/ppm_model.h"

// The order code (0..31) of a block header for this model order, or -1 when headers cannot
// express it (orders above 16 go in steps of 3: 19, 22, ..., 64).
int PpmOrderCode(int order);

class PpmEncoder : private PpmModel {
  public:
    // Whether a model exists that a block may continue (as for the next file of a solid
    // stream).
    bool HasModel() const { return alloc.HasMemory() && minContext != 0; }
    int Escape() const { return escape_; }

    // Starts a block at the end of `out`. With `restart` the model starts afresh with
    // `order` (PpmOrderCode must accept it) in `memoryMb` MiB (1..256); otherwise the
    // current model goes on. `escape` (0..255) becomes the escape byte; the header says so
    // when it differs from the decoder's current one (`currentEscape`: 2 at the start of a
    // file that is not solid).
    void BeginBlock(std::vector<uint8_t>* out, bool restart, int order, int memoryMb,
                    int currentEscape, int escape);

    // A data byte (the escape byte goes out as escape + 1).
    void Literal(uint8_t byte);
    // `length` (32..287) bytes copied from `distance` (2..0x400000) back.
    void Match(uint32_t distance, uint32_t length);
    // `length` (4..259) repeats of the byte before.
    void Run(uint32_t length);
    // A filter record: its first byte (flags; the length bits are filled in here) and the
    // `size` bytes after it.
    void FilterRecord(uint8_t flags, const uint8_t* body, size_t size);
    // Ends the block: with the end-of-file code, or with the code after which an LZ block
    // header follows (at the next byte of `out`).
    void EndBlock(bool endOfFile);

    // False once some symbol could not be coded so that the decoder would get it back (a
    // model total beyond the coder's precision); the block must then be packed otherwise.
    bool Ok() const { return ok_; }
    // The model underneath, for tests.
    PpmModel& Model() { return *this; }

  private:
    void Code(uint32_t symbol);
    bool CodeSymbol(uint32_t symbol);

    RangeEncoder coder_;
    int escape_ = kPpmFirstEscape;
    bool ok_ = true;
};

struct PpmPackOptions {
    int order = 6;
    int memoryMb = 16;
    // Code long repeats as matches and runs (their bytes skip the model).
    bool matches = true;
};

// Packs `data` as the whole packed stream of one file: a PPM block ending with the end-of-
// file code. `escape` is the LZ decoder's escape byte before the file (2 unless a solid
// predecessor changed it) and is updated. With `continueModel` (a later file of a solid
// stream whose predecessor was PPM) the block continues the model. False when PPM cannot
// code the data (see PpmEncoder::Ok).
bool PackPpm(PpmEncoder& encoder, const uint8_t* data, size_t size, const PpmPackOptions& options,
             bool continueModel, int& escape, std::vector<uint8_t>* out);

// The PPM side of an archive's packed streams, file by file, as the builder calls it. Keeps
// what the decoder keeps across the files of a solid stream: the model and the escape byte.
class PpmFilePacker {
  public:
    explicit PpmFilePacker(const PpmPackOptions& options = {}) : options_(options) {}

    // The packed data of one file, or false when PPM cannot code it (the file then goes out
    // with another method, and the next PPM file starts a fresh model). `solid` continues
    // the stream of the files packed before (the file header's solid flag) and keeps the
    // model of the last PPM file in it.
    bool PackFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>* out);
    // Takes the last file back (the archive stores it instead; the decoder passes stored
    // files by): the escape byte is again the one before it, and since the model has moved
    // on, the next PPM file starts a fresh one.
    void UndoFile() {
        escape_ = escapeBefore_;
        modelValid_ = false;
    }
    // Files packed otherwise in between need no notice: the decoder keeps the model and the
    // escape byte through them within a solid stream. (LZ's window, though, sees every
    // file's bytes, whatever packed them.)

  private:
    PpmPackOptions options_;
    PpmEncoder encoder_;
    int escape_ = kPpmFirstEscape;
    int escapeBefore_ = kPpmFirstEscape;
    bool modelValid_ = false;
};

// Whether the bytes look like text: the input PPM packs better than LZ as a rule.
bool LooksLikeText(const uint8_t* data, size_t size);
