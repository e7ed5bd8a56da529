// Feeds arbitrary bytes to the EDF+ annotation (TAL) parser; the first byte picks whether
// the block starts with a time-keeping annotation.
#include "EdfParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool timekeeping = data[0] & 1;
    std::vector<char> bytes(data + 1, data + size);
    long long onset = 0;
    std::vector<velk_edf::TalAnnotation> out;
    if (velk_edf::parseTalBlock(bytes.data(), static_cast<long long>(bytes.size()), timekeeping,
                                &onset, &out) == 0) {
        for (const auto& a : out)
            if (a.text.empty() || a.text.size() > 512 || a.duration.size() > 20)
                std::abort();
    }
    long long ticks = 0;
    velk_edf::parseTicks(bytes.data(), static_cast<long long>(bytes.size()), timekeeping, ticks);
    return 0;
}
