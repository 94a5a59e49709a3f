/*
 * Turns a PPM stream back into plain bytes by acting on the escape codes in it, and makes
 * repeatable inputs for the tests. DecodePpmFile pulls bytes from the decoder, copies matches and
 * runs out of a window the caller keeps, and returns at an end code or a failure. To go on with
 * the same stream, the caller passes the same decoder, escape and window again. The generators
 * draw their choices from one small number sequence that starts at the seed, so equal size and
 * seed give equal bytes.
 */
#include "unpack/ppm_test_support.h"

#include "unpack/format_tables.h"

namespace {

// Linear congruential step; unsigned overflow wraps, so the sequence is the same on every
// platform. The low eight bits are dropped because they cycle fast: multiplier and increment are
// both odd, so the lowest bit just alternates, which a caller's % would expose.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

const char* const kWords[] = {
    "the",        "of",           "and",      "to",         "in",        "a",         "is",
    "that",       "for",          "it",       "as",         "was",       "with",      "be",
    "by",         "on",           "not",      "he",         "this",      "are",       "or",
    "his",        "from",         "at",       "which",      "but",       "have",      "an",
    "had",        "they",         "you",      "were",       "their",     "one",       "all",
    "we",         "can",          "her",      "has",        "there",     "been",      "if",
    "more",       "when",         "will",     "would",      "who",       "so",        "no",
    "river",      "morning",      "letter",   "garden",     "question",  "between",   "country",
    "yesterday",  "window",       "remember", "afterwards", "certainly", "something", "government",
    "understand", "installation", "folder",   "archive",    "quickly",   "never",     "always",
    "little",     "great"};

void Append(std::vector<uint8_t>& out, const char* text) {
    while (*text) out.push_back(static_cast<uint8_t>(*text++));
}

}  // namespace

PpmDecoded DecodePpmFile(PpmDecoder& decoder, BufferSource& source, int& escape,
                         std::vector<uint8_t>& window, bool readHeader) {
    PpmDecoded result;
    // Without a header, Init is skipped and decoding goes on with the model state and escape value
    // left by the previous call.
    if (readHeader && !decoder.Init(&source, escape)) {
        result.failed = true;
        return result;
    }
    // Each byte goes to both places: the window serves later matches, also those of later files,
    // while the result holds this call's output only.
    auto put = [&](uint8_t b) {
        window.push_back(b);
        result.bytes.push_back(b);
    };
    for (;;) {
        int c = decoder.NextPpmByte();
        if (c < 0) {
            result.failed = true;
            return result;
        }
        if (c != escape) {
            put(static_cast<uint8_t>(c));
            continue;
        }
        int code = decoder.NextPpmByte();
        if (code == kPpmEscEndOfBlock) {
            result.endOfBlock = true;
            return result;
        }
        // A negative code means the input gave out right after an escape, which counts as a
        // failure and not as an end of file.
        if (code == kPpmEscEndOfFile || code < 0) {
            result.endOfFile = code == kPpmEscEndOfFile;
            result.failed = code < 0;
            return result;
        }
        if (code == kPpmEscMatch || code == kPpmEscRun) {
            // A run is handled as a match at distance 1, so it repeats the last byte written. Only
            // its length is coded, in one byte; a match has three distance bytes and one length
            // byte.
            uint32_t distance = 1, length;
            int b[4] = {};
            int needed = code == kPpmEscMatch ? 4 : 1;
            for (int i = 0; i < needed; i++) {
                b[i] = decoder.NextPpmByte();
                if (b[i] < 0) {
                    result.failed = true;
                    return result;
                }
            }
            if (code == kPpmEscMatch) {
                // The distance is stored high byte first: 1, 2, 3 gives 0x010203 = 66051, plus the
                // minimum.
                distance = ((b[0] << 16) | (b[1] << 8) | b[2]) + kPpmMatchDistanceMin;
                length = b[3] + kPpmMatchLengthMin;
            } else {
                length = b[0] + kPpmRunLengthMin;
            }
            // The copy must go byte by byte, since source and output may overlap and the window
            // grows with each put: "ab" with distance 2 and length 5 adds "ababa". A distance
            // reaching before the window's start yields zeros.
            for (uint32_t i = 0; i < length; i++) {
                put(distance <= window.size() ? window[window.size() - distance] : 0);
            }
            continue;
        }
        if (code == kPpmEscFilter) {
            int flags = decoder.NextPpmByte();
            // Short lengths sit in the flags themselves, counted from 1; two values of the masked
            // field instead announce a length in one or two following bytes.
            uint32_t length = (flags & kFilterLengthMask) + 1;
            if ((flags & kFilterLengthMask) == kFilterLengthInByte) {
                length = decoder.NextPpmByte() + kFilterLengthByteBase;
            } else if ((flags & kFilterLengthMask) == kFilterLengthInWord) {
                // The high byte is read in a statement of its own because the operands of + have
                // no fixed order. Bytes 1 and 4 give 260.
                int b1 = decoder.NextPpmByte();
                length = b1 * 256 + decoder.NextPpmByte();
            }
            // The record keeps the flags and the body; separate length bytes are consumed but not
            // stored.
            std::vector<uint8_t> record{static_cast<uint8_t>(flags)};
            for (uint32_t i = 0; i < length; i++)
                record.push_back(static_cast<uint8_t>(decoder.NextPpmByte()));
            result.filterRecords.push_back(record);
            continue;
        }
        // Any other code after an escape stands for the escape value itself as a data byte.
        put(static_cast<uint8_t>(escape));
    }
}

std::vector<uint8_t> EnglishText(size_t size, uint32_t seed) {
    std::vector<uint8_t> out;
    uint32_t s = seed;
    bool sentenceStart = true;
    while (out.size() < size) {
        const char* word = kWords[Next(s) % (sizeof(kWords) / sizeof(kWords[0]))];
        size_t at = out.size();
        Append(out, word);
        // Works because the words start with a lower-case letter: 't' (116) becomes 84, 'T'. The
        // index is used since Append may move the buffer.
        if (sentenceStart) out[at] = static_cast<uint8_t>(out[at] - 'a' + 'A');
        sentenceStart = false;
        // Of 32 values, 1 ends a paragraph, 2 end a sentence, 2 give a comma and 27 a plain space.
        uint32_t r = Next(s) % 32;
        if (r == 0) {
            Append(out, ".\n\n");
            sentenceStart = true;
        } else if (r < 3) {
            Append(out, ". ");
            sentenceStart = true;
        } else if (r < 5) {
            Append(out, ", ");
        } else {
            Append(out, " ");
        }
    }
    // The last word usually overshoots, so the text is cut to the exact size, possibly inside a
    // word.
    out.resize(size);
    return out;
}

std::vector<uint8_t> SourceCode(size_t size, uint32_t seed) {
    const char* const lines[] = {"    for (int i = 0; i < count; i++) {\n",
                                 "        total += values[i];\n",
                                 "    }\n",
                                 "    if (buffer == nullptr) return false;\n",
                                 "static uint32_t Checksum(const uint8_t* data, size_t size) {\n",
                                 "    uint32_t crc = 0xFFFFFFFF;\n",
                                 "    return crc ^ 0xFFFFFFFF;\n",
                                 "}\n\n",
                                 "// Reads the next block and hands it on.\n",
                                 "    size_t n = file.Read(buffer, sizeof(buffer));\n",
                                 "    while (n > 0 && !cancelled) {\n",
                                 "#include \"platform/file_handle.h\"\n",
                                 "    const char* name = entry->name;\n",
                                 "        Errors().ReportError(\"%s\", name);\n"};
    std::vector<uint8_t> out;
    uint32_t s = seed;
    while (out.size() < size) Append(out, lines[Next(s) % (sizeof(lines) / sizeof(lines[0]))]);
    out.resize(size);
    return out;
}

std::vector<uint8_t> BinaryData(size_t size, uint32_t seed) {
    std::vector<uint8_t> out;
    uint32_t s = seed;
    while (out.size() < size) {
        switch (Next(s) % 5) {
            case 0:  // a table of small little-endian integers
                // Values stay below 1000, so the upper two bytes of each are zero: 999 is stored
                // as E7 03 00 00.
                for (int i = 0; i < 64; i++) {
                    uint32_t v = Next(s) % 1000;
                    for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
                }
                break;
            case 1:  // zeros
                out.insert(out.end(), 100 + Next(s) % 900, 0);
                break;
            case 2:  // noise
                for (int i = 0; i < 200; i++) out.push_back(static_cast<uint8_t>(Next(s)));
                break;
            case 3:  // a long repeat of something earlier
                // With more than 2000 bytes present, the start is at least 1001 bytes before the
                // end, so all 600 source bytes exist already. With fewer, nothing is added and the
                // loop draws again.
                if (out.size() > 2000) {
                    size_t from = Next(s) % (out.size() - 1000);
                    for (size_t i = 0; i < 600; i++) out.push_back(out[from + i]);
                }
                break;
            default:  // code-like bytes
                for (int i = 0; i < 100; i++) {
                    static const uint8_t ops[] = {0x8B, 0x89, 0xE8, 0x48, 0x83, 0xC4, 0x5D, 0xC3};
                    out.push_back(ops[Next(s) % 8]);
                    out.push_back(static_cast<uint8_t>(Next(s) % 16));
                }
                break;
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t s = seed;
    for (auto& b : out) b = static_cast<uint8_t>(Next(s));
    return out;
}
