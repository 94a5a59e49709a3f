#include "run/messages.h"

#include "platform/strings.h"
#include "platform/system.h"

namespace {
constexpr int kBuffers = 8;
constexpr int kBufferSize = 256;
char gBuffers[kBuffers][kBufferSize];
int gNext = 0;
MessageTranslator gTranslator = nullptr;
}  // namespace

void SetMessageTranslator(MessageTranslator translator) {
    gTranslator = translator;
}

const char* GetMessageText(MessageId id) {
    char* buffer = gBuffers[gNext];
    gNext = (gNext + 1) % kBuffers;
    buffer[0] = 0;
    LoadStringResource(id, buffer, kBufferSize);
    if (gTranslator != nullptr) {
        char translated[kBufferSize];
        if (gTranslator(buffer, translated, sizeof(translated)))
            CopyTruncated(buffer, translated, kBufferSize);
    }
    return buffer;
}
