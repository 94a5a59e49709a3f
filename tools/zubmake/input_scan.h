// Turns the files and folders named on the command line into the list of entries to
// archive: folders recursively, each folder before what it holds, names in a fixed order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_files.h"

namespace zubmake {

struct InputEntry {
    fs::path source;      // where it is on disk
    std::u16string name;  // archived name, components separated by '\'
    HostInfo info;
};

using WarningSink = std::function<void(const std::string&)>;

// A folder given as "dir" is archived as "dir\..."; given as "dir/." (or ".", "..", a
// root) its contents go to the top level. Symbolic links inside folders to files within
// the inputs are archived as the files they name; links to files elsewhere only with
// `dereference` (else passed over with a warning naming them, since an installer should
// not carry what its maker did not give). Links to folders, links to nothing and special
// files are passed over with a warning. Files that are the same as one of `skip` (the
// output) are passed over too. A name that is not UTF-8 is archived with each stray byte
// read as Latin-1, with a warning; with `windowsNames` (a Windows stub) names Windows
// cannot create are warned about. Throws ToolError for missing or unreadable inputs,
// duplicate names and names the archive cannot hold.
std::vector<InputEntry> ScanInputs(const std::vector<fs::path>& inputs,
                                   const std::vector<fs::path>& skip, const WarningSink& warn,
                                   bool dereference = false, bool windowsNames = false);

// The archived name in the form users type it ('/' or '\' between components).
std::u16string ArchivedNameFromUser(const std::string& text);

}  // namespace zubmake
