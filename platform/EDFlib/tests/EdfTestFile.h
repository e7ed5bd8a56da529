/*
 * Turns a Spec into the bytes of an EDF or BDF file, plain or plus, which writeFile() then puts on
 * disk. build() writes the fixed-width text header first and then the data records, taking sample
 * values from a callback so that a test can compute what it expects to read back. In plus files it
 * adds an annotation signal whose block opens with a time-keeping TAL, followed by the raw TALs of
 * the Spec. Field contents are not validated, so a test can also describe malformed files.
 */
#pragma once

// Builds small EDF/BDF(+) files in memory for reader tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace edftest {

// Limits are text so that a test controls their exact spelling, such as "1e3". They only reach the
// header: build() neither scales nor clamps samples to them. Tests fill the fields by position, so
// their order matters.
struct Signal {
    std::string label;
    int spr = 4; // samples per data record
    std::string physMin = "-100";
    std::string physMax = "100";
    std::string digMin = "-32768";
    std::string digMax = "32767";
};

struct Spec {
    bool bdf = false;
    char plus = 0; // 0 plain, 'C' continuous, 'D' discontinuous
    std::string patient = "P0042 F 02-MAY-1951 Alpha_Beta";
    std::string recording = "Startdate 17-MAR-2021 X X X";
    std::string date = "17.03.21";
    std::string time = "10.20.30";
    int records = 3;
    std::string duration = "1";
    std::vector<Signal> signalList{{"EEG Fp1-F3"}, {"EEG C3-P3"}};
    int annotationSpr = 60; // samples of the annotation signal (plus files)
    // Independent of the duration text above: a test that changes one and needs matching onsets
    // must change both.
    long long recordDurationTicks = 10000000; // for default onsets
    long long firstOnsetTicks = 0;
    // Replaces the onset of that record alone; later records keep their computed onsets.
    std::map<int, long long> onsetOverride;           // record -> onset (100 ns)
    std::map<int, std::vector<std::string>> tals;      // record -> extra TALs (raw)
    // Digital value of sample i of signal s.
    std::function<int(int, long long)> value = [](int s, long long i) {
        return static_cast<int>((s + 1) * 100 + i);
    };
};

inline std::string pad(const std::string& s, size_t n)
{
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// Formats 100 ns ticks as signed seconds without trailing zeros: 2500000 gives "+0.25". The
// fraction is first filled to seven digits, otherwise -500000 would become "-0.5" instead of
// "-0.05".
inline std::string ticksText(long long t)
{
    std::string sign = t < 0 ? "-" : "+";
    if (t < 0)
        t = -t;
    std::string r = sign + std::to_string(t / 10000000);
    long long frac = t % 10000000;
    if (frac) {
        std::string f = std::to_string(frac);
        f = std::string(7 - f.size(), '0') + f;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        r += "." + f;
    }
    return r;
}

inline QByteArray build(const Spec& spec)
{
    const int bps = spec.bdf ? 3 : 2;
    std::vector<Signal> sigs = spec.signalList;
    if (spec.plus) {
        Signal a;
        a.label = spec.bdf ? "BDF Annotations" : "EDF Annotations";
        a.spr = spec.annotationSpr;
        a.physMin = "-1";
        a.physMax = "1";
        a.digMin = spec.bdf ? "-8388608" : "-32768";
        a.digMax = spec.bdf ? "8388607" : "32767";
        sigs.push_back(a);
    }
    const size_t ns = sigs.size();
    std::string h;
    // The literal is split because a hex escape takes in every hex digit that follows, and the B
    // of BIOSEMI is one.
    if (spec.bdf)
        h += std::string("\xff") + "BIOSEMI";
    else
        h += pad("0", 8);
    h += pad(spec.patient, 80) + pad(spec.recording, 80) + pad(spec.date, 8) + pad(spec.time, 8);
    h += pad(std::to_string(256 * (ns + 1)), 8);
    std::string reserved;
    if (spec.plus)
        reserved = std::string(spec.bdf ? "BDF+" : "EDF+") + spec.plus;
    else if (spec.bdf)
        reserved = "24BIT";
    h += pad(reserved, 44) + pad(std::to_string(spec.records), 8) + pad(spec.duration, 8);
    h += pad(std::to_string(ns), 4);
    // Each field is written for all signals before the next field starts, so field offsets depend
    // on the signal count.
    for (const auto& s : sigs) h += pad(s.label, 16);
    for (size_t i = 0; i < ns; ++i) h += pad("AgAgCl", 80);
    for (size_t i = 0; i < ns; ++i) h += pad("uV", 8);
    for (const auto& s : sigs) h += pad(s.physMin, 8);
    for (const auto& s : sigs) h += pad(s.physMax, 8);
    for (const auto& s : sigs) h += pad(s.digMin, 8);
    for (const auto& s : sigs) h += pad(s.digMax, 8);
    for (size_t i = 0; i < ns; ++i) h += pad("HP:0.1Hz", 80);
    for (const auto& s : sigs) h += pad(std::to_string(s.spr), 8);
    for (size_t i = 0; i < ns; ++i) h += pad("", 32);

    QByteArray out(h.data(), static_cast<int>(h.size()));
    for (int r = 0; r < spec.records; ++r) {
        for (size_t s = 0; s < spec.signalList.size(); ++s) {
            for (int i = 0; i < sigs[s].spr; ++i) {
                // The sample index runs on across records: with 4 samples per record, sample 1 of
                // record 2 is number 9.
                const int v = spec.value(static_cast<int>(s), static_cast<long long>(r) * sigs[s].spr + i);
                out.append(static_cast<char>(v & 0xff));
                out.append(static_cast<char>((v >> 8) & 0xff));
                if (bps == 3)
                    out.append(static_cast<char>((v >> 16) & 0xff));
            }
        }
        if (spec.plus) {
            long long onset = spec.firstOnsetTicks + r * spec.recordDurationTicks;
            const auto o = spec.onsetOverride.find(r);
            if (o != spec.onsetOverride.end())
                onset = o->second;
            std::string tal = ticksText(onset) + "\x14\x14";
            // Appended as a char, since a zero inside a string literal would end its conversion to
            // std::string.
            tal += '\0';
            const auto t = spec.tals.find(r);
            if (t != spec.tals.end())
                for (const auto& x : t->second) {
                    tal += x;
                    tal += '\0';
                }
            std::string block = tal;
            // Zeros fill the rest of the block. A longer list is cut here, so many or long TALs
            // need a larger annotationSpr.
            block.resize(static_cast<size_t>(spec.annotationSpr * bps), '\0');
            out.append(block.data(), static_cast<int>(block.size()));
        }
    }
    return out;
}

// A TAL "+onset[\x15duration]\x14text\x14" (the closing zero is added by build()).
inline std::string tal(const std::string& onset, const std::string& text,
                       const std::string& duration = std::string())
{
    std::string r = onset;
    if (!duration.empty())
        r += "\x15" + duration;
    return r + "\x14" + text + "\x14";
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace edftest
