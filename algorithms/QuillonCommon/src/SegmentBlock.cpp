#include <quilloncommon/SegmentBlock.h>

#include <QDebug>

namespace segmentblock {

// The texts are the same for every record type.
void reportInvalidCount(std::uint32_t count)
{
    qCritical().nospace().noquote()
        << "VigilarCommon / bin2structarray_VigilarSeg => invalid segmant count in data block, nSegCount=" << count;
}

void reportRecordFailure(int pos)
{
    qCritical().nospace().noquote()
        << "VigilarCommon / bin2structarray_VigilarSeg => decodeSeg() failed at position " << pos;
}

void reportBlockTooLarge(std::uint32_t count, qint64 bytes)
{
    qCritical().nospace() << "VigilarCommon / segments2bin => " << count << " segments need " << bytes
                          << " bytes, more than a block holds.";
}

} // namespace segmentblock
