#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <cstring>

// Little-endian uint32 fields of the plug-ins' binary records.

// Reads 4 bytes at pos and advances pos by 4: 0, or -1 (logged) when they do not fit.
int decodeUint32(const QByteArray& block, int& pos, std::uint32_t& value);
// Stores value at cursor (4 bytes) and advances the cursor by 4.
inline void encodeUint32(char*& cursor, std::uint32_t value)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(cursor, &value, 4); // the value's bytes are its encoding
    cursor += 4;
#else
    for (int i = 0; i < 4; ++i)
        *cursor++ = static_cast<char>((value >> (8 * i)) & 0xffu);
#endif
}
