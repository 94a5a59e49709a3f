// Multi-volume archives: naming the next volume and moving the reader over to it.
#pragma once

#include <cstdint>

class ArchiveReader;

// The entry being read when the volume changes: the packed CRC of its part so far goes in,
// where its data goes on comes back.
struct VolumeSwitch {
    uint32_t packedCrc = 0xFFFFFFFFu;
    // Whether the entry goes on past the new volume too.
    bool continues = false;
    // Its packed bytes in the new volume; -1 when that stays as it was.
    int64_t packedSize = -1;
    int64_t volumeLength = 0;
};

// Turns a volume's name (a 1024-byte buffer, changed in place) into the next volume's.
void MakeNextVolumeName(char* name, bool oldNumbering);

// Closes the current volume, opens the next one (asking the user when it cannot be found)
// and reads the block where the work goes on. `entry` describes the entry being read, or is
// null between entries. False when the user gave up; the old volume is then open again at
// its old position.
bool OpenNextVolume(ArchiveReader& archive, char command, VolumeSwitch* entry = nullptr);
