#pragma once

#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <QByteArray>

#include <vector>

// Type tag of the background segment stream on a byte-block connector.
inline constexpr const char kBGV1SubType[] = "BrevantConnBGV1";

// Encoding primitives of the background segment records (little-endian, no padding). Decoders
// return 0 and advance pos, or -1 (logged) with pos unchanged; encoders write at the cursor
// into a buffer sized with the encodedSize operations and advance it.
class SegmentBase
{
public:
    static int decodeDouble(const QByteArray& block, int& pos, double& value);
    // A uint32 byte count (a multiple of 8 below 2147483646) and the doubles; the vector is
    // emptied first and stays empty on failure.
    static int decodeVector(const QByteArray& block, int& pos, std::vector<double>& values);
    static void encodeVector(char*& cursor, const std::vector<double>& values);
    // cycleNum (4 bytes), sampleOffset (8), samplesPerCycle (4).
    static void encodeCyple(char*& cursor, const s_Cyple& position);
    static int encodedSizeVector(const std::vector<double>& values) { return 4 + 8 * static_cast<int>(values.size()); }
    static int encodedSizeCyple() { return 16; }
};

// Version 1 of the background segment: one analysed stretch of EEG with its background
// frequency distribution. Fields in encoding order.
class SegmentBGV1 : public SegmentBase
{
public:
    std::vector<double> Id; // one element in a valid record: the running number
    s_Cyple Begin;
    s_Cyple End;
    std::vector<double> Voltage;
    std::vector<double> FreqDist; // 4 band percentages, then 4 amplitude classes
    std::vector<double> aEEG;
    std::vector<double> Continuity;

    virtual void encode(char*& cursor) const;
    // 52 bytes plus 8 per vector element.
    virtual int encodedSize() const;
    // 0, or -1 (logged with the failing field and pos) with pos at the start of that field;
    // the fields before it keep their decoded values.
    virtual int decode(const QByteArray& block, int& pos);
    // 0 when Id holds exactly one element, else -1 with a warning.
    virtual int isValid() const;
};
