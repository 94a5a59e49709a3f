#include "run/messages.h"

#include "platform/system.h"
#include "run/message_table.h"

namespace {
constexpr int kBuffers = 8;
constexpr int kBufferSize = 256;
char gBuffers[kBuffers][kBufferSize];
int gNext = 0;
}  // namespace

const char* GetMessageText(MessageId id) {
    char* buffer = gBuffers[gNext];
    gNext = (gNext + 1) % kBuffers;
    buffer[0] = 0;
    LoadStringResource(id, buffer, kBufferSize);
    Translate(RunMessageTable(), buffer, kBufferSize, buffer, nullptr, 's');
    return buffer;
}
