// The message table comes with the program file, which anyone can change: any bytes before
// the archive must load and translate without reading past the table or writing past the
// caller's buffer, and every lookup gives a terminated text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/message_table.h"
#include "scratch_folder.h"

namespace {

void Check(const MessageTable& table) {
    static const struct {
        const char* text;
        const char* context;
        char prefix;
    } kLookups[] = {{"Error", nullptr, 's'}, {"Install", "STARTDLG", '$'},
                    {"", "STARTDLG", '$'},   {"LTR", "LTR", '$'},
                    {"", nullptr, 's'},      {"Cancel", "RENAMEDLG", '$'}};
    for (const auto& lookup : kLookups) {
        for (size_t size :
             {size_t{1}, size_t{9}, kMessageTextBuffer, kScaleTextBuffer, kDialogTextBuffer}) {
            // Exactly the caller's buffer, so a write past it is seen.
            auto* out = static_cast<char*>(std::malloc(size));
            Translate(table, out, size, lookup.text, lookup.context, lookup.prefix);
            if (std::strlen(out) >= size) std::abort();
            std::free(out);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a table right where its marker stands.
    MessageTable table;
    if (ParseMessageTable(table, data, size)) Check(table);
    ReleaseMessageTable(table);

    // The bytes as a whole program file, searched for a table.
    static const std::string folder = ScratchFolder("zub-message-table-fuzz");
    static const std::string path = folder + "/program";
    static const bool cleanup = std::atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    LoadMessageTable(table, path.c_str());
    Check(table);
    ReleaseMessageTable(table);
    return 0;
}
