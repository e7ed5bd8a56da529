/*
 * Turns the bytes of an EDF or BDF header, and of EDF+ annotation lists, into plain structs.
 * parseHeader first has headerSizeFromFixedPart check the sizes, which makes the later offset
 * arithmetic stay inside the buffer, then takes each fixed-width text field through a check for
 * printable characters before converting it. parseTalBlock walks the annotation bytes of one data
 * record and shares parseTicks with the header's record duration, so both give times in the same
 * 100 ns unit. Nothing is kept between calls, and bad input shows in the return value, after which
 * an output object may be partly filled.
 */
#include "EdfParse.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace velk_edf {
namespace {

// A header field: printable ASCII only (EDF requires it).
bool field(const char* p, int n, std::string& out)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 32 || c > 126)
            return false;
    }
    // The padding blanks stay, so out has exactly n characters. parseHeader counts on that when it
    // compares the 16-character label and looks at reserved[4].
    out.assign(p, static_cast<size_t>(n));
    return true;
}

// Strips blanks at both ends but no other white space, as field() has already refused tabs and
// line ends. A field of blanks alone becomes an empty string.
std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.substr(b, e - b);
}

// from_chars takes a leading minus but no plus, hence the plus is removed first. The whole text
// must be consumed: "12 3" stops at the blank and is refused, as is an empty field.
bool toLongLong(const std::string& raw, long long& v)
{
    std::string s = trimmed(raw);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Goes through 64 bits so that a number too large for int is refused instead of being cut. v is
// written on success alone.
bool toInt(const std::string& raw, int& v)
{
    long long l = 0;
    if (!toLongLong(raw, l) || l < -2147483647LL - 1 || l > 2147483647LL)
        return false;
    v = static_cast<int>(l);
    return true;
}

bool toDouble(const std::string& raw, double& v)
{
    std::string s = trimmed(raw);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars also accepts "nan" and "inf": v == v fails for the first, the bounds for the
    // second.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v == v
        && v <= 1e300 && v >= -1e300;
}

// Reads p[0] and p[1] with no length check, so the caller must have both bytes at hand.
bool twoDigits(const char* p, int& v)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return false;
    v = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Splits an EDF+ identification field at spaces into its subfields.
std::vector<std::string> subfields(const std::string& s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : trimmed(s)) {
        if (c == ' ') {
            // Testing for an empty cur makes a run of several blanks count as one separator, so no
            // subfield is ever empty.
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// Puts the subfields from index `from` on back together with single blanks; the result is empty
// when there are fewer of them.
std::string joinFrom(const std::vector<std::string>& parts, size_t from)
{
    std::string r;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!r.empty())
            r += ' ';
        r += parts[i];
    }
    return r;
}

} // namespace

long long headerSizeFromFixedPart(const char* data, long long len)
{
    if (len < 256)
        return -3;
    // The cast matters where char is signed: there data[0] would be -1 and differ from 0xFF.
    const bool bdf = static_cast<unsigned char>(data[0]) == 0xFF
        && std::memcmp(data + 1, "BIOSEMI", 7) == 0;
    if (!bdf && std::memcmp(data, "0       ", 8) != 0)
        return -3;
    std::string s;
    int ns = 0;
    long long hdrBytes = 0;
    if (!field(data + 252, 4, s) || !toInt(s, ns) || ns < 1 || ns > 261)
        return -3;
    // The fixed part and each signal take 256 bytes, so 2 signals must announce 256 * 3 = 768. The
    // signal count and the size thus confirm each other.
    if (!field(data + 184, 8, s) || !toLongLong(s, hdrBytes) || hdrBytes != 256LL * (ns + 1))
        return -3;
    return hdrBytes;
}

bool parseTicks(const char* s, long long len, bool allowSign, long long& ticks)
{
    long long i = 0;
    bool negative = false;
    if (allowSign) {
        if (len < 1 || (s[0] != '+' && s[0] != '-'))
            return false;
        negative = s[0] == '-';
        i = 1;
    }
    long long whole = 0;
    long long digits = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (s[i] - '0');
        if (whole > 100000000000LL) // more than ~3000 years; keeps ticks within 64 bits
            return false;
    }
    if (digits == 0)
        return false;
    long long frac = 0;
    if (i < len && s[i] == '.') {
        ++i;
        // The first decimal is worth 1000000 ticks: "0.25" gives 2 * 1000000 + 5 * 100000 =
        // 2500000. After seven decimals scale is 0, so further digits are still checked but add
        // nothing.
        long long scale = 1000000LL;
        long long fracDigits = 0;
        for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i, ++fracDigits) {
            frac += (s[i] - '0') * scale;
            scale /= 10;
        }
        if (fracDigits == 0)
            return false;
    }
    if (i != len)
        return false;
    ticks = whole * 10000000LL + frac;
    // The sign comes last so that it covers the fraction too: "-1.5" gives -15000000.
    if (negative)
        ticks = -ticks;
    return true;
}

int parseHeader(const char* data, long long len, ParsedHeader& out)
{
    out = ParsedHeader();
    const long long hdrSize = headerSizeFromFixedPart(data, len);
    if (hdrSize < 0 || len < hdrSize)
        return -3;
    const bool bdf = static_cast<unsigned char>(data[0]) == 0xFF;
    out.bytesPerSample = bdf ? 3 : 2;
    out.headerSize = hdrSize;
    // Undoes the size formula, 768 / 256 - 1 = 2. The signal count needs no second parse because
    // the size was checked against it.
    const int ns = static_cast<int>(hdrSize / 256 - 1);

    std::string s;
    if (!field(data + 8, 80, out.patient) || !field(data + 88, 80, out.recording))
        return -3;

    // Start date dd.mm.yy and time hh.mm.ss. The calendar check is the caller's.
    const char* d = data + 168;
    int yy = 0;
    if (d[2] != '.' || d[5] != '.' || !twoDigits(d, out.day) || !twoDigits(d + 3, out.month)
        || !twoDigits(d + 6, yy))
        return -3;
    // Two-digit years pivot at 85: 85 means 1985 and 84 means 2084. For EDF+ and BDF+ the
    // recording field may replace this further down.
    out.year = yy >= 85 ? 1900 + yy : 2000 + yy;
    const char* t = data + 176;
    if (t[2] != '.' || t[5] != '.' || !twoDigits(t, out.hour) || !twoDigits(t + 3, out.minute)
        || !twoDigits(t + 6, out.second) || out.hour > 23 || out.minute > 59 || out.second > 59)
        return -3;

    std::string reserved;
    if (!field(data + 192, 44, reserved))
        return -3;
    const char* plus = bdf ? "BDF+" : "EDF+";
    if (reserved.compare(0, 4, plus) == 0) {
        if (reserved[4] == 'C')
            out.discontinuous = false;
        else if (reserved[4] == 'D')
            out.discontinuous = true;
        else
            return -3;
        out.filetype = bdf ? 3 : 1;
    } else {
        out.filetype = bdf ? 2 : 0;
    }

    if (!field(data + 236, 8, s) || !toLongLong(s, out.records) || out.records < 1
        || out.records > 99999999LL)
        return -3;
    if (!field(data + 244, 8, s))
        return -3;
    // parseTicks accepts no blanks, so the padding has to go first.
    const std::string dur = trimmed(s);
    if (!parseTicks(dur.data(), static_cast<long long>(dur.size()), false, out.recordDuration))
        return -3;

    out.signalList.resize(static_cast<size_t>(ns));
    // The signal headers are stored field by field: all labels, then all transducers, and so on. A
    // field starts at ns times the widths before it, plus i times its own width. With 2 signals,
    // the transducer of signal 1 is at 2 * 16 + 80 = 112 from base.
    const char* base = data + 256;
    const char* annotLabel = bdf ? "BDF Annotations " : "EDF Annotations ";
    const int digLow = bdf ? -8388608 : -32768;
    const int digHigh = bdf ? 8388607 : 32767;
    int annotationSignals = 0;
    long long offset = 0;
    for (int i = 0; i < ns; ++i) {
        SignalDesc& sig = out.signalList[static_cast<size_t>(i)];
        if (!field(base + i * 16, 16, sig.label)
            || !field(base + ns * 16 + i * 80, 80, sig.transducer)
            || !field(base + ns * 96 + i * 8, 8, sig.physdimension))
            return -3;
        // In a plain EDF or BDF file a signal with this label stays an ordinary one.
        sig.annotation = (out.filetype == 1 || out.filetype == 3) && sig.label == annotLabel;
        if (sig.annotation)
            ++annotationSignals;
        if (!field(base + ns * 104 + i * 8, 8, s) || !toDouble(s, sig.phys_min))
            return -3;
        if (!field(base + ns * 112 + i * 8, 8, s) || !toDouble(s, sig.phys_max))
            return -3;
        if (!field(base + ns * 120 + i * 8, 8, s) || !toInt(s, sig.dig_min))
            return -3;
        if (!field(base + ns * 128 + i * 8, 8, s) || !toInt(s, sig.dig_max))
            return -3;
        if (!field(base + ns * 136 + i * 80, 80, sig.prefilter))
            return -3;
        if (!field(base + ns * 216 + i * 8, 8, s) || !toInt(s, sig.smp_in_datarecord))
            return -3;
        std::string reservedSig;
        if (!field(base + ns * 224 + i * 32, 32, reservedSig))
            return -3;
        if (sig.smp_in_datarecord < 1 || sig.smp_in_datarecord > MaxRecordSize)
            return -3;
        if (sig.dig_min < digLow || sig.dig_max > digHigh || sig.dig_max <= sig.dig_min)
            return -3;
        // Equal physical limits leave no scale for converting samples. An annotation signal holds
        // text, so its limits don't matter. A maximum below the minimum is accepted.
        if (!sig.annotation && sig.phys_max == sig.phys_min)
            return -3;
        // Signals lie one after another within a record. For EDF with 256 and 128 samples the
        // offsets are 0 and 512, and the record size becomes 768. The limit is tested after each
        // signal, so the sum stays small.
        sig.offsetInRecord = offset;
        offset += static_cast<long long>(sig.smp_in_datarecord) * out.bytesPerSample;
        if (offset > MaxRecordSize)
            return -3;
    }
    out.recordSize = offset;
    if ((out.filetype == 1 || out.filetype == 3) && annotationSignals == 0)
        return -3;
    // A record duration of zero is accepted here only if every signal holds annotations, since
    // samples need a time span.
    if ((out.filetype == 1 || out.filetype == 3) && out.recordDuration == 0
        && annotationSignals != ns)
        return -3;

    if (out.filetype == 1 || out.filetype == 3) {
        const std::vector<std::string> p = subfields(out.patient);
        if (p.size() > 0)
            out.patientcode = p[0];
        if (p.size() > 1)
            out.gender = p[1];
        if (p.size() > 2)
            out.birthdate = p[2].substr(0, 15);
        if (p.size() > 3)
            out.patient_name = p[3];
        out.patient_additional = joinFrom(p, 4);
        const std::vector<std::string> r = subfields(out.recording);
        // "Startdate dd-MMM-yyyy admincode technician equipment additional"
        if (r.size() > 2)
            out.admincode = r[2];
        if (r.size() > 3)
            out.technician = r[3];
        if (r.size() > 4)
            out.equipment = r[4];
        out.recording_additional = joinFrom(r, 5);
        // The four-digit year wins if its last two digits agree with the start date: yy = 90 gave
        // 1990 above, but "02-MAR-2090" turns it into 2090. An unknown date such as "X" fails the
        // length test and leaves the year alone.
        if (r.size() > 1 && r[0] == "Startdate" && r[1].size() == 11) {
            long long y = 0;
            if (toLongLong(r[1].substr(7, 4), y) && y >= 1985 && y <= 9999 && y % 100 == yy)
                out.year = static_cast<int>(y);
        }
    }
    return 0;
}

int parseTalBlock(const char* data, long long len, bool timekeeping, long long* recordOnset,
                  std::vector<TalAnnotation>* out)
{
    long long p = 0;
    bool first = true;
    // Unused space after the last TAL is filled with zeros, so a zero where a TAL would start ends
    // the list.
    while (p < len && data[p] != 0) {
        // Onset, up to 0x15 (duration follows) or 0x14.
        long long q = p;
        while (q < len && data[q] != 0x14 && data[q] != 0x15 && data[q] != 0)
            ++q;
        if (q >= len || data[q] == 0)
            return -1;
        long long onset = 0;
        if (!parseTicks(data + p, q - p, true, onset))
            return -1;
        std::string duration;
        if (data[q] == 0x15) {
            long long r = q + 1;
            while (r < len && data[r] != 0x14 && data[r] != 0)
                ++r;
            if (r >= len || data[r] != 0x14)
                return -1;
            long long ticks = 0;
            if (!parseTicks(data + q + 1, r - q - 1, false, ticks))
                return -1;
            // The duration is checked as a number but handed on as text, cut to 20 characters.
            duration.assign(data + q + 1, static_cast<size_t>(std::min<long long>(r - q - 1, 20)));
            q = r;
        }
        // q is at the 0x14 closing the onset; texts follow, each closed by 0x14, then 0.
        p = q + 1;
        int index = 0;
        while (true) {
            if (p >= len)
                return -1;
            if (data[p] == 0) { // end of this TAL
                ++p;
                break;
            }
            long long e = p;
            while (e < len && data[e] != 0x14 && data[e] != 0)
                ++e;
            if (e >= len || data[e] != 0x14)
                return -1;
            // Only the very first text of the block can be the time-keeping one. "+1.5" 0x14 0x14
            // 0 stores 15000000 in *recordOnset and yields no annotation.
            const bool keeping = first && timekeeping && index == 0;
            if (keeping) {
                if (e != p)
                    return -1; // the time-keeping TAL starts with an empty text
                if (recordOnset)
                    *recordOnset = onset;
            } else if (e > p && out) {
                TalAnnotation a;
                a.onset = onset;
                a.duration = duration;
                a.text.assign(data + p,
                              static_cast<size_t>(std::min<long long>(e - p, 512)));
                out->push_back(std::move(a));
            }
            ++index;
            p = e + 1;
        }
        // An onset followed directly by the zero has no text at all, not even the empty one that
        // marks time-keeping.
        if (first && timekeeping && index == 0)
            return -1;
        first = false;
    }
    if (first && timekeeping)
        return -1; // no time-keeping annotation in this record
    return 0;
}

} // namespace velk_edf
