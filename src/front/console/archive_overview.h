// What --list and --info show of the installer's own archive, installing nothing.
#pragma once

// One line per entry: size, time of change and name, as `zubmake list -v` has them.
void ListOwnArchive();
// The title, the files and their size, what the script does, encryption, the version.
// `title` is the caption the run starts with.
void DescribeOwnArchive(const char* title);
