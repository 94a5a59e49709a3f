/*
 * Converts names between UTF-8 and UTF-16 and builds the bytes stored for a name in an archive.
 * MakeNameField checks a name and then takes one of three routes: plain ASCII bytes, UTF-8, or a
 * narrow OEM name followed by a zero and a packed form of the UTF-16 name. For the packed form,
 * EncodeUnicodeName has PlanFor work out the cheapest operations for several high bytes and writes
 * out the best plan. Some operations refer to the narrow name by position, so that name must be
 * final before the packing starts.
 */
#include "name_encoding.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "errors.h"
#include "platform/charset.h"

namespace zubmake {

// Strict decoding: the first malformed sequence ends it with false, and out then holds just the
// characters before it. Empty text succeeds with an empty result.
bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
        uint8_t lead = byte(i);
        uint32_t code;
        size_t extra;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 are excluded from this range because they could only begin
            // overlong forms of ASCII characters.
            code = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this keeps the loop below from
        // reading past the end of a cut-off sequence.
        if (extra > 0 && i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t next = byte(i + k);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last plane are not characters.
        static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        // Beyond 0xFFFF a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper ten
        // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

// The reverse of Utf8ToUtf16, equally strict: a surrogate without its partner returns false and
// leaves out with the text converted so far.
bool Utf16ToUtf8(const std::u16string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low surrogate is already part of code; without this step the next round would
            // reject it as unpaired.
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return true;
}

bool IsPlainAscii(const std::u16string& name) {
    return std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; });
}

std::string NarrowOemName(const std::u16string& name) {
    std::vector<WChar> wide(name.begin(), name.end());
    wide.push_back(0);
    // Four bytes per unit is the most any code page or UTF-8 needs.
    std::vector<char> narrow(name.size() * 4 + 1);
    // The buffer starts as zeros and the conversion to OEM is done in place, so the returned
    // string ends at the first zero byte.
    WideToAnsi(wide.data(), narrow.data(), static_cast<int>(narrow.size()));
    AnsiToOem(narrow.data(), narrow.data());
    return std::string(narrow.data());
}

namespace {

// What one operation of the packed form does.
enum class Op : uint8_t { Low, High, Full, Copy, Corrected };

// One operation of a plan. It covers the same positions in the wide and the narrow name;
// correction matters for Op::Corrected alone.
struct Step {
    Op op;
    int length;  // characters covered
    uint8_t correction;
};

constexpr int kMinRun = 2;
// The length is stored less kMinRun in seven bits, as the top bit marks a corrected run. The
// longest run is thus 127 + 2 = 129 characters.
constexpr int kMaxRun = 0x7F + kMinRun;
constexpr int kNone = INT_MAX / 2;

// The shortest encoding for one choice of the high byte, found by dynamic programming over
// (position, operations so far modulo 4): a flag byte is paid for at every fourth operation.
struct Plan {
    // Counts the whole packed form: the high byte, the flag bytes and the operands. The initial
    // kNone loses to any real plan.
    int bytes = kNone;
    std::vector<Step> steps;
};

// Works from the end of the name to its start, so the costs of all later positions are known when
// a position is decided. With high 0x04, wide 0x0434 0x0432 0x0430 and narrow bytes 0xA4 0xA2
// 0xA0, one corrected run covers everything for 4 bytes: high byte, flags, length and correction.
Plan PlanFor(const std::string& narrow, const std::u16string& wide, uint8_t high) {
    const int n = static_cast<int>(wide.size());
    const int narrowLength = static_cast<int>(narrow.size());
    auto narrowAt = [&](int i) { return static_cast<uint8_t>(narrow[i]); };
    // Runs that start at each position: copied and corrected.
    std::vector<int> copyRun(n + 1, 0), fixRun(n + 1, 0);
    for (int i = n - 1; i >= 0; --i) {
        if (i < narrowLength && wide[i] == narrowAt(i))
            copyRun[i] = std::min(kMaxRun, copyRun[i + 1] + 1);
        if (i < narrowLength && (wide[i] >> 8) == high) {
            // The difference is taken modulo 256: 0x30 - 0xA0 gives 0x90, and adding that to 0xA0
            // gives 0x30 again. The run lasts while the same correction fits and the high byte
            // stays the same.
            uint8_t correction = static_cast<uint8_t>((wide[i] & 0xFF) - narrowAt(i));
            int run = 1;
            while (run < kMaxRun && i + run < n && i + run < narrowLength &&
                   (wide[i + run] >> 8) == high &&
                   static_cast<uint8_t>(narrowAt(i + run) + correction) == (wide[i + run] & 0xFF))
                ++run;
            fixRun[i] = run;
        }
    }
    // cost[i][k]: bytes to encode wide[i..] when k operations of the current group are used.
    std::vector<std::array<int, 4>> cost(n + 1);
    std::vector<std::array<Step, 4>> choice(n + 1);
    // Nothing is left to encode at the end, and a partly used flag byte was paid for by the first
    // operation of its group.
    for (int k = 0; k < 4; ++k) cost[n][k] = 0;
    for (int i = n - 1; i >= 0; --i) {
        for (int k = 0; k < 4; ++k) {
            int flag = k == 0 ? 1 : 0;
            int next = (k + 1) % 4;
            int best = kNone;
            Step pick{Op::Full, 1, 0};
            auto consider = [&](Op op, int length, int operandBytes, uint8_t correction) {
                int total = flag + operandBytes + cost[i + length][next];
                // On a tie the operation considered first stays, so single characters win over
                // runs and shorter runs over longer ones of the same kind.
                if (total < best) {
                    best = total;
                    pick = Step{op, length, correction};
                }
            };
            if (wide[i] < 0x100) consider(Op::Low, 1, 1, 0);
            if ((wide[i] >> 8) == high) consider(Op::High, 1, 1, 0);
            // Possible for every character, so each cell gets a real cost even when no other
            // operation fits.
            consider(Op::Full, 1, 2, 0);
            // All lengths are tried, since the cheapest continuation may start before the longest
            // run ends.
            for (int length = kMinRun; length <= copyRun[i]; ++length)
                consider(Op::Copy, length, 1, 0);
            if (fixRun[i] >= kMinRun) {
                auto correction = static_cast<uint8_t>((wide[i] & 0xFF) - narrowAt(i));
                for (int length = kMinRun; length <= fixRun[i]; ++length)
                    consider(Op::Corrected, length, 2, correction);
            }
            cost[i][k] = best;
            choice[i][k] = pick;
        }
    }
    Plan plan;
    // The extra byte is the high byte that opens the packed form.
    plan.bytes = 1 + cost[0][0];
    // Follows the choices forward from the start, advancing k exactly as the costs assumed.
    for (int i = 0, k = 0; i < n; k = (k + 1) % 4) {
        plan.steps.push_back(choice[i][k]);
        i += choice[i][k].length;
    }
    return plan;
}

}  // namespace

std::vector<uint8_t> EncodeUnicodeName(const std::string& narrow, const std::u16string& wide) {
    // High bytes worth trying: none, and the most frequent ones of the name.
    std::map<uint8_t, int> counts;
    for (char16_t c : wide)
        if (c >= 0x100) ++counts[static_cast<uint8_t>(c >> 8)];
    std::vector<std::pair<int, uint8_t>> ranked;
    // Counts are negated so that the ascending sort puts the most frequent high byte first; equal
    // counts go to the smaller byte.
    for (auto [high, count] : counts) ranked.push_back({-count, high});
    std::sort(ranked.begin(), ranked.end());
    std::vector<uint8_t> candidates = {0};
    for (size_t i = 0; i < ranked.size() && i < 8; ++i) candidates.push_back(ranked[i].second);

    Plan best;
    uint8_t bestHigh = 0;
    for (uint8_t high : candidates) {
        Plan plan = PlanFor(narrow, wide, high);
        // A later candidate must be strictly shorter to win, so ties keep the earlier one,
        // beginning with 0.
        if (plan.bytes < best.bytes) {
            best = std::move(plan);
            bestHigh = high;
        }
    }

    std::vector<uint8_t> out;
    out.push_back(bestHigh);
    size_t position = 0;
    for (size_t group = 0; group < best.steps.size(); group += 4) {
        // The flag byte comes before its operands but is known only after them, so its place is
        // reserved. It is kept as an index because push_back may move the buffer.
        size_t flagAt = out.size();
        out.push_back(0);
        for (size_t s = group; s < group + 4 && s < best.steps.size(); ++s) {
            const Step& step = best.steps[s];
            char16_t c = wide[position];
            // Each operation has two bits, the first of a group in the top ones: shifts 6, 4, 2
            // and 0. Op::Low is code 0 and sets no bits.
            int shift = 6 - 2 * static_cast<int>(s - group);
            switch (step.op) {
                case Op::Low:
                    out.push_back(static_cast<uint8_t>(c));
                    break;
                case Op::High:
                    out[flagAt] |= static_cast<uint8_t>(1 << shift);
                    out.push_back(static_cast<uint8_t>(c & 0xFF));
                    break;
                case Op::Full:
                    out[flagAt] |= static_cast<uint8_t>(2 << shift);
                    out.push_back(static_cast<uint8_t>(c & 0xFF));
                    out.push_back(static_cast<uint8_t>(c >> 8));
                    break;
                case Op::Copy:
                    out[flagAt] |= static_cast<uint8_t>(3 << shift);
                    out.push_back(static_cast<uint8_t>(step.length - kMinRun));
                    break;
                case Op::Corrected:
                    out[flagAt] |= static_cast<uint8_t>(3 << shift);
                    // Shares code 3 with Op::Copy; the top bit of the length byte tells them
                    // apart. A corrected run of 3 is written as 0x81 and then the correction.
                    out.push_back(static_cast<uint8_t>(0x80 | (step.length - kMinRun)));
                    out.push_back(step.correction);
                    break;
            }
            position += static_cast<size_t>(step.length);
        }
    }
    return out;
}

namespace {

std::string DisplayName(const std::u16string& name) {
    std::string text;
    if (!Utf16ToUtf8(name, text)) text = "(name with broken UTF-16)";
    return text;
}

}  // namespace

NameField MakeNameField(const std::u16string& name, NameForm form) {
    if (name.empty()) throw ToolError("an archived name is empty");
    // A zero ends the narrow name in the packed layout below, so one inside the name would split
    // the field in the wrong place.
    if (name.find(u'\0') != std::u16string::npos)
        throw ToolError("archived name contains a zero character: " + DisplayName(name));
    if (name.size() > kMaxNameUnits)
        throw ToolError("archived name is longer than " + std::to_string(kMaxNameUnits) +
                        " characters: " + DisplayName(name));
    NameField field;
    // ASCII needs neither a second form nor the unicode mark, whichever form was asked for.
    if (IsPlainAscii(name)) {
        field.bytes.assign(name.begin(), name.end());
        return field;
    }
    field.unicode = true;
    if (form == NameForm::Utf8) {
        std::string utf8;
        if (!Utf16ToUtf8(name, utf8))
            throw ToolError("archived name is not valid Unicode: " + DisplayName(name));
        if (utf8.size() > kMaxNameFieldBytes)
            throw ToolError("archived name is too long in UTF-8: " + DisplayName(name));
        field.bytes.assign(utf8.begin(), utf8.end());
        return field;
    }
    // The reader keeps at most 1023 bytes of the narrow name; a longer narrow form is cut
    // at a whole character, and the packed form then refers only to what is kept.
    std::string narrow = NarrowOemName(name);
    for (size_t units = name.size(); narrow.size() > kMaxNameUnits && units > 0;) {
        // Shrinks in proportion to the excess: 1000 units that gave 2046 bytes, against a limit of
        // 1023, become 500. The quotient is always below the old count, so the loop ends.
        units = units * kMaxNameUnits / narrow.size();
        // A cut right after a high surrogate would split a pair, so that unit is dropped too.
        if (units > 0 && (name[units - 1] & 0xFC00) == 0xD800) --units;
        narrow = NarrowOemName(name.substr(0, units));
    }
    // Gets the whole wide name but the shortened narrow one; characters past the narrow end are
    // encoded without copying from it.
    std::vector<uint8_t> encoded = EncodeUnicodeName(narrow, name);
    field.bytes.assign(narrow.begin(), narrow.end());
    field.bytes.push_back(0);
    field.bytes.insert(field.bytes.end(), encoded.begin(), encoded.end());
    // Checked last because the limit covers the narrow name, the zero and the packed form
    // together.
    if (field.bytes.size() > kMaxNameFieldBytes)
        throw ToolError("archived name is too long: " + DisplayName(name));
    return field;
}

}  // namespace zubmake
