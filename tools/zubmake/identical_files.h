// Finds the files whose contents are the same as an earlier file's: those of one size are
// hashed, and files of the same size and hash are compared byte for byte, so that a hash
// collision never makes two files one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_scan.h"

namespace zubmake {

// For each file of the list, the place of the first file in the list with the same
// contents (its own place when there is none before it). Empty files are never copies:
// they cost nothing either way.
std::vector<size_t> FindIdenticalFiles(const std::vector<const InputEntry*>& files);

}  // namespace zubmake
