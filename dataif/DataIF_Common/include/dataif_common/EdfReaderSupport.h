#pragma once

// The rules that the EDF-family readers (plain and encrypted) share: texts of failed opens,
// sampling rates and the channel selection, the start time, the label split, the patient
// fields and the block read. The header records of the two EDF libraries name their fields
// alike, so the templates below take either.

#include <dataif_common/DataIFTypes.h>
#include <dataif_common/api.h>

#include <QList>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dataif {

// Sets the error text, logs it as critical and returns -1.
DATAIF_COMMON_API int fail(QString& error, const QString& text);

// reader + "::" + method + "() failed. No file is currently open."
DATAIF_COMMON_API QString noFileText(const char* reader, const char* method);

// Text of a failed open for the codes the EDF libraries share (-1 to -6, -10; any other
// code is an unknown error), with reader ("EdfPort", "Sealport") as the prefix.
DATAIF_COMMON_API QString edfOpenErrorText(const char* reader, int code, const QString& path);

// Logs "<reader>::openFile: file type is EDF" (EDF+, BDF, BDF+) at warning level; false for
// a type outside 0 to 3.
DATAIF_COMMON_API bool logEdfFileType(const char* reader, int fileType);

// Samples per second of a signal with the data-record duration in units of 100 ns.
DATAIF_COMMON_API double edfSignalRate(qint64 recordDuration, int samplesPerRecord);

// The rate shared by the most signals (exact equality); on a tie the first in signal order;
// -1.0 without signals.
DATAIF_COMMON_API double mostFrequentRate(const QList<double>& rates);

// rate * 10000 truncated toward zero, over 10000, reduced (0 gives 0/1). false when the
// scaled rate does not fit into an int.
DATAIF_COMMON_API bool exactRate(double rate, Rational::Rational<int>& result);

// The start time of a header; not-a-date-time for an invalid calendar date (year outside
// 1400 to 9999) or time. The sub-second part (100 ns units) counts in whole milliseconds.
DATAIF_COMMON_API boost::posix_time::ptime edfStartTime(int year, int month, int day, int hour,
                                                         int minute, int second,
                                                         qint64 subsecond);

// A trimmed header label split at "-": the electrode (the whole text without a "-") and
// the reference (empty without a "-").
DATAIF_COMMON_API QString labelElectrode(const QString& trimmedLabel);
DATAIF_COMMON_API QString labelReference(const QString& trimmedLabel);

// Patient fields from the source text ("code sex birthdate name_parts") and the header's
// birth-date text; birth dates become yyyy-MM-dd, "X" marks a missing value.
DATAIF_COMMON_API void edfPatientInfo(const QString& source, const QString& birthDateField,
                                      QString& patientName, QString& nameTail,
                                      QString& nameHead, QString& birthDate);

// Onset in units of 100 ns as microseconds, truncated toward zero.
DATAIF_COMMON_API qint64 edfOnsetMicroseconds(qint64 onset);

// Whether a signal's physical and digital ranges give a usable scale: finite, a physical range
// within ±99,999,999 (what the header's eight characters hold as a plain number) that is not
// empty, and a digital range that is not empty. Otherwise `problem` says why.
DATAIF_COMMON_API bool edfScaleUsable(double physMax, double physMin, int digMax, int digMin, QString& problem);

// Gain and offset in single precision: digMin maps to physMin, digMax to physMax.
DATAIF_COMMON_API void edfGainAndOffset(float physMax, float physMin, int digMax, int digMin,
                                        float& gain, float& offset);

// Resizes offset and then gain to n elements where the size differs.
DATAIF_COMMON_API void resizeGainAndOffset(GainVector& gain, GainVector& offset, int n);

// The reader's own steps that openFile runs after the library has opened the file.
struct ChannelSteps {
    std::function<int(int& count, QString& error)> totalChannels; // signals of the file
    std::function<bool()> filter;                                  // the rate filter
    std::function<int(int& count, QString& error)> channels;      // delivered signals
};

// openFile's channel selection: one true flag per signal (the list is replaced), the rate
// filter, then the delivered count n. -1 with the reader's text; the caller closes the file.
DATAIF_COMMON_API int selectChannels(const char* reader, const ChannelSteps& steps,
                                     QList<bool>& allowed, int& n, QString& error);

// ---- On a header record of either EDF library ----

// A NUL-terminated header text of at most N bytes.
template <std::size_t N>
QString headerText(const char (&field)[N])
{
    return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}

template <class Hdr>
double signalRate(const Hdr& hdr, int signal)
{
    return edfSignalRate(hdr.datarecord_duration, hdr.signalparam[signal].smp_in_datarecord);
}

// The rate of every signal in signal order; empty while no file is open.
template <class Hdr>
QList<double> allSignalRates(const Hdr& hdr)
{
    QList<double> rates;
    for (int i = 0; hdr.handle >= 0 && i < hdr.edfsignals; ++i)
        rates.append(signalRate(hdr, i));
    return rates;
}

// The trimmed label of every signal; empty while no file is open.
template <class Hdr>
QList<QString> allTrimmedLabels(const Hdr& hdr)
{
    QList<QString> labels;
    for (int i = 0; hdr.handle >= 0 && i < hdr.edfsignals; ++i)
        labels.append(headerText(hdr.signalparam[i].label).trimmed());
    return labels;
}

// Clears the flag of every signal whose rate is not the most frequent one.
template <class Hdr>
void keepMostFrequentRate(const Hdr& hdr, QList<bool>& allowed)
{
    const double best = mostFrequentRate(allSignalRates(hdr));
    for (int i = 0; i < allowed.size(); ++i)
        if (signalRate(hdr, i) != best)
            allowed[i] = false;
}

// Appends one entry per delivered signal: its electrode, or with reference set its reference.
template <class Hdr>
void appendLabelParts(const Hdr& hdr, const QList<bool>& allowed, bool reference,
                      std::vector<QString>& out)
{
    for (int i = 0; i < allowed.size(); ++i) {
        if (!allowed[i])
            continue;
        const QString label = headerText(hdr.signalparam[i].label).trimmed();
        out.push_back(reference ? labelReference(label) : labelElectrode(label));
    }
}

template <class Hdr>
boost::posix_time::ptime headerStartTime(const Hdr& hdr, bool withSubsecond)
{
    return edfStartTime(hdr.startdate_year, hdr.startdate_month, hdr.startdate_day,
                        hdr.starttime_hour, hdr.starttime_minute, hdr.starttime_second,
                        withSubsecond ? hdr.starttime_subsecond : 0);
}

// The start time of an open reader's header (the annotations' reference time without the
// sub-second part); 0, or -1 with the reader's own texts when no file is open or the header's
// date and time are not valid.
template <class Hdr>
int readerStartTime(const Hdr* hdr, const char* reader, const char* method, bool withSubsecond,
                    boost::posix_time::ptime& start, QString& error)
{
    error.clear();
    start = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    if (!hdr)
        return fail(error, noFileText(reader, method));
    start = headerStartTime(*hdr, withSubsecond);
    if (start.is_not_a_date_time())
        return fail(error, QStringLiteral("%1::%2() - Error in function readHeader: starting time "
                                          "could not be interpreted as a valid date-time.")
                               .arg(QLatin1String(reader), QLatin1String(method)));
    return 0;
}

// EDF and BDF (file types 0 and 2): the local patient field, or the patient name when that
// is empty; EDF+ and BDF+: the patient name.
template <class Hdr>
void headerPatientInfo(const Hdr& hdr, QString& patientName, QString& nameTail,
                       QString& nameHead, QString& birthDate)
{
    const bool plain = hdr.filetype == 0 || hdr.filetype == 2;
    QString source = plain ? headerText(hdr.patient) : QString();
    if (source.isEmpty())
        source = headerText(hdr.patient_name);
    edfPatientInfo(source, headerText(hdr.birthdate), patientName, nameTail, nameHead,
                   birthDate);
}

// ---- Block reads ----

// What a reader does for one block read: its channel count (with its own failure text),
// rewinding and seeking a signal (seek: negative on failure), and reading up to want
// digital samples of a signal into the buffer (the number read, or negative).
struct BlockSource {
    std::function<int(int& count, QString& error)> channels;
    std::function<void(int signal)> rewind;
    std::function<qint64(int signal, qint64 position)> seek;
    std::function<qint64(int signal, qint64 want, qint32* buffer)> read;
    // Optional, for readers that read all delivered signals at once: up to want samples of
    // every delivered signal from position first on, signal k's into columns[k] (room for
    // want each); the count read per signal (equal for all), or negative. Rewinding and
    // seeking are then left to it.
    std::function<qint64(qint64 first, qint64 want, qint32* const* columns)> readBlock;
};

// Samples read per call of the source's read.
constexpr qint64 BlockChunk = qint64(1) << 20;

constexpr qint64 BlockReadFailed = -1;
constexpr qint64 BlockSampleOutOfRange = -2;

// Copies n 32-bit samples into T; false when one does not fit (the rest is copied anyway,
// what stands in place of a sample that does not fit is left open).
// Blocks of eight lanes, so that the copy runs on vector registers.
template <class T>
bool narrowColumn(const qint32* in, qint64 n, T* out)
{
    qint32 lo[8];
    qint32 hi[8];
    for (int j = 0; j < 8; ++j)
        lo[j] = hi[j] = 0;
    qint64 s = 0;
    for (; s + 8 <= n; s += 8) {
        for (int j = 0; j < 8; ++j) {
            const qint32 v = in[s + j];
            lo[j] = std::min(lo[j], v);
            hi[j] = std::max(hi[j], v);
            out[s + j] = static_cast<T>(v);
        }
    }
    for (; s < n; ++s) {
        lo[0] = std::min(lo[0], in[s]);
        hi[0] = std::max(hi[0], in[s]);
        out[s] = static_cast<T>(in[s]);
    }
    if constexpr (sizeof(T) < sizeof(qint32)) {
        for (int j = 0; j < 8; ++j)
            if (lo[j] < std::numeric_limits<T>::min() || hi[j] > std::numeric_limits<T>::max())
                return false;
    }
    return true;
}

#if defined(__SSE2__)
// 16-bit samples, eight at a time: packed with saturation, and a sample that does not fit is
// one that does not come back from the pack unchanged.
template <>
inline bool narrowColumn<qint16>(const qint32* in, qint64 n, qint16* out)
{
    __m128i changed = _mm_setzero_si128();
    qint64 s = 0;
    for (; s + 8 <= n; s += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + s + 4));
        const __m128i packed = _mm_packs_epi32(a, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), packed);
        const __m128i backA = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
        const __m128i backB = _mm_srai_epi32(_mm_unpackhi_epi16(packed, packed), 16);
        changed = _mm_or_si128(changed, _mm_or_si128(_mm_xor_si128(a, backA), _mm_xor_si128(b, backB)));
    }
    bool fits = _mm_movemask_epi8(_mm_cmpeq_epi32(changed, _mm_setzero_si128())) == 0xFFFF;
    for (; s < n; ++s) {
        fits = fits && in[s] >= std::numeric_limits<qint16>::min() && in[s] <= std::numeric_limits<qint16>::max();
        out[s] = static_cast<qint16>(in[s]);
    }
    return fits;
}
#endif

inline void fillValue(float* out, qint64 n, float value)
{
    qint64 s = 0;
    for (; s + 8 <= n; s += 8)
        for (int j = 0; j < 8; ++j)
            out[s + j] = value;
    for (; s < n; ++s)
        out[s] = value;
}

// readEdfBlock through the source's readBlock (shapes already checked, n > 0 delivered
// signals): every column read at once, straight into a 32-bit column-major matrix or through
// a buffer into other element types; rows from the count read on are zero, reliability is
// 1.0 above them. The count read, BlockReadFailed, or BlockSampleOutOfRange.
template <class M>
qint64 readEdfBlockAtOnce(qint64 firstSample, qint64 count, int n, M& data,
                          ReliabilityMatrix& reliability, const BlockSource& source)
{
    using T = typename M::value_type;
    constexpr bool direct = std::is_same_v<T, qint32>
        && std::is_same_v<typename M::orientation_category, boost::numeric::ublas::column_major_tag>;
    constexpr bool columnMajor =
        std::is_same_v<typename M::orientation_category, boost::numeric::ublas::column_major_tag>;
    const std::size_t rows = data.size1();
    const qint64 start = std::max<qint64>(0, firstSample); // the position a seek clamps to
    std::vector<qint32*> columns(static_cast<std::size_t>(n));
    std::unique_ptr<qint32[]> buffer; // filled by the reads before it is read
    qint64 got = 0;
    if constexpr (direct) {
        for (int k = 0; k < n; ++k)
            columns[static_cast<std::size_t>(k)] = &data.data()[static_cast<std::size_t>(k) * rows];
        got = count > 0 ? source.readBlock(start, count, columns.data()) : 0;
        if (got < 0)
            return BlockReadFailed;
    } else {
        const qint64 chunk = std::max<qint64>(1, std::min(count, BlockChunk));
        buffer.reset(new (std::nothrow) qint32[static_cast<std::size_t>(chunk * n)]);
        if (!buffer)
            return BlockReadFailed;
        for (int k = 0; k < n; ++k)
            columns[static_cast<std::size_t>(k)] = buffer.get() + k * chunk;
        while (got < count) {
            const qint64 want = std::min(count - got, chunk);
            const qint64 r = source.readBlock(start + got, want, columns.data());
            if (r < 0)
                return BlockReadFailed;
            for (int k = 0; k < n; ++k) {
                const qint32* c = columns[static_cast<std::size_t>(k)];
                if constexpr (columnMajor) {
                    // Converted first and checked after the column: the caller's fallback
                    // clears the matrix when a sample does not fit.
                    T* out = &data.data()[static_cast<std::size_t>(k) * rows + static_cast<std::size_t>(got)];
                    if (!narrowColumn(c, r, out))
                        return BlockSampleOutOfRange;
                } else {
                    for (qint64 s = 0; s < r; ++s) {
                        const qint32 v = c[s];
                        if constexpr (sizeof(T) < sizeof(qint32)) {
                            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                                return BlockSampleOutOfRange;
                        }
                        data(static_cast<std::size_t>(got + s), static_cast<std::size_t>(k)) = static_cast<T>(v);
                    }
                }
            }
            got += r;
            if (r < want)
                break;
        }
    }
    for (int k = 0; k < n; ++k)
        for (std::size_t r = static_cast<std::size_t>(got); r < rows; ++r)
            data(r, static_cast<std::size_t>(k)) = T(0);
    const std::size_t relRows = reliability.size1();
    for (int k = 0; k < n; ++k) {
        float* c = &reliability.data()[static_cast<std::size_t>(k) * relRows];
        fillValue(c, got, 1.0f);
        std::fill(c + got, c + relRows, 0.0f);
    }
    return got;
}

// The block read of the EDF-family readers (the caller has cleared the error and checked
// that a file is open): the shape checks in their order, zeroed matrices, rewind and seek of
// every delivered signal, then channel after channel the digital samples with reliability
// 1.0. Returns the count read per channel or -1. A sample that does not fit the matrix's
// element type is refused.
template <class M>
qint64 readEdfBlock(const char* reader, const QString& path, const QList<bool>& allowed,
                    qint64 firstSample, qint64 count, M& data, ReliabilityMatrix& reliability,
                    const BlockSource& source, QString& error)
{
    using T = typename M::value_type;
    const QString method = QString::fromLatin1(reader) + "::getData: ";
    if (static_cast<quint64>(count) > data.size1())
        return fail(error, method + "Matrix 'inputData' has a too low number of rows.");
    int n = 0;
    if (source.channels(n, error) < 0)
        return -1;
    if (data.size2() != static_cast<std::size_t>(n))
        return fail(error, method + "Matrix 'inputData' has an invalid number of columns.");
    if (static_cast<quint64>(count) > reliability.size1())
        return fail(error, method + "Matrix 'inputReliab' has a too low number of rows.");
    if (reliability.size2() != static_cast<std::size_t>(n))
        return fail(error, method + "Matrix 'inputReliab' has an invalid number of columns.");

    if (source.readBlock && n > 0) {
        const qint64 got = readEdfBlockAtOnce(firstSample, count, n, data, reliability, source);
        if (got >= 0)
            return got;
        if (got == BlockReadFailed)
            return fail(error, method + "Failed to read from file '" + path + "'.");
        // A sample out of the element type's range: the channel-by-channel read below
        // reports it.
    }

    std::fill(data.data().begin(), data.data().end(), T(0));
    std::fill(reliability.data().begin(), reliability.data().end(), 0.0f);

    for (int i = 0; i < allowed.size(); ++i)
        if (allowed[i])
            source.rewind(i);
    for (int i = 0; i < allowed.size(); ++i) {
        if (allowed[i] && source.seek(i, firstSample) < 0)
            return fail(error, method
                            + QString("error while seeking to sample %1 for channel %2")
                                  .arg(firstSample)
                                  .arg(i));
    }
    std::vector<qint32> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min(count, BlockChunk)));
    } catch (const std::exception&) {
        return fail(error, method + "calloc error");
    }

    qint64 firstCount = -1;
    bool unequal = false;
    std::size_t column = 0;
    for (int i = 0; i < allowed.size(); ++i) {
        if (!allowed[i])
            continue;
        qint64 done = 0;
        while (done < count) {
            const qint64 want = std::min(count - done, BlockChunk);
            const qint64 got = source.read(i, want, buffer.data());
            if (got < 0)
                return fail(error, method + "Failed to read from file '" + path + "'.");
            for (qint64 s = 0; s < got; ++s) {
                const qint32 v = buffer[static_cast<std::size_t>(s)];
                if constexpr (sizeof(T) < sizeof(qint32)) {
                    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                        return fail(error, method
                                    + QString("the sample %1 of signal %2 in '%3' does not fit "
                                              "into %4 bits.")
                                          .arg(v)
                                          .arg(i)
                                          .arg(path)
                                              .arg(8 * sizeof(T)));
                }
                data(static_cast<std::size_t>(done + s), column) = static_cast<T>(v);
                reliability(static_cast<std::size_t>(done + s), column) = 1.0f;
            }
            done += got;
            if (got < want)
                break;
        }
        if (firstCount < 0)
            firstCount = done;
        else if (done != firstCount)
            unequal = true;
        ++column;
    }
    if (unequal)
        return fail(error, method + "Error - not able to read euqal number of data for each "
                                    "channel.");
    return firstCount < 0 ? 0 : firstCount;
}

} // namespace dataif
