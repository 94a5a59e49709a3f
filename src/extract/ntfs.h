// NTFS security data and alternate streams carried by subblocks after an extracted entry.
// They take effect on NT systems only; elsewhere they are passed over.
#pragma once

#include "platform/base.h"

class ArchiveReader;
struct ExtractOptions;

// Applies the archive's current subblock to the entry just extracted as name / wideName
// (wide may be null): "ACL" when the settings restore security, "STM" always.
void ApplySubblock(ExtractOptions& settings, ArchiveReader& archive, const char* name,
                   const WChar* wideName);
void RestoreSecurity(ArchiveReader& archive, const char* name, const WChar* wideName);
void RestoreStream(ArchiveReader& archive, const char* name, const WChar* wideName);
// A stream name that names a stream of the file it is appended to: a colon, then a name
// without separators or further colons, and at most the data type after it.
bool IsPlainStreamName(const WChar* name, size_t units);
