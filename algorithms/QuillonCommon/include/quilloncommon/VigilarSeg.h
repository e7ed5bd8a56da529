#pragma once

#include <quilloncommon/SegmentBlock.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// A position in the engine's sample stream.
struct s_Cyple
{
    std::uint32_t cycleNum = 0;
    double sampleOffset = 0.0;       // samples within the cycle, fractions allowed
    std::uint32_t samplesPerCycle = 0;
};

// Distance in samples from b to a (negative: a lies before b), in a's samples per cycle.
inline double sampleDistance(const s_Cyple& a, const s_Cyple& b)
{
    return (static_cast<double>(a.cycleNum) - static_cast<double>(b.cycleNum)) * a.samplesPerCycle
        + (a.sampleOffset - b.sampleOffset);
}

// One result segment of the spike and pattern modules. The member order is the order of the
// binary encoding: little-endian, no padding; a vector is a uint32 byte count followed by its
// elements, a string a uint32 byte count followed by its UTF-8 bytes.
class VigilarSeg
{
public:
    s_Cyple Begin;
    s_Cyple End;
    std::vector<double> Id; // the identifier is the first element
    std::vector<double> channels;
    std::vector<double> PrincipalComponent;
    std::vector<double> Amplitude;
    std::vector<double> Duration;
    std::vector<double> Nwaves;
    std::vector<double> Frequency;
    std::vector<double> MembersIndizes;
    std::vector<double> SpikeFeat;
    std::vector<double> isSpike;
    std::vector<double> TransMtx;
    QString ACNS_MT1;
    QString ACNS_MT2;
    QString ACNS_MOD_FREQ;
    QString Orientation;
    std::vector<double> isNegative;
    std::vector<double> plusWave;
    std::vector<double> spikeType;
    std::vector<double> PotentialField;
    std::vector<double> Localization;
    std::vector<double> AmplitudeDistribution;
    std::vector<double> ClusterId;
    std::vector<double> MaxChannel;
    std::vector<double> OffsetBegin;
    std::vector<double> OffsetEnd;
    std::vector<double> SpikePotField;
    std::vector<double> PeaktimeOffset;
    std::vector<std::int16_t> RawEEGofSpike;
    std::vector<std::int16_t> VaziVOZofSpike;

    // Provided (not defaulted), so that a value-initialised record (emplace_back(), resize) is
    // built by its members' constructors alone, without zeroing its bytes first.
    VigilarSeg() noexcept {}
    VigilarSeg(const VigilarSeg&) = default;
    VigilarSeg& operator=(const VigilarSeg&) = default;
    VigilarSeg& operator=(VigilarSeg&&) = default;
    // Takes other's fields as they lie (see relocate) and leaves it empty.
    VigilarSeg(VigilarSeg&& other) noexcept { swap(other); }

    // The number lists among the fields (all but the two EEG excerpts), in field order.
    static constexpr int NumberListCount = 23;
    static const std::array<std::vector<double> VigilarSeg::*, NumberListCount>& numberLists();
    // Calls f(list) for each of them in field order, list a pointer to member known when compiled.
    template <typename F>
    static void forEachNumberList(F&& f);

    // Exchanges every field with other's (no element is copied).
    void swap(VigilarSeg& other) noexcept;
    // Moves count records from `from` to `to` as bytes, one after the other (`to` lies before
    // `from` or apart from it): no field points into its own record (positions, std::vector and
    // QString handles only), so that a record may change places so. The records at `to` are
    // overwritten without being destroyed: the caller keeps each record exactly once. Bytes holds
    // a record's bytes outside of a record.
    struct Bytes;
    static void relocate(void* to, const void* from, std::size_t count) noexcept;

    // Reads one record at pos and advances pos past it: 0, or -1 (logged with the field's
    // name and pos) at the first field that cannot be read; earlier fields keep their values.
    int decode(const QByteArray& block, int& pos);
    // Writes the encoding at cursor and advances it; the caller provides encodedSize() bytes.
    void encode(char*& cursor) const;
    int encodedSize() const;

    static int decodeDouble(const QByteArray& block, int& pos, double& value);
    static int decodeString(const QByteArray& block, int& pos, QString& value);
    static int decodeVector(const QByteArray& block, int& pos, std::vector<double>& values);
    static int decodeVector(const QByteArray& block, int& pos, std::vector<std::int16_t>& values);
    static void encodeDouble(char*& cursor, double value);
    static void encodeString(char*& cursor, const QString& value);
    static void encodeVector(char*& cursor, const std::vector<double>& values);
    static void encodeVector(char*& cursor, const std::vector<std::int16_t>& values);
};

struct VigilarSeg::Bytes
{
    alignas(VigilarSeg) unsigned char bytes[sizeof(VigilarSeg)];
};

namespace vigilarseg_detail {
template <std::vector<double> VigilarSeg::*... Lists>
struct NumberLists
{
    static_assert(sizeof...(Lists) == VigilarSeg::NumberListCount);
    static constexpr std::array<std::vector<double> VigilarSeg::*, sizeof...(Lists)> all{Lists...};
    template <typename F>
    static void each(F&& f)
    {
        (f(std::integral_constant<std::vector<double> VigilarSeg::*, Lists>{}), ...);
    }
};
using AllNumberLists = NumberLists<
    &VigilarSeg::Id, &VigilarSeg::channels, &VigilarSeg::PrincipalComponent, &VigilarSeg::Amplitude,
    &VigilarSeg::Duration, &VigilarSeg::Nwaves, &VigilarSeg::Frequency, &VigilarSeg::MembersIndizes,
    &VigilarSeg::SpikeFeat, &VigilarSeg::isSpike, &VigilarSeg::TransMtx, &VigilarSeg::isNegative,
    &VigilarSeg::plusWave, &VigilarSeg::spikeType, &VigilarSeg::PotentialField, &VigilarSeg::Localization,
    &VigilarSeg::AmplitudeDistribution, &VigilarSeg::ClusterId, &VigilarSeg::MaxChannel, &VigilarSeg::OffsetBegin,
    &VigilarSeg::OffsetEnd, &VigilarSeg::SpikePotField, &VigilarSeg::PeaktimeOffset>;
} // namespace vigilarseg_detail

template <typename F>
void VigilarSeg::forEachNumberList(F&& f)
{
    vigilarseg_detail::AllNumberLists::each(std::forward<F>(f));
}

inline void swap(VigilarSeg& a, VigilarSeg& b) noexcept
{
    a.swap(b);
}

// Records that left a list, kept per thread with their storage (a few of them) for the next
// record a list needs, so that a list growing again allocates little.
namespace segmentrecords {
// Appends a record to list: a kept one when there is one (its fields hold old values), else a
// new one.
VigilarSeg& append(std::vector<VigilarSeg>& list);
// Cuts list to size; the records cut off are kept while there is room.
void truncateLonger(std::vector<VigilarSeg>& list, std::size_t size);
inline void truncate(std::vector<VigilarSeg>& list, std::size_t size)
{
    if (list.size() > size) // most calls cut nothing and need not reach the thread's store
        truncateLonger(list, size);
}
// Appends a copy of record (which must not lie in list), written field by field over a kept
// record's storage when there is one.
VigilarSeg& appendCopy(std::vector<VigilarSeg>& list, const VigilarSeg& record);
} // namespace segmentrecords

// Segment blocks of VigilarSeg records: bin2segments and segments2bin of SegmentBlock.h; the
// form below lets callers pass a braced list of records.
// Encodes a segment block; with a selection (one flag per segment) only the flagged segments.
// No segment selected: an empty block.
void segments2bin(const std::vector<VigilarSeg>& segments, QByteArray& block,
                  const std::vector<bool>* selection = nullptr);

// A writer's block for one cycle: the first kMaxSegmentsPerBlock segments of `outgoing` (no
// reader accepts more) are encoded into `block` and removed from `outgoing`; the rest stays
// there, in order, for the next cycle's block, with a warning naming `writer`. Segments left
// from the previous cycle thus go before that cycle's own. With `oldestBegin`, segments that
// begin before it (they waited longer than the next module's window allows, and it would fail
// on them) are dropped first, logged at critical level. Returns how many stay.
int writeSegmentBlock(std::vector<VigilarSeg>& outgoing, QByteArray& block, const QString& writer,
                      const s_Cyple* oldestBegin = nullptr);
