// The LZ decoder: turns the packed bytes of a compressed file (format versions 29 and 36)
// into its contents. The stream is a run of blocks, each either Huffman-coded literals and
// matches against a 4 MiB window or bytes of the PPM model; both kinds may carry filter
// records whose programs transform a stretch of the window before it is handed on. One
// decoder serves the files of a solid stream one after another, keeping its window, tables,
// match state and filters.
#pragma once

#include <cstdint>

#include "platform/dyn_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_queue.h"
#include "unpack/filter_vm.h"
#include "unpack/format_tables.h"
#include "unpack/huffman.h"

constexpr uint32_t kLzWindowMask = kLzWindowSize - 1;
// The window's bytes are kept in a ring of twice its size. A match copy may then write whole
// 16-byte pieces past its end: the bytes it overwrites there lie more than a window back, out
// of every distance's reach, where an exact-length copy would branch on the length. Distances
// and the sizes of the stretches waiting to be handed on stay those of the window; only
// positions in the ring use kLzRingMask. kLzCopyOverrun bytes follow the ring, for the pieces
// of a copy that ends just before the ring's end.
constexpr uint32_t kLzRingSize = 2 * kLzWindowSize;
constexpr uint32_t kLzRingMask = kLzRingSize - 1;
constexpr uint32_t kLzCopyOverrun = 16;
constexpr uint32_t kLzInputSize = 0x8000;
// The symbols of the main, distance and repeat-length tables, which the decoding loop looks
// up with what they stand for.
constexpr uint32_t kLzEntrySymbols = kLzMainSymbols + kLzDistanceSymbols + kLzRepeatLengthSymbols;

// Where the decoder's packed bytes come from and its output goes: the data pipe in the
// stub, anything else in tests and tools.
class UnpackStream {
  public:
    // Up to `count` packed bytes into `buffer`: how many were placed (0 at the end of the
    // input), or -1 on failure.
    virtual int32_t ReadPacked(uint8_t* buffer, uint32_t count) = 0;
    virtual void WriteUnpacked(const uint8_t* data, uint32_t size) = 0;
    // Called between filter runs and every kVmPumpSteps steps of a long one, where the stub
    // keeps its window alive and sees a cancel. False stops the file at once, as damaged.
    virtual bool Pump() { return true; }

  protected:
    ~UnpackStream() = default;
};

// The filter machine's steps one file may take, all its runs together: a fixed allowance
// for one standard filter over the largest block the machine holds, and 256 a byte of the
// file's size, as far as the bytes decoded for it bear that size out (a size in a header
// buys nothing before its bytes are decoded). Standard filters count a step a byte of the
// block they work on. The builder's programs, interpreted as plain code, take 5 to 7 steps
// a byte (x86 addresses, deltas), 37 (images) and 108 (audio): a file all of interpreted
// audio, or chained pairs of such filters, still stays well inside. A crafted file that
// keeps the machine busy gets those 256 steps (under half a microsecond) a decoded byte,
// not 25 million a record.
constexpr uint64_t kFilterFileSteps = 0x40000;
constexpr uint64_t kFilterStepsPerByte = 256;

class LzDecoder;
class PpmDecoder;

// Why decoding a file stopped.
enum class DecodeEnd : uint8_t {
    // The file's end mark, or more than its size decoded.
    EndOfFile,
    // The decoder read past the end of the packed data (or a read failed) before the file
    // ended.
    EndOfData,
    // A table, PPM block or filter record that cannot be decoded. What came before it is
    // handed on, and the file's CRC judges it.
    Damaged,
    // The filters went over the file's budget of steps, or queued more runs than any stream
    // needs: the rest of the file is withheld.
    Runaway,
    // The stream's Pump asked to stop during filter work: the rest of the file is withheld.
    Cancelled,
    // Not a version this decoder reads: nothing was read.
    UnknownVersion,
};

// Whether the decoder withheld the end of the file: its output is incomplete, whatever the
// CRC says.
inline bool OutputWithheld(DecodeEnd end) {
    return end == DecodeEnd::Runaway || end == DecodeEnd::Cancelled;
}

// The PPM context model as the LZ decoder sees it. The model reads its block headers and
// coded bytes with the decoder's GetByte.
class PpmBlockModel {
  public:
    // Reads a PPM block header (starting with the byte whose top bit marks it) and may set
    // a new escape byte. False when the model cannot be used: the file stops there.
    virtual bool Init(LzDecoder& input, int& escape) = 0;
    // One decoded byte 0..255, or -1 when the model is damaged.
    virtual int NextPpmByte() = 0;

  protected:
    ~PpmBlockModel() = default;
};

class LzDecoder final : private FilterPump {
  public:
    explicit LzDecoder(UnpackStream& stream);
    LzDecoder(const LzDecoder&) = delete;
    LzDecoder& operator=(const LzDecoder&) = delete;
    ~LzDecoder();

    // Uses the caller's ring of kLzRingSize + kLzCopyOverrun bytes when given (it stays the
    // caller's), else allocates one; then resets everything as for a non-solid file.
    void Init(uint8_t* window = nullptr);
    // Decodes one file and says why it stopped. Versions other than 29 and 36 do nothing
    // (UnknownVersion).
    DecodeEnd Decode(int version, bool solid);
    // The PPM context model: the decoder's own unless replaced (tests); without one every
    // PPM block header fails its file.
    void SetPpmModel(PpmBlockModel* model) { ppm_ = model; }
    // The next input byte for the PPM model. Past the input it yields stale or zero bytes,
    // never reading outside the input buffer.
    int GetByte();

    // The file's unpacked size, set before each Decode.
    int64_t destSize = 0;
    // Bytes counted as handed on for the current file.
    int64_t WrittenSize() const { return writtenSize_; }
    // Whether the next file of a solid stream continues with the current tables.
    bool TablesRead() const { return tablesRead_; }
    // The filter machine's steps the current file has taken.
    uint64_t FilterSteps() const { return filterSteps_; }
    // The filter machine, for tests and fuzzing (to shorten its step budget).
    FilterVm& Vm() { return vm_; }
    // How many bytes from the ring's start may have been written since Init (the whole ring
    // once writing wrapped round), so that fuzzing clears only those between inputs; copies
    // may have written up to kLzCopyOverrun bytes beyond.
    uint32_t WindowExtent() const { return windowExtent_; }

  private:
    enum BlockKind { BlockLz, BlockPpm };

    void ResetForFile(bool solid);
    bool Refill();
    bool ReadBlockHeader();
    bool ReadEndOfBlock();
    void DecodeLoop();
    bool DecodeLzRun();
    bool DecodePpmSymbol();
    void CopyMatch(uint32_t length, uint32_t distance);

    bool ReadLzFilterRecord();
    bool ReadPpmFilterRecord();
    bool AddFilter(uint32_t flags, uint32_t length);
    bool RunFilter(FilterEntry& entry);
    bool Pump() override;

    void FlushWindow();
    void WriteArea(uint32_t from, uint32_t to);
    void WriteData(const uint8_t* bytes, uint32_t n);

    UnpackStream& stream_;
    PpmBlockModel* ppm_ = nullptr;
    PpmDecoder* ownPpm_ = nullptr;
    BitReader in_;
    int32_t readTop_ = 0;
    int32_t readBorder_ = 0;

    uint8_t* window_ = nullptr;
    bool ownWindow_ = false;
    uint32_t writePos_ = 0;
    uint32_t flushedPos_ = 0;
    int64_t writtenSize_ = 0;
    uint32_t windowExtent_ = 0;

    uint32_t oldDistances_[4] = {};
    uint32_t lastLength_ = 0;
    uint32_t prevLowDistance_ = 0;
    uint32_t lowDistanceRepeat_ = 0;

    HuffmanTable mainTable_;
    HuffmanTable distanceTable_;
    HuffmanTable lowDistanceTable_;
    HuffmanTable repeatLengthTable_;
    HuffmanTable bitLengthTable_;
    // The quick lookups of the main, distance and repeat-length tables with the symbol's
    // length or distance base and extra bit count already looked up (see LzEntry).
    uint32_t mainEntries_[1 << kHuffmanQuickBits] = {};
    uint32_t distanceEntries_[1 << kHuffmanQuickBits] = {};
    uint32_t repeatLengthEntries_[1 << kHuffmanQuickBits] = {};
    // Each symbol's entry before its code length is added, worked out once: main symbols
    // first, then those of the distance and repeat-length tables.
    uint32_t symbolEntries_[kLzEntrySymbols] = {};
    uint8_t previousLengths_[kLzTableLengths] = {};
    bool tablesRead_ = false;
    BlockKind blockKind_ = BlockLz;
    int ppmEscape_ = kPpmFirstEscape;

    // The file's filter budget: bytes decoded into the window for it (up to countedPos_), and
    // the steps its runs took.
    uint64_t decodedSize_ = 0;
    uint32_t countedPos_ = 0;
    uint64_t filterSteps_ = 0;
    // The rest of the file is withheld (Runaway, or Cancelled when the stream asked to stop).
    bool damaged_ = false;
    bool cancelled_ = false;
    // How the file ended when nothing was withheld: set where decoding stops, Damaged where
    // a step fails without saying more.
    DecodeEnd end_ = DecodeEnd::Damaged;

    FilterVm vm_;
    FilterQueue filters_{vm_};
    // The bytes of the filter record being read (its first kLzInputSize) and its parser.
    BitReader record_;
};
