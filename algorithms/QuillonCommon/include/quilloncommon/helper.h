#pragma once

#include <QByteArray>
#include <cstdint>

// Little-endian uint32 fields of the plug-ins' binary records.

// Reads 4 bytes at pos and advances pos by 4: 0, or -1 (logged) when they do not fit.
int decodeUint32(const QByteArray& block, int& pos, std::uint32_t& value);
// Stores value at cursor (4 bytes) and advances the cursor by 4.
inline void encodeUint32(char*& cursor, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        *cursor++ = static_cast<char>((value >> (8 * i)) & 0xffu);
}
