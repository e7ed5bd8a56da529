// Feeds arbitrary bytes to the EDF/BDF header parser.
#include "EdfParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size copies, so that AddressSanitizer sees any read past the end.
    std::vector<char> bytes(data, data + size);
    const long long len = static_cast<long long>(size);
    const long long hdr = velk_edf::headerSizeFromFixedPart(bytes.data(), len);
    velk_edf::ParsedHeader h;
    const int rc = velk_edf::parseHeader(bytes.data(), len, h);
    if (rc == 0) {
        // A header that parses must describe itself consistently.
        if (hdr != h.headerSize || h.signalList.empty() || h.signalList.size() > 261
            || h.recordSize <= 0 || h.recordSize > velk_edf::MaxRecordSize || h.records < 1)
            std::abort();
    }
    return 0;
}
