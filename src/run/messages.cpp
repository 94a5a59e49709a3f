#include "run/messages.h"

#include "platform/strings.h"
#include "platform/system.h"
#include "run/message_table.h"

namespace {
constexpr int kBuffers = 8;
constexpr int kBufferSize = 256;
char gBuffers[kBuffers][kBufferSize];
int gNext = 0;

// The next printf conversion of a format at or after p ("%%" included), or null; its length
// in `length`.
const char* NextConversion(const char* p, size_t& length) {
    for (; *p != 0; ++p) {
        if (*p != '%') continue;
        const char* end = p + 1;
        while (*end != 0 && FindChar("-+ #0123456789.lhI", *end) != nullptr) ++end;
        length = static_cast<size_t>(end - p) + (*end != 0 ? 1 : 0);
        return p;
    }
    return nullptr;
}

}  // namespace

bool SameConversions(const char* a, const char* b) {
    size_t lengthA = 0;
    size_t lengthB = 0;
    for (;;) {
        a = NextConversion(a, lengthA);
        b = NextConversion(b, lengthB);
        if (a == nullptr || b == nullptr) return a == b;
        if (lengthA != lengthB || !StringsEqualUpTo(a, b, lengthA)) return false;
        a += lengthA;
        b += lengthB;
    }
}

size_t MessageTextLimit(MessageId id) {
    return id == MsgBytes || id == MsgModifiedOn ? kReplaceLabelLimit : kMessageTextBuffer - 1;
}

const char* GetMessageText(MessageId id) {
    char* buffer = gBuffers[gNext];
    gNext = (gNext + 1) % kBuffers;
    buffer[0] = 0;
    LoadStringResource(id, buffer, kBufferSize);
    char translated[kBufferSize];
    Translate(RunMessageTable(), translated, MessageTextLimit(id) + 1, buffer, nullptr, 's');
    // Messages are formats: a translation that asks for other arguments than the English
    // text would read arguments nobody passed, so it is not used.
    if (SameConversions(buffer, translated)) CopyString(buffer, translated);
    return buffer;
}
