// The builder's LZ encoder: Huffman-coded literals and matches over a 4 MiB window, in the
// packed form of format versions 29 and 36 (the stream is the same for both). Filters are
// chosen per file and written as filter records in front of the blocks they cover. One
// encoder serves a whole solid stream: window, match state, tables and filter definitions
// carry over from file to file exactly as the decoder keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LzEncoderOptions {
    // 1 (fastest) .. 5 (smallest output).
    int level = 3;
    // Look for a filter (x86 code, records, images, audio) for each file.
    bool filters = true;
};

// How many of a file's first bytes choose its filter.
constexpr size_t kFilterLook = 4u << 20;

class LzEncoder {
  public:
    explicit LzEncoder(const LzEncoderOptions& options = {});
    ~LzEncoder();
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    // The packed data of one file. `solid` continues the stream of the files encoded before
    // (the file header's solid flag); without it the decoder starts afresh and so does the
    // encoder. `moreFollow` says another file of the same solid stream comes next: the file
    // then ends with the bits that let it keep the current tables. `name` helps choose a
    // filter (may be null).
    std::vector<uint8_t> EncodeFile(const uint8_t* data, size_t size, bool solid, bool moreFollow,
                                    const char* name = nullptr);

    // The same in pieces, for files too large to hold: BeginFile with the file's first bytes
    // (kFilterLook of them, or all of a smaller file; they choose the filter) and its size,
    // then all its bytes through Feed in pieces of any size, then EndFile, which appends the
    // rest of the packed data. TakeOutput moves the packed bytes made so far out on the way.
    void BeginFile(bool solid, const char* name, const uint8_t* head, size_t headSize,
                   uint64_t fileSize);
    void Feed(const uint8_t* data, size_t n);
    void TakeOutput(std::vector<uint8_t>& into);
    void EndFile(bool moreFollow, std::vector<uint8_t>& into);

    // Takes the last file back, as if it had never been encoded: the archive stores it
    // instead, and the decoder, which passes stored files by, stays where it was before it.
    // False when that is impossible (the file began a stream, or the window before it is no
    // longer held): the encoder has then started afresh and the next file must not be solid.
    bool UndoFile();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
