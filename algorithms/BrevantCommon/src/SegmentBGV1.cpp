/*
 * Writes a segment to a byte buffer and reads it back field by field in one fixed order, from Id
 * to Continuity. encode(), encodedSize() and decode() each spell out that list, so a field added
 * or moved has to change in all three. Reading stops at the first field that fails, logs its name
 * and returns -1.
 */
#include <brevantcommon/SegmentBGV1.h>

#include <quilloncommon/helper.h>

#include <QDebug>

namespace {

// Returns -1 so that a caller can log and leave in one statement; pos is printed as the failed
// reader left it.
int failField(const char* field, int pos)
{
    qCritical().nospace().noquote() << "QuillonCommon / decodeSeg => decode " << field << " failed, pos=" << pos;
    return -1;
}

// Reads in the order encodeCyple() writes. The names are passed in so that the log tells Begin
// from End.
int decodePosition(const QByteArray& block, int& pos, s_Cyple& c, const char* cycleName, const char* offsetName,
                   const char* spcName)
{
    if (decodeUint32(block, pos, c.cycleNum) != 0)
        return failField(cycleName, pos);
    if (SegmentBase::decodeDouble(block, pos, c.sampleOffset) != 0)
        return failField(offsetName, pos);
    if (decodeUint32(block, pos, c.samplesPerCycle) != 0)
        return failField(spcName, pos);
    return 0;
}

} // namespace

// The field readers and writers are those of the spike and pattern records.
int SegmentBase::decodeDouble(const QByteArray& block, int& pos, double& value)
{
    return VigilarSeg::decodeDouble(block, pos, value);
}

int SegmentBase::decodeVector(const QByteArray& block, int& pos, std::vector<double>& values)
{
    return VigilarSeg::decodeVector(block, pos, values);
}

void SegmentBase::encodeVector(char*& cursor, const std::vector<double>& values)
{
    VigilarSeg::encodeVector(cursor, values);
}

void SegmentBase::encodeCyple(char*& cursor, const s_Cyple& position)
{
    encodeUint32(cursor, position.cycleNum);
    VigilarSeg::encodeDouble(cursor, position.sampleOffset);
    encodeUint32(cursor, position.samplesPerCycle);
}

void SegmentBGV1::encode(char*& cursor) const
{
    encodeVector(cursor, Id);
    encodeCyple(cursor, Begin);
    encodeCyple(cursor, End);
    encodeVector(cursor, Voltage);
    encodeVector(cursor, FreqDist);
    encodeVector(cursor, aEEG);
    encodeVector(cursor, Continuity);
}

int SegmentBGV1::encodedSize() const
{
    return encodedSizeVector(Id) + 2 * encodedSizeCyple() + encodedSizeVector(Voltage) + encodedSizeVector(FreqDist)
        + encodedSizeVector(aEEG) + encodedSizeVector(Continuity);
}

// Fills the object in place: after a failure the fields before the bad one already hold new
// values.
int SegmentBGV1::decode(const QByteArray& block, int& pos)
{
    if (decodeVector(block, pos, Id) != 0)
        return failField("Id", pos);
    // decodePosition() has logged the failure itself, hence the bare -1; End is not read once
    // Begin has failed.
    if (decodePosition(block, pos, Begin, "Begin.cycleNum", "Begin.sampleOffset", "Begin.samplesPerCycle") != 0
        || decodePosition(block, pos, End, "End.cycleNum", "End.sampleOffset", "End.samplesPerCycle") != 0)
        return -1;
    if (decodeVector(block, pos, Voltage) != 0)
        return failField("Voltage", pos);
    if (decodeVector(block, pos, FreqDist) != 0)
        return failField("FreqDist", pos);
    if (decodeVector(block, pos, aEEG) != 0)
        return failField("aEEG", pos);
    if (decodeVector(block, pos, Continuity) != 0)
        return failField("Continuity", pos);
    return 0;
}

// A status, not a truth value: 0 means valid. Id needs exactly one entry, so two are refused like
// none.
int SegmentBGV1::isValid() const
{
    if (Id.size() == 1)
        return 0;
    qWarning() << "Segment without Id";
    return -1;
}
