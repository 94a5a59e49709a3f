// The one place where data outside the file stream meets the LZ decoder: a short-lived
// decoder with its own window, reading and writing through the given pipe.
#include "archive/data_pipe.h"
#include "archive/pipe_stream.h"
#include "unpack/lz_decoder.h"

bool DecodeNonSolid(DataPipe& pipe, int version, int64_t destSize) {
    PipeStream stream(pipe);
    LzDecoder decoder(stream);
    decoder.Init(nullptr);
    decoder.destSize = destSize;
    return !OutputWithheld(decoder.Decode(version, false));
}
