#pragma once

// Small EDF recordings for the loader, provider and benchmark: sample k of signal s of a
// file with tag t is the digital value t * 1000 + s * 100 + k % 100, physical = digital *
// 0.1 * scale.

#include <fixturegen/EdfWriter.h>
#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>

#include <QFile>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <vector>

namespace vx::test {

struct EdfOptions
{
    std::vector<QByteArray> labels{"C1-Ref", "C2-Ref"};
    int rate = 256;             // samples per record
    QByteArray recordDurationText = "1";
    int64_t recordDurationTicks = 10000000; // 100 ns units
    int seconds = 10;           // records (seconds with 1-s records)
    QByteArray date = "14.03.26";
    QByteArray time = "22.00.00";
    int tag = 1;
    double scale = 1.0;
    vx::fixture::EdfKind kind = vx::fixture::EdfKind::Edf;
    std::vector<vx::fixture::EdfAnnotation> annotations;
    // Other samples than digitalValue, and another physical range (used when they differ).
    std::function<int(int signal, qint64 k)> value;
    double physicalMinimum = 0;
    double physicalMaximum = 0;
};

inline int digitalValue(int tag, int signal, qint64 k)
{
    return tag * 1000 + signal * 100 + static_cast<int>(k % 100);
}

inline float physicalValue(int tag, int signal, qint64 k, double scale = 1.0)
{
    return static_cast<float>(digitalValue(tag, signal, k) * 0.1 * scale);
}

inline bool writeEdf(const QString& path, const EdfOptions& o, QString* failure = nullptr)
{
    vx::fixture::EdfSpec spec;
    spec.kind = o.kind;
    spec.startDate = o.date;
    spec.startTime = o.time;
    spec.records = o.seconds;
    spec.recordDurationText = o.recordDurationText;
    spec.recordDurationTicks = o.recordDurationTicks;
    for (const QByteArray& label : o.labels) {
        vx::fixture::EdfSignal s;
        s.label = label;
        s.samplesPerRecord = o.rate;
        s.physicalMinimum = o.physicalMinimum != o.physicalMaximum ? o.physicalMinimum : -3276.8 * o.scale;
        s.physicalMaximum = o.physicalMinimum != o.physicalMaximum ? o.physicalMaximum : 3276.7 * o.scale;
        spec.signalList.push_back(s);
    }
    spec.annotations = o.annotations;
    const int tag = o.tag;
    const auto value = o.value;
    spec.samples = [tag, value](int64_t record, int signal, int* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = value ? value(signal, record * count + i) : digitalValue(tag, signal, record * count + i);
    };
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    if (bytes.isEmpty() || !vx::fixture::writeFileBytes(path, bytes, error)) {
        if (failure)
            *failure = error;
        return false;
    }
    return true;
}

// The same recording enciphered with the configured key (an ".edfe" file).
inline bool writeSealedEdf(const QString& path, const EdfOptions& o, QString* failure = nullptr)
{
    const QString plain = path + QStringLiteral(".plain.edf");
    if (!writeEdf(plain, o, failure))
        return false;
    QFile file(plain);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    QString error;
    if (!vx::fixture::sealToFile(bytes, Sealport::configuredKey(), vx::fixture::fixtureNonce(1, path), path, error)) {
        if (failure)
            *failure = error;
        return false;
    }
    return true;
}

inline boost::posix_time::ptime at(int hour, int minute, int second)
{
    return boost::posix_time::ptime(boost::gregorian::date(2026, 3, 14),
                                    boost::posix_time::hours(hour) + boost::posix_time::minutes(minute)
                                        + boost::posix_time::seconds(second));
}

} // namespace vx::test
