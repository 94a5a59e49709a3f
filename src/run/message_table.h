// The table of translated interface texts that may stand in the program's own file,
// between the program and its archive. Every message, dialog caption and control text is
// looked up under a key made from its English text; without a table all stays English.
#pragma once

#include <cstddef>
#include <cstdint>

struct MessageTable {
    char* text = nullptr;  // the entries, separated by form feeds, zero-terminated
    size_t size = 0;
    bool rightToLeft = false;
};

// The table of the run, loaded once at start-up.
MessageTable& RunMessageTable();

// The buffers translated texts are cut to fit.
constexpr size_t kMessageTextBuffer = 256;
constexpr size_t kDialogTextBuffer = 1024;
constexpr size_t kScaleTextBuffer = 512;

// Finds the table in the file (before the archive's signature, within the first 64 reads)
// and loads it, then decides the text direction. Leaves the table empty when there is none.
void LoadMessageTable(MessageTable& table, const char* path);
// Loads a table from bytes that begin where its marker would: resolves the escapes and
// turns line breaks into form feeds. False when no memory can be had.
bool ParseMessageTable(MessageTable& table, const void* bytes, size_t size);
void ReleaseMessageTable(MessageTable& table);

// Right to left when the program has a dialog resource "RTL", or the table says "RTL"
// under the direction key.
void DecideTextDirection(MessageTable& table);

// The key of a text: CRC-32 of the prefix, the context (may be null) and the text.
uint32_t TranslationKey(const char* text, const char* context, char prefix);
// The key as written in a table: 8 lowercase hexadecimal digits and a terminator.
void FormatTranslationKey(uint32_t key, char out[9]);

// The translation of `text` into out (at most outSize - 1 characters), or the text itself
// when the table has no entry for it. out and text may be the same buffer.
void Translate(const MessageTable& table, char* out, size_t outSize, const char* text,
               const char* context, char prefix);
