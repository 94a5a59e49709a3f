// The name and time fields of file headers as the reader decodes them; the builder's
// encoders (zubmake's name_encoding and time_encoding) write what these read, and the tests
// run each pair as a round trip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/header_reader.h"
#include "platform/base.h"
#include "platform/time_stamp.h"

// The packed Unicode name form: `enc` (encLength bytes) rebuilds a wide name from the
// narrow one; at most maxOut units including the terminator are written to `wide`.
// `narrow` must hold at least maxOut bytes.
void DecodeUnicodeName(const uint8_t* narrow, const uint8_t* enc, size_t encLength, WChar* wide,
                       size_t maxOut);

// The extended time field at the cursor into the modification, creation, access and
// archiving times (in that order). The modification time must already hold the header's
// MS-DOS time: the field only adds its odd second and fraction.
void DecodeExtendedTimes(ByteCursor& cursor, TimeStamp* const times[4]);
