// The stubs an installation of zubsfx carries, found by name relative to zubmake itself.
#pragma once

#include <filesystem>
#include <string>

namespace zubmake {

namespace fs = std::filesystem;

// The stub `--sfx` names: "windows", "windows-x64" or "linux" is looked up in the stub
// folder; anything else is a path and stays as given. Throws a UsageError for a name whose
// stub is missing and for a word that is neither a name nor a file.
fs::path ResolveStub(const std::string& sfx);

// The lines `--help` ends with: each name and the stub it stands for, or that it is missing.
std::string StubListing();

}  // namespace zubmake
