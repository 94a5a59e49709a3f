// Numbered interface texts, by name.
#pragma once

#include <cstddef>

enum MessageId : int {
#define MSG(number, name, text) name = number,
#include "resources/messages.def"
#undef MSG
    // Ids the code asks for that have no text in the string table: they show nothing.
    MsgSeekError = 516,
    MsgNothingExtracted = 835,
    MsgSecurityRefused = 996,
    MsgOutputIsDevice = 1030,
    MsgUnusableFileName = 1110,
    MsgSubblockHeaderCorrupt = 1135,
    MsgSubblockNotSupported = 1136,
    MsgSubblockCrcFailed = 1137,
};

// The text of message id, translated when a table is loaded, in one of 8 buffers used in
// turn: it stays valid for 8 further calls. An id without text gives the empty text.
const char* GetMessageText(MessageId id);

// True when both printf formats ask for the same arguments in the same order: a translated
// format is used only then.
bool SameConversions(const char* a, const char* b);
