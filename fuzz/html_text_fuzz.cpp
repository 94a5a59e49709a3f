// Script texts and licenses are outside input: any text must convert both ways within the
// room the callers give (6 x its length + 256 for the page, its length + 1 for plain text).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/html_text.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts end at their first zero byte.
    size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    auto* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, data, length);
    text[length] = 0;

    char* plain = HtmlToPlain(text);
    if (plain != nullptr && std::strlen(plain) > length) std::abort();
    Release(plain);

    // Exactly the room PlainToHtml is promised, so a write past it is seen.
    size_t room = HtmlRoom(length);
    auto* buffer = static_cast<char*>(std::malloc(room));
    std::memcpy(buffer, text, length + 1);
    PlainToHtml(buffer);
    if (std::strlen(buffer) >= room) std::abort();
    IsHtmlText(buffer);
    // What a plain control shows of the text.
    Release(TextForPlainControl(text));
    std::free(buffer);
    std::free(text);
    return 0;
}
