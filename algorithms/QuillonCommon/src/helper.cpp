/*
 * Decodes a 32-bit unsigned value from four bytes, lowest byte first, and moves pos past them, so
 * repeated calls walk through a block; a refused read leaves pos and value unchanged.
 */
#include <quilloncommon/helper.h>

#include <QDebug>

int decodeUint32(const QByteArray& block, int& pos, std::uint32_t& value)
{
    // The sum is formed in 64 bits, so a pos near the int maximum cannot overflow.
    if (pos < 0 || static_cast<qint64>(pos) + 4 > block.size()) {
        qCritical().nospace().noquote() << "QuillonCommon => decode uint32 failed, pos=" << pos
                                        << ", DataBlock.size()=" << block.size();
        return -1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(block.constData()) + pos;
    value = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    pos += 4;
    return 0;
}
