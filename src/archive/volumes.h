// Multi-volume archives: naming the next volume and moving the reader over to it.
#pragma once

class ArchiveReader;
class DataPipe;

// Turns a volume's name (a 1024-byte buffer, changed in place) into the next volume's.
void MakeNextVolumeName(char* name, bool oldNumbering);

// Closes the current volume, opens the next one (asking the user when it cannot be found)
// and reads the block where the work goes on. `pipe` is the data pipe of the entry being
// read, or null between entries. False when the user gave up; the old volume is then open
// again at its old position.
bool OpenNextVolume(ArchiveReader& archive, DataPipe* pipe, char command);
