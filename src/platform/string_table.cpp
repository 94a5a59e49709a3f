/*
 * Expands the message list into switch cases, so a number listed twice won't compile.
 */
#include "platform/string_table.h"

const char* BuiltInMessageText(int id) {
    switch (id) {
#define MSG(number, name, text) \
    case number:                \
        return text;
#include "resources/messages.def"
#undef MSG
    }
    return nullptr;
}
