/*
 * Reads and writes a standalone VAG file. ReadVagFile checks the "VAGp" mark, the header's length,
 * a nonzero rate and that the stated data size fits after the header. It then keeps the name up to
 * its first zero byte and only the whole ADPCM blocks within that size. WriteVagFile puts the same
 * fields back at the same big-endian offsets, takes the data size from the blocks it is given and
 * leaves the reserved bytes zero.
 */
#include "sound/VagFile.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "sound/SpuAdpcm.h"

#include <algorithm>
#include <cstring>

namespace vu2 {

namespace {

// Byte offsets within the 48-byte header; the name field is 16 bytes and need not end in a zero.
constexpr size_t kVersionAt = 4, kSizeAt = 12, kRateAt = 16, kNameAt = 32, kNameBytes = 16;

Error NotAVag(const std::string& why)
{
    return Error("The file is no .VAG sound: " + why);
}

} // namespace

VagFile ReadVagFile(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "VAGp", 4) != 0)
        throw NotAVag("it does not start with \"VAGp\"");
    if (bytes.size() < kVagHeaderBytes)
        throw NotAVag("its header is cut short");
    VagFile vag;
    vag.Version = LoadBE32(bytes.data() + kVersionAt);
    vag.SampleRate = LoadBE32(bytes.data() + kRateAt);
    if (vag.SampleRate == 0)
        throw NotAVag("its sample rate is 0");
    const uint32_t size = LoadBE32(bytes.data() + kSizeAt);
    // The size is compared with what follows the header rather than added to the header's length,
    // so a huge stated size cannot wrap; the subtraction cannot wrap either, since the header's
    // length was checked above.
    if (size > bytes.size() - kVagHeaderBytes)
        throw NotAVag("it says it holds " + std::to_string(size) + " bytes of sound, but "
            + std::to_string(bytes.size() - kVagHeaderBytes) + " follow its header");
    const char* name = reinterpret_cast<const char*>(bytes.data() + kNameAt);
    // strnlen stops at 16, so a name that fills the field with no zero is kept whole.
    vag.Name.assign(name, strnlen(name, kNameBytes));
    // A remainder shorter than one block is dropped, so Blocks is always a whole number of blocks.
    const size_t whole = size - size % kAdpcmBlockBytes;
    vag.Blocks.assign(
        bytes.begin() + kVagHeaderBytes, bytes.begin() + static_cast<std::ptrdiff_t>(kVagHeaderBytes + whole));
    return vag;
}

std::vector<uint8_t> WriteVagFile(const VagFile& vag)
{
    // Sized once: GCC 12 takes an insert after the header for an overflow.
    std::vector<uint8_t> out(kVagHeaderBytes + vag.Blocks.size(), 0);
    std::memcpy(out.data(), "VAGp", 4);
    StoreBE32(out.data() + kVersionAt, vag.Version);
    // The stored size is the blocks' length as given, whole blocks or not.
    StoreBE32(out.data() + kSizeAt, static_cast<uint32_t>(vag.Blocks.size()));
    StoreBE32(out.data() + kRateAt, vag.SampleRate);
    // A longer name is cut to 16 bytes; a shorter one leaves the rest of the field at the vector's
    // zero fill.
    std::memcpy(out.data() + kNameAt, vag.Name.data(), std::min(vag.Name.size(), kNameBytes));
    std::copy(vag.Blocks.begin(), vag.Blocks.end(), out.begin() + kVagHeaderBytes);
    return out;
}

} // namespace vu2
