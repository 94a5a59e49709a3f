// Basic types and constants shared by the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

// Wide texts are UTF-16 on every platform.
using WChar = char16_t;

// Paths live in buffers of this many characters: 1023 and a terminator.
constexpr int kPathBuffer = 1024;

// File attribute bits, with the values the archive format stores.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Positioning methods; the values are those of the Windows calls.
enum SeekMethod : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

// A point in time as a count of 100-ns units since 1601-01-01 UTC.
using FileTime = uint64_t;
