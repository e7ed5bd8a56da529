#include <quilloncommon/VigilarSeg.h>
#include <quilloncommon/helper.h>
#include <vectorclones/VectorClones.h>

#if VX_X86_CLONES
#include <immintrin.h>
#endif

#include <QDebug>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr std::uint32_t kMaxFieldBytes = 2147483646u; // 0x7FFFFFFE
constexpr int kMaxStringBytes = 1000;
// The encoding is little-endian: on such a host a vector's elements are its bytes as they lie.
constexpr bool kLittleEndianHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

bool fits(const QByteArray& block, int pos, qint64 bytes)
{
    return pos >= 0 && static_cast<qint64>(pos) + bytes <= block.size();
}

std::uint64_t readLe64(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void writeLe64(char*& cursor, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        *cursor++ = static_cast<char>((v >> (8 * i)) & 0xffu);
}

double bitsToDouble(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t doubleToBits(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Reads the byte count in front of a vector or string field at pos and moves pos past it; -1
// with "decode <kind> failed" when it is cut off or not below 0x7FFFFFFE.
int readByteCount(const QByteArray& block, const char* kind, int& pos, std::uint32_t& len)
{
    if (!fits(block, pos, 4)) {
        qCritical().nospace().noquote() << "QuillonCommon => decode " << kind << " failed, pos=" << pos
                                        << ", DataBlock.size()=" << block.size();
        return -1;
    }
    const int start = pos;
    decodeUint32(block, pos, len);
    if (len >= kMaxFieldBytes) {
        qCritical().nospace().noquote() << "QuillonCommon => decode " << kind << " failed, pos=" << start
                                        << ", len-in-block=" << len;
        return -1;
    }
    return 0;
}

// Reads a vector field; shared by the double and int16 forms.
template <typename T>
int decodeVectorT(const QByteArray& block, int& pos, std::vector<T>& values)
{
    constexpr int elementSize = static_cast<int>(sizeof(T));
    values.clear();
    int p = pos;
    std::uint32_t len = 0;
    if (readByteCount(block, "vector", p, len) != 0)
        return -1;
    if (!fits(block, p, len))
        return -1;
    if (len % elementSize != 0) {
        qCritical().nospace().noquote() << "QuillonCommon => decode vector failed, pos=" << pos
                                        << ", len is not multiple of " << elementSize
                                        << ", len-in-block=" << len;
        return -1;
    }
    const int count = static_cast<int>(len / elementSize);
    values.resize(count);
    const char* src = block.constData() + p;
    if constexpr (kLittleEndianHost) {
        if (count > 0)
            std::memcpy(values.data(), src, len);
    } else {
        for (int i = 0; i < count; ++i, src += elementSize) {
            if constexpr (sizeof(T) == 8) {
                values[i] = bitsToDouble(readLe64(src));
            } else {
                const auto lo = static_cast<unsigned char>(src[0]);
                const auto hi = static_cast<unsigned char>(src[1]);
                values[i] = static_cast<T>(static_cast<std::uint16_t>(lo | (hi << 8)));
            }
        }
    }
    pos = p + static_cast<int>(len);
    return 0;
}

// value = an empty text that is not null, as QString::fromUtf8 of no bytes gives it, without
// the allocation that fromUtf8 makes even for no bytes (a field that is one already stays).
void setEmptyText(QString& value)
{
    if (value.isNull() || !value.isEmpty())
        value = QString::fromLatin1("", 0);
}

} // namespace

int VigilarSeg::decodeDouble(const QByteArray& block, int& pos, double& value)
{
    if (!fits(block, pos, 8)) {
        qCritical().nospace().noquote() << "QuillonCommon => decode double failed, pos=" << pos
                                        << ", DataBlock.size()=" << block.size();
        return -1;
    }
    value = bitsToDouble(readLe64(block.constData() + pos));
    pos += 8;
    return 0;
}

int VigilarSeg::decodeString(const QByteArray& block, int& pos, QString& value)
{
    int p = pos;
    std::uint32_t len = 0;
    if (readByteCount(block, "string", p, len) != 0)
        return -1;
    if (!fits(block, p, len)) {
        qCritical().nospace().noquote() << "QuillonCommon => decode string failed, pos=" << pos
                                        << ", DataBlock.size()=" << block.size()
                                        << ", len-in-block=" << len;
        return -1;
    }
    if (len > static_cast<std::uint32_t>(kMaxStringBytes)) {
        qCritical().nospace().noquote() << "QuillonCommon => decode string failed, pos=" << pos
                                        << ", len-in-block=" << len;
        return -1;
    }
    const char* bytes = block.constData() + p;
    // A text that the field already holds (plain ASCII without a zero byte) stays as it is.
    if (static_cast<std::uint32_t>(value.size()) == len) {
        const QChar* held = value.constData();
        std::uint32_t i = 0;
        while (i < len && bytes[i] > 0 && held[i].unicode() == static_cast<unsigned char>(bytes[i]))
            ++i;
        if (i == len && len > 0) {
            pos = p + static_cast<int>(len);
            return 0;
        }
    }
    char buffer[kMaxStringBytes + 1];
    std::memcpy(buffer, bytes, len);
    buffer[len] = '\0';
    // An embedded zero byte ends the text.
    if (buffer[0] == '\0')
        setEmptyText(value);
    else
        value = QString::fromUtf8(buffer);
    pos = p + static_cast<int>(len);
    return 0;
}

int VigilarSeg::decodeVector(const QByteArray& block, int& pos, std::vector<double>& values)
{
    return decodeVectorT(block, pos, values);
}

int VigilarSeg::decodeVector(const QByteArray& block, int& pos, std::vector<std::int16_t>& values)
{
    return decodeVectorT(block, pos, values);
}

void VigilarSeg::encodeDouble(char*& cursor, double value)
{
    writeLe64(cursor, doubleToBits(value));
}

namespace {

// True when every character of value is plain ASCII: its UTF-8 bytes are its characters.
bool isAscii(const QString& value)
{
    const QChar* c = value.constData();
    for (int i = 0, n = value.size(); i < n; ++i)
        if (c[i].unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

void VigilarSeg::encodeString(char*& cursor, const QString& value)
{
    if (value.isEmpty()) {
        encodeUint32(cursor, 0);
        return;
    }
    if (isAscii(value)) {
        const int n = value.size();
        encodeUint32(cursor, static_cast<std::uint32_t>(n));
        const QChar* c = value.constData();
        for (int i = 0; i < n; ++i)
            *cursor++ = static_cast<char>(c[i].unicode());
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    encodeUint32(cursor, static_cast<std::uint32_t>(utf8.size()));
    std::memcpy(cursor, utf8.constData(), static_cast<size_t>(utf8.size()));
    cursor += utf8.size();
}

namespace {

// A vector field: its byte count and its elements, little-endian.
template <typename T>
inline void putVector(char*& cursor, const std::vector<T>& values)
{
    const std::size_t bytes = sizeof(T) * values.size();
    encodeUint32(cursor, static_cast<std::uint32_t>(bytes));
    if constexpr (kLittleEndianHost) {
        if (values.size() == 1)
            std::memcpy(cursor, values.data(), sizeof(T)); // the most common length, without a call
        else if (!values.empty())
            std::memcpy(cursor, values.data(), bytes);
        cursor += bytes;
    } else if constexpr (sizeof(T) == 8) {
        for (double v : values)
            writeLe64(cursor, doubleToBits(v));
    } else {
        for (std::int16_t v : values) {
            const auto u = static_cast<std::uint16_t>(v);
            *cursor++ = static_cast<char>(u & 0xffu);
            *cursor++ = static_cast<char>((u >> 8) & 0xffu);
        }
    }
}

} // namespace

void VigilarSeg::encodeVector(char*& cursor, const std::vector<double>& values)
{
    putVector(cursor, values);
}

void VigilarSeg::encodeVector(char*& cursor, const std::vector<std::int16_t>& values)
{
    putVector(cursor, values);
}

namespace {

// The 23 double vectors in encoding order, split around the strings.
template <typename Seg>
auto vectorsBeforeStrings(Seg& s)
{
    return std::array<decltype(&s.Id), 11>{&s.Id, &s.channels, &s.PrincipalComponent, &s.Amplitude,
                                            &s.Duration, &s.Nwaves, &s.Frequency, &s.MembersIndizes,
                                            &s.SpikeFeat, &s.isSpike, &s.TransMtx};
}

template <typename Seg>
auto vectorsAfterStrings(Seg& s)
{
    return std::array<decltype(&s.Id), 12>{&s.isNegative, &s.plusWave, &s.spikeType,
                                            &s.PotentialField, &s.Localization,
                                            &s.AmplitudeDistribution, &s.ClusterId, &s.MaxChannel,
                                            &s.OffsetBegin, &s.OffsetEnd, &s.SpikePotField,
                                            &s.PeaktimeOffset};
}

template <typename Seg>
auto strings(Seg& s)
{
    return std::array<decltype(&s.ACNS_MT1), 4>{&s.ACNS_MT1, &s.ACNS_MT2, &s.ACNS_MOD_FREQ,
                                                &s.Orientation};
}

// The same fields as members known when compiled: f(field) for each, in encoding order.
template <auto... Members>
struct FieldList
{
    template <typename Seg, typename F>
    static void each(Seg& s, F&& f)
    {
        (f(s.*Members), ...);
    }
    // f(field) for each in order while it returns true; whether all did.
    template <typename Seg, typename F>
    static bool all(Seg& s, F&& f)
    {
        return (f(s.*Members) && ...);
    }
};
using VectorsBeforeTexts =
    FieldList<&VigilarSeg::Id, &VigilarSeg::channels, &VigilarSeg::PrincipalComponent, &VigilarSeg::Amplitude,
              &VigilarSeg::Duration, &VigilarSeg::Nwaves, &VigilarSeg::Frequency, &VigilarSeg::MembersIndizes,
              &VigilarSeg::SpikeFeat, &VigilarSeg::isSpike, &VigilarSeg::TransMtx>;
using Texts = FieldList<&VigilarSeg::ACNS_MT1, &VigilarSeg::ACNS_MT2, &VigilarSeg::ACNS_MOD_FREQ, &VigilarSeg::Orientation>;
using VectorsAfterTexts =
    FieldList<&VigilarSeg::isNegative, &VigilarSeg::plusWave, &VigilarSeg::spikeType, &VigilarSeg::PotentialField,
              &VigilarSeg::Localization, &VigilarSeg::AmplitudeDistribution, &VigilarSeg::ClusterId,
              &VigilarSeg::MaxChannel, &VigilarSeg::OffsetBegin, &VigilarSeg::OffsetEnd,
              &VigilarSeg::SpikePotField, &VigilarSeg::PeaktimeOffset>;

const char* const kVectorNamesBefore[11] = {"Id", "channels", "PrincipalComponent", "Amplitude",
                                            "Duration", "Nwaves", "Frequency", "MembersIndizes",
                                            "SpikeFeat", "isSpike", "TransMtx"};
const char* const kStringNames[4] = {"ACNS_MT1", "ACNS_MT2", "ACNS_MOD_FREQ", "Orientation"};
const char* const kVectorNamesAfter[12] = {"isNegative", "plusWave", "spikeType", "PotentialField",
                                           "Localization", "AmplitudeDistribution", "ClusterId",
                                           "MaxChannel", "OffsetBegin", "OffsetEnd",
                                           "SpikePotField", "PeaktimeOffset"};

int failField(const char* field, int pos)
{
    qCritical().nospace().noquote() << "QuillonCommon / decodeSeg => decode " << field
                                    << " failed, pos=" << pos;
    return -1;
}

int decodePosition(const QByteArray& block, int& pos, s_Cyple& c, const char* cycleName,
                   const char* offsetName, const char* spcName)
{
    if (decodeUint32(block, pos, c.cycleNum) != 0)
        return failField(cycleName, pos);
    if (VigilarSeg::decodeDouble(block, pos, c.sampleOffset) != 0)
        return failField(offsetName, pos);
    if (decodeUint32(block, pos, c.samplesPerCycle) != 0)
        return failField(spcName, pos);
    return 0;
}

} // namespace

namespace {

// Reads a record whose every field is well formed straight from the bytes (a little-endian host
// only): the same values as the checked reading field by field. False at or before the first
// field that the checked reading would refuse; the fields before it then hold what that reading
// gives them too, so that it can read the record again from its start.
//
// A record's fixed part (its positions and the byte counts of its lists and texts) takes
// kFixedBytes; the reader starts only where that much is left and keeps the bytes left beyond
// the fixed part still to come (slack): fixed fields are read without a check, each list's or
// text's bytes are checked against the slack alone. A record cut off anywhere thus fails at the
// latest at its first field that runs out.
class FastReader
{
public:
    static constexpr std::ptrdiff_t kFixedBytes = 2 * 16 + 4 * (23 + 4 + 2);

    FastReader(const QByteArray& block, int pos)
        : p(block.constData() + pos), slack(block.size() - pos - kFixedBytes) {}
    bool fits() const { return slack >= 0; }

    Q_ALWAYS_INLINE void uint32(std::uint32_t& v)
    {
        std::memcpy(&v, p, 4);
        p += 4;
    }
    Q_ALWAYS_INLINE void position(s_Cyple& c)
    {
        uint32(c.cycleNum);
        std::memcpy(&c.sampleOffset, p, 8);
        p += 8;
        uint32(c.samplesPerCycle);
    }
    // Inline in each field's place: a call per field costs about as much as reading it.
    template <typename T>
    Q_ALWAYS_INLINE bool vector(std::vector<T>& values)
    {
        std::uint32_t len = 0;
        // A block holds at most INT_MAX bytes: a count that fits in what is left of it lies below
        // kMaxFieldBytes.
        static_assert(std::numeric_limits<int>::max() - 4 < kMaxFieldBytes);
        uint32(len);
        if (len == 0 && values.empty()) // most lists are empty, in the block and in the record
            return true;
        if (static_cast<std::uint64_t>(slack) < len || len % sizeof(T) != 0)
            return false;
        slack -= len;
        const std::size_t count = len / sizeof(T);
        if (values.size() != count)
            values.resize(count);
        T* out = values.data();
        if (count == 1)
            std::memcpy(out, p, sizeof(T)); // the most common length, without a call
        else if (count > 0)
            std::memcpy(out, p, len);
        p += len;
        return true;
    }
    // Most texts are empty and the field holds an empty text already: that case without a call.
    Q_ALWAYS_INLINE bool text(QString& value)
    {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && !value.isNull() && value.isEmpty()) {
            p += 4;
            return true;
        }
        return anyText(value);
    }
    Q_NEVER_INLINE bool anyText(QString& value)
    {
        std::uint32_t len = 0;
        uint32(len);
        if (static_cast<std::uint64_t>(slack) < len || len > static_cast<std::uint32_t>(kMaxStringBytes))
            return false;
        slack -= len;
        if (len == 0) {
            if (value.isNull() || !value.isEmpty()) // most empty fields hold an empty text already
                setEmptyText(value);
            return true;
        }
        if (!holds(value, p, len))
            setText(value, p, static_cast<int>(strnlen(p, len))); // a zero byte ends the text
        p += len;
        return true;
    }
    int offset(const QByteArray& block) const { return static_cast<int>(p - block.constData()); }

    // True when value is the text of the len bytes (plain ASCII without a zero byte).
    static bool holds(const QString& value, const char* bytes, std::uint32_t len)
    {
        if (len == 0 || static_cast<std::uint32_t>(value.size()) != len)
            return false;
        const QChar* held = value.constData();
        std::uint32_t i = 0;
        while (i < len && bytes[i] > 0 && held[i].unicode() == static_cast<unsigned char>(bytes[i]))
            ++i;
        return i == len;
    }

    // value = QString::fromUtf8(bytes, n); a plain ASCII text is written into the storage the
    // field holds.
    static void setText(QString& value, const char* bytes, int n)
    {
        int i = 0;
        while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80)
            ++i;
        if (n == 0) {
            setEmptyText(value);
            return;
        }
        if (i < n) {
            value = QString::fromUtf8(bytes, n);
            return;
        }
        value.resize(n);
        QChar* out = value.data();
        for (i = 0; i < n; ++i)
            out[i] = QChar(static_cast<ushort>(static_cast<unsigned char>(bytes[i])));
    }

private:
    const char* p;
    std::ptrdiff_t slack;
};

} // namespace

const std::array<std::vector<double> VigilarSeg::*, VigilarSeg::NumberListCount>& VigilarSeg::numberLists()
{
    return vigilarseg_detail::AllNumberLists::all;
}

// The handles the fields consist of: a std::vector holds pointers to its elements only, a QString
// a pointer to its shared data (Qt moves QStrings as bytes itself).
static_assert(QTypeInfo<QString>::isRelocatable);
static_assert(std::is_trivially_copyable_v<s_Cyple>);
static_assert(sizeof(VigilarSeg) == 2 * sizeof(s_Cyple) + 25 * sizeof(std::vector<double>) + 4 * sizeof(QString),
              "a field that is no vector, text or position");

namespace {

// Record after record; each record's bytes at once (a fixed-size copy of a whole record compiles
// to a string instruction).
void copyRecords(unsigned char* out, const unsigned char* in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, out += sizeof(VigilarSeg), in += sizeof(VigilarSeg))
        std::memcpy(out, in, sizeof(VigilarSeg));
}

#if VX_X86_CLONES
// The same in 32-byte vector registers.
VX_TARGET("arch=x86-64-v3") void copyRecordsAvx2(unsigned char* out, const unsigned char* in, std::size_t count)
{
    constexpr std::size_t piece = 32;
    constexpr std::size_t pieces = sizeof(VigilarSeg) / piece;
    constexpr std::size_t tail = sizeof(VigilarSeg) % piece;
    for (std::size_t i = 0; i < count; ++i, out += sizeof(VigilarSeg), in += sizeof(VigilarSeg)) {
#pragma GCC unroll 32
        for (std::size_t k = 0; k < pieces; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * piece),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k * piece)));
        if constexpr (tail > 0)
            std::memcpy(out + pieces * piece, in + pieces * piece, tail);
    }
}
#endif

} // namespace

namespace {

// Exchanges the bytes of two records that do not overlap.
void swapRecord(unsigned char* a, unsigned char* b)
{
    VigilarSeg::Bytes t;
    std::memcpy(t.bytes, a, sizeof(VigilarSeg));
    std::memcpy(a, b, sizeof(VigilarSeg));
    std::memcpy(b, t.bytes, sizeof(VigilarSeg));
}

#if VX_X86_CLONES
VX_TARGET("arch=x86-64-v3") void swapRecordAvx2(unsigned char* a, unsigned char* b)
{
    constexpr std::size_t piece = 32;
    constexpr std::size_t pieces = sizeof(VigilarSeg) / piece;
    constexpr std::size_t tail = sizeof(VigilarSeg) % piece;
#pragma GCC unroll 32
    for (std::size_t k = 0; k < pieces; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k * piece));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k * piece));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + k * piece), y);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + k * piece), x);
    }
    if constexpr (tail > 0) {
        unsigned char x[tail];
        std::memcpy(x, a + pieces * piece, tail);
        std::memcpy(a + pieces * piece, b + pieces * piece, tail);
        std::memcpy(b + pieces * piece, x, tail);
    }
}
#endif

// Before it is set (a record moved while libraries are loaded) the plain forms serve.
const bool kAvx2 = [] {
#if VX_X86_CLONES
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
#else
    return false;
#endif
}();

} // namespace

// Records change places as bytes (see relocate): each field's handle goes along unchanged.
void VigilarSeg::swap(VigilarSeg& other) noexcept
{
    if (this == &other)
        return;
    auto* a = reinterpret_cast<unsigned char*>(this);
    auto* b = reinterpret_cast<unsigned char*>(&other);
#if VX_X86_CLONES
    if (kAvx2) {
        swapRecordAvx2(a, b);
        return;
    }
#endif
    swapRecord(a, b);
}

void VigilarSeg::relocate(void* to, const void* from, std::size_t count) noexcept
{
    if (to == from)
        return;
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
#if VX_X86_CLONES
    if (kAvx2) {
        copyRecordsAvx2(out, in, count);
        return;
    }
#endif
    copyRecords(out, in, count);
}

int VigilarSeg::decode(const QByteArray& block, int& pos)
{
    if constexpr (kLittleEndianHost) {
        if (pos >= 0 && pos <= block.size()) {
            FastReader r(block, pos);
            // All inline, so that the reader's place stays in a register.
            const auto vector = [&r](auto& v) __attribute__((always_inline)) { return r.vector(v); };
            const auto text = [&r](QString& t) __attribute__((always_inline)) { return r.text(t); };
            if (r.fits() && (r.position(Begin), r.position(End), VectorsBeforeTexts::all(*this, vector))
                && Texts::all(*this, text) && VectorsAfterTexts::all(*this, vector)
                && r.vector(RawEEGofSpike) && r.vector(VaziVOZofSpike)) {
                pos = r.offset(block);
                return 0;
            }
        }
    }
    if (decodePosition(block, pos, Begin, "Begin.cycleNum", "Begin.sampleOffset",
                       "Begin.samplesPerCycle") != 0
        || decodePosition(block, pos, End, "End.cycleNum", "End.sampleOffset",
                          "End.samplesPerCycle") != 0)
        return -1;
    const auto before = vectorsBeforeStrings(*this);
    for (size_t i = 0; i < before.size(); ++i)
        if (decodeVector(block, pos, *before[i]) != 0)
            return failField(kVectorNamesBefore[i], pos);
    const auto texts = strings(*this);
    for (size_t i = 0; i < texts.size(); ++i)
        if (decodeString(block, pos, *texts[i]) != 0)
            return failField(kStringNames[i], pos);
    const auto after = vectorsAfterStrings(*this);
    for (size_t i = 0; i < after.size(); ++i)
        if (decodeVector(block, pos, *after[i]) != 0)
            return failField(kVectorNamesAfter[i], pos);
    if (decodeVector(block, pos, RawEEGofSpike) != 0)
        return failField("RawEEGofSpike", pos);
    if (decodeVector(block, pos, VaziVOZofSpike) != 0)
        return failField("VaziVOZofSpike", pos);
    return 0;
}

void VigilarSeg::encode(char*& cursor) const
{
    char* c = cursor;
    for (const s_Cyple* p : {&Begin, &End}) {
        encodeUint32(c, p->cycleNum);
        if constexpr (kLittleEndianHost) {
            std::memcpy(c, &p->sampleOffset, 8);
            c += 8;
        } else {
            encodeDouble(c, p->sampleOffset);
        }
        encodeUint32(c, p->samplesPerCycle);
    }
    const auto vector = [&c](const auto& v) { putVector(c, v); };
    const auto text = [&c](const QString& s) {
        if (s.isEmpty())
            encodeUint32(c, 0);
        else
            encodeString(c, s);
    };
    VectorsBeforeTexts::each(*this, vector);
    Texts::each(*this, text);
    VectorsAfterTexts::each(*this, vector);
    putVector(c, RawEEGofSpike);
    putVector(c, VaziVOZofSpike);
    cursor = c;
}

int VigilarSeg::encodedSize() const
{
    // 32 bytes of positions, 4 of byte count per list and text
    std::size_t elements = 0;
    const auto count = [&elements](const std::vector<double>& v) { elements += v.size(); };
    VectorsBeforeTexts::each(*this, count);
    VectorsAfterTexts::each(*this, count);
    qint64 size = 32 + 4 * (23 + 4 + 2) + 8 * static_cast<qint64>(elements);
    Texts::each(*this, [&size](const QString& s) {
        if (!s.isEmpty())
            size += isAscii(s) ? s.size() : s.toUtf8().size();
    });
    size += 2 * static_cast<qint64>(RawEEGofSpike.size() + VaziVOZofSpike.size());
    return static_cast<int>(size);
}

namespace segmentrecords {

namespace {

constexpr std::size_t kKeptRecords = 32;

// The first `held` places hold kept records as bytes (see VigilarSeg::relocate): a record enters
// the store as its bytes and leaves it so, into an empty record's place.
struct Store
{
    std::vector<VigilarSeg::Bytes> places; // grows as records are kept
    std::size_t held = 0;
    ~Store()
    {
        for (std::size_t i = 0; i < held; ++i)
            std::launder(reinterpret_cast<VigilarSeg*>(places[i].bytes))->~VigilarSeg();
    }
};

// Out of line: the caller keeps the store's address instead of looking the thread's storage up
// again after every call it makes (the compiler recomputes a thread-local address at will).
Q_NEVER_INLINE Store& store()
{
    thread_local Store s;
    return s;
}

} // namespace

VigilarSeg& append(std::vector<VigilarSeg>& list)
{
    Store& s = store();
    VigilarSeg& record = list.emplace_back();
    // The empty record owns nothing: the kept one's bytes take its place.
    if (s.held > 0)
        VigilarSeg::relocate(&record, &s.places[--s.held], 1);
    return record;
}

void truncateLonger(std::vector<VigilarSeg>& list, std::size_t size)
{
    Store& s = store();
    while (list.size() > size) {
        if (s.held < kKeptRecords) {
            // The record's bytes go to the store; an empty record in their place is destroyed.
            VigilarSeg& last = list.back();
            if (s.held == s.places.size())
                s.places.emplace_back();
            VigilarSeg::relocate(&s.places[s.held++], &last, 1);
            new (&last) VigilarSeg();
        }
        list.pop_back();
    }
}

} // namespace segmentrecords

void segments2bin(const std::vector<VigilarSeg>& segments, QByteArray& block,
                  const std::vector<bool>* selection)
{
    segments2bin<VigilarSeg>(segments, block, selection);
}

int writeSegmentBlock(std::vector<VigilarSeg>& outgoing, QByteArray& block, const QString& writer,
                      const s_Cyple* oldestBegin)
{
    if (oldestBegin) {
        const auto kept = std::remove_if(outgoing.begin(), outgoing.end(), [oldestBegin](const VigilarSeg& s) {
            return sampleDistance(s.Begin, *oldestBegin) < 0.0;
        });
        const auto dropped = std::distance(kept, outgoing.end());
        if (dropped > 0) {
            outgoing.erase(kept, outgoing.end());
            qCritical().noquote() << writer + QStringLiteral(": ") + QString::number(dropped)
                                         + QStringLiteral(" segments waited too long for a block and are dropped; "
                                                          "the next module would refuse them.");
        }
    }
    if (outgoing.size() <= kMaxSegmentsPerBlock) {
        segments2bin(outgoing, block);
        segmentrecords::truncate(outgoing, 0); // the records' storage serves the next lists
        return 0;
    }
    const auto sent = outgoing.begin() + kMaxSegmentsPerBlock;
    const std::vector<VigilarSeg> first(std::make_move_iterator(outgoing.begin()), std::make_move_iterator(sent));
    outgoing.erase(outgoing.begin(), sent);
    segments2bin(first, block);
    qWarning().noquote() << writer + QStringLiteral(": ") + QString::number(first.size() + outgoing.size())
                                + QStringLiteral(" segments are due, a block holds at most ")
                                + QString::number(kMaxSegmentsPerBlock) + QStringLiteral("; ")
                                + QString::number(outgoing.size())
                                + QStringLiteral(" wait for the next cycle's block.");
    return static_cast<int>(outgoing.size());
}
