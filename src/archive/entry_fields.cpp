/*
 * Rebuilds two compact header fields: a wide name from its narrow form plus an encoded byte
 * string, and up to four time stamps behind one flag word. Both decoders take their input front to
 * back and keep nothing between calls. The name decoder checks its lengths itself, while the time
 * decoder leaves that to the cursor, which yields zeros past its end.
 */
#include "archive/entry_fields.h"

#include "archive/format.h"

void DecodeUnicodeName(const uint8_t* narrow, const uint8_t* enc, size_t encLength, WChar* wide,
                       size_t maxOut) {
    if (maxOut == 0) return;
    size_t out = 0;
    if (encLength > 0) {
        unsigned high = enc[0];
        size_t in = 1;
        unsigned flags = 0;
        int flagBits = 0;
        // Every step checks the bytes it takes: a damaged name must not read past its field.
        while (in < encLength && out < maxOut) {
            if (flagBits == 0) {
                flags = enc[in++];
                flagBits = 8;
                if (in >= encLength) break;
            }
            // The top two bits pick the step and are then shifted out, so one flag byte serves
            // four steps.
            switch (flags >> 6) {
                case 0:
                    wide[out++] = enc[in++];
                    break;
                case 1:
                    wide[out++] = static_cast<WChar>(enc[in++] + (high << 8));
                    break;
                case 2:
                    if (in + 1 >= encLength) {
                        in = encLength;
                        break;
                    }
                    wide[out++] = static_cast<WChar>(enc[in] + (enc[in + 1] << 8));
                    in += 2;
                    break;
                case 3: {
                    unsigned length = enc[in++];
                    // The low seven bits plus 2 are the run length. 0x03 copies 5 narrow bytes
                    // unchanged; 0x83 takes one more byte, adds it to each of 5 narrow bytes
                    // modulo 256 and puts the shared high byte above them. Both read `narrow` at
                    // the output position, so the two names stay aligned.
                    if (length & 0x80) {
                        if (in >= encLength) break;
                        unsigned correction = enc[in++];
                        for (length = (length & 0x7F) + 2; length > 0 && out < maxOut; --length) {
                            wide[out] = static_cast<WChar>(((narrow[out] + correction) & 0xFF) +
                                                           (high << 8));
                            ++out;
                        }
                    } else {
                        for (length += 2; length > 0 && out < maxOut; --length) {
                            wide[out] = narrow[out];
                            ++out;
                        }
                    }
                    break;
                }
            }
            flags = (flags << 2) & 0xFF;
            flagBits -= 2;
        }
    }
    // A full buffer gives up its last unit to the terminator.
    wide[out < maxOut ? out : maxOut - 1] = 0;
}

void DecodeExtendedTimes(ByteCursor& reader, TimeStamp* const times[4]) {
    unsigned flags = reader.Get2();
    for (int i = 0; i < 4; ++i) {
        unsigned nibble = (flags >> ((3 - i) * 4)) & 0xF;
        if ((nibble & kTimePresent) == 0) continue;
        TimeStamp& time = *times[i];
        if (i > 0) time.FromDosTime(reader.Get4());
        if (nibble & kTimeOddSecond) ++time.second;
        int count = static_cast<int>(nibble & kTimeFractionBytes);
        int32_t fraction = 0;
        // The stored bytes are the upper ones of a 24-bit value: two bytes land at shifts 8 and
        // 16, three at 0, 8 and 16.
        for (int j = 0; j < count; ++j)
            fraction |= static_cast<int32_t>(reader.Get1()) << (8 * (j + 3 - count));
        time.fraction = fraction;
    }
}
