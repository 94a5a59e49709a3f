// Numbered interface texts.
#pragma once

#include <cstddef>

// The text of message id, translated when a table is loaded, in one of 8 buffers used in
// turn: it stays valid for 8 further calls. An id without text gives the empty text.
const char* GetMessageText(int id);

// The built-in English text of a message, or null when the table has none.
const char* BuiltInMessageText(int id);

// A translation of message texts; returns false to keep the text as it is.
using MessageTranslator = bool (*)(const char* text, char* out, size_t size);
void SetMessageTranslator(MessageTranslator translator);
