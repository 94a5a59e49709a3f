#include "installer_prefix.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"
#include "errors.h"
#include "installer_check.h"
#include "platform/version.h"
#include "translation_kit.h"

namespace zubmake {

namespace {

constexpr char kTableMarker[] = "***messages**";
constexpr size_t kTableMarkerSize = sizeof(kTableMarker) - 1;
// It looks for the table in 64 reads of 8192 bytes that overlap by 16.
constexpr size_t kTableSearchEnd = 64 * (8192 - 16);
// The archive's marker must start within the installer's one scan after the first bytes.
constexpr size_t kArchiveSearchEnd = kStubScanRead;

bool Contains(const std::string& data, const void* pattern, size_t size) {
    const char* p = static_cast<const char*>(pattern);
    return std::search(data.begin(), data.end(), p, p + size) != data.end();
}

}  // namespace

std::string LoadMessageTable(const fs::path& path, unsigned codePage) {
    std::string table = ReadCheckedMessageTable(path, codePage);
    // The zero byte ends the table before the archive.
    table.push_back('\0');
    return table;
}

bool IsWindowsStub(const std::string& prefix) {
    return prefix.compare(0, 2, "MZ") == 0;
}

std::string BuildInstallerPrefix(const fs::path& stub, const std::optional<fs::path>& messages,
                                 unsigned codePage) {
    std::string prefix = ReadSmallFile(stub, "stub", kArchiveSearchEnd);
    // The installer compares its first bytes with the marker and scans on from there, so a
    // marker that starts within them would never be found.
    if (prefix.size() < static_cast<size_t>(kMarkerSize))
        throw ToolError("stub " + Display(stub) + " is too short to be a program");
    // Only a stub knows how to find and install the archive behind it.
    static const char kStubMark[] = "zubsfx stub ";
    if (!Contains(prefix, kStubMark, sizeof(kStubMark) - 1))
        throw UsageError("--sfx " + Display(stub) +
                         " is not a zubsfx stub (build one, or take zubsfx or zubsfx.exe from an "
                         "installed zubsfx)");
    // The record is filled in once the installer is written; a stub that cannot take it
    // is refused now, before anything is packed.
    FindIntegrityRecord(prefix);
    if (Contains(prefix, kMarker, kMarkerSize))
        throw ToolError("stub " + Display(stub) +
                        " already holds an archive marker: the installer would take it for its "
                        "archive");
    if (messages) {
        // The installer gives up looking for its table at the archive's signature, and
        // takes the first table marker it meets.
        if (Contains(prefix, kMarker, kMarkerSize - 1))
            throw ToolError("stub " + Display(stub) +
                            " holds the archive signature, which hides a message table behind it");
        if (Contains(prefix, kTableMarker, kTableMarkerSize))
            throw ToolError("stub " + Display(stub) + " already holds a message table");
        if (prefix.size() + kTableMarkerSize > kTableSearchEnd)
            throw ToolError("stub " + Display(stub) +
                            " is too large for the installer to find a message table behind it");
        prefix += LoadMessageTable(*messages, IsWindowsStub(prefix) ? codePage : 0);
    }
    if (prefix.size() > kArchiveSearchEnd)
        throw ToolError("stub and message table take " + std::to_string(prefix.size()) +
                        " bytes: the installer finds its archive only within the first " +
                        std::to_string(kArchiveSearchEnd));
    return prefix;
}

}  // namespace zubmake
