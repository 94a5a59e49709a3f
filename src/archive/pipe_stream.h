// The LZ decoder's input and output through a data pipe: packed bytes come in through the
// pipe (volumes, decryption, CRC), decoded bytes go back out through it.
#pragma once

#include "archive/data_pipe.h"
#include "run/pump_step.h"
#include "unpack/lz_decoder.h"

class PipeStream final : public UnpackStream {
  public:
    explicit PipeStream(DataPipe& pipe) : pipe_(pipe) {}
    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        return pipe_.ReadPacked(buffer, count);
    }
    void WriteUnpacked(const uint8_t* data, uint32_t size) override {
        pipe_.WriteUnpacked(data, size);
    }
    // Long filter work pumps as the pipe's reads and writes do; a cancel ends the run there.
    bool Pump() override {
        PumpStep();
        return true;
    }

  private:
    DataPipe& pipe_;
};
