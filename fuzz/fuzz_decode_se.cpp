// The sound-effect bank's table, read from any bytes at any place the table
// record could claim. The first eight bytes are the entry's pointer and size,
// the rest is the file. The table must list only complete pairs that lie in
// the bank, at most 254 of them, each with a length, one line each.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "document/EffectList.h"

#include <string_view>

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input in(data, size);
    const uint32_t pointer = in.U32();
    const uint32_t length = in.U32();
    const std::span<const uint8_t> rest = in.Rest();
    vu2::MemoryStream file(vu2::Bytes(rest.begin(), rest.end()));

    vu2::Catalogue cat;
    cat.DatPointer[3] = pointer;
    cat.DatSize[3] = length;
    std::vector<std::string> lines{"kept"};
    try {
        vu2::DecodeSE(file, cat, 3, lines);
    } catch (const vu2::Error& e) {
        Check(std::string_view(e.what()) == "Stream read error", "only a read error");
        Check(int64_t{pointer} + length > file.Size(), "read error only for a bank past the end");
        Check(lines.size() == 1, "nothing listed on error");
        return 0;
    }
    Check(int64_t{pointer} + length <= file.Size(), "a bank past the end is refused");
    Check(cat.SeCount <= 254, "at most 254 effects");
    Check(lines.size() == 1u + cat.SeCount, "one line per effect, appended");
    const int64_t start = length >= 268
            && data[8 + pointer + 264] | data[8 + pointer + 265] | data[8 + pointer + 266] | data[8 + pointer + 267]
        ? 264
        : 272;
    for (int k = 1; k <= cat.SeCount; ++k) {
        Check(lines[static_cast<size_t>(k)] == "Sound Effect #" + std::to_string(k), "line text");
        Check(cat.SeSize[static_cast<size_t>(k)] != 0, "a listed effect has a length");
        Check(start + 8 * k <= int64_t{length}, "a listed pair lies inside the bank");
    }
    return 0;
}
