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

// The replace prompt sets "bytes" and "modified on" each into a line beside a size or a
// date and time: a translation of either keeps this many characters, so that the line
// always has room for the rest.
constexpr size_t kReplaceLabelLimit = 63;

// The characters of a translation of message id that the installer keeps: what its buffers
// hold (255), or kReplaceLabelLimit for the replace prompt's two texts.
size_t MessageTextLimit(MessageId id);

// The text of message id, translated when a table is loaded, in one of 8 buffers used in
// turn: it stays valid for 8 further calls. An id without text gives the empty text.
// A translation is cut to the message's limit.
const char* GetMessageText(MessageId id);

// True when both printf formats ask for the same arguments in the same order: a translated
// format is used only then.
bool SameConversions(const char* a, const char* b);
