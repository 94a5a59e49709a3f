// Built by the layer check only, which expects it not to compile: the decoders' layer
// must not see the run state above it.
#include "run/install_session.h"
#include "unpack/lz_decoder.h"

int UpwardInclude() {
    return Session().cancelState;
}
