/*
 * Fills a test database with patients that each have a 24-hour file row, three analysis sessions,
 * trend series and markers, all computed from formulas so that equal inputs give equal contents.
 * readRecording comes first, because addPatient takes the start, sample count and rate from its
 * Recording. addPatient then calls addTrendSessions, which packs its series through storeSeries,
 * and hangs the markers on the plug-in session it gets back. The functions returning bool stop at
 * the first failure they detect and leave the rows already written in place.
 */
#pragma once
// Database contents shared by the whole-window benchmarks: a patient's analysis sessions with
// their trend series as the stores write them.
#include "MarkersTestSupport.h"

#include <dbwatcher/WatcherSupport.h>
#include <portselect/DataIF.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

namespace windowbench {

// Whole seconds only. Marker times go through toTimeStampText instead, since their spacing is
// computed in microseconds.
inline QString dbTime(const boost::posix_time::ptime& t)
{
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t))
        .replace(QLatin1Char('T'), QLatin1Char(' '))
        .left(19);
}

// A series as the stores write it (records of spr samples, channels interleaved).
inline bool storeSeries(vx::test::WatchedDatabase& db, int session, const QString& table, const QString& kind,
                        const QString& labels, double rate, double scaling, int spr, const QString& type, int channels,
                        const std::vector<quint16>& raw, const boost::posix_time::ptime& start, QString& error)
{
    TimeSeriesDatabaseInterface writer;
    writer.configure(&db.connection(), table, session, kind, true);
    // The description of the series is written first; if that fails, no sample rows follow.
    if (!writer.addMetaData(start, labels, rate, scaling, 0, 0, spr, type, 0, 1, kind, error))
        return false;
    // Only this type name gives two bytes per sample. Any other type stores just the low byte, so
    // its raw values must stay within 0 to 255.
    const bool wide = type == QLatin1String("unsigned short");
    // spr counts samples per channel: 200 samples of 20 channels make 4000 raw values per record.
    const size_t perRecord = static_cast<size_t>(spr) * channels;
    QList<QList<QVariant>> rows;
    // Record numbers start at 1, not 0.
    int k = 1;
    // The last record may be short: 2880 values at 100 per record give 28 full records and one of
    // 80.
    for (size_t from = 0; from < raw.size(); from += perRecord, ++k) {
        QByteArray blob;
        for (size_t i = from; i < std::min(raw.size(), from + perRecord); ++i) {
            // Low byte first: 0x1234 is stored as 0x34, 0x12.
            blob.append(static_cast<char>(raw[i] & 0xff));
            if (wide)
                blob.append(static_cast<char>(raw[i] >> 8));
        }
        rows.append(QList<QVariant>{session, k, blob});
    }
    return db.connection().executeInsertBatch(table, {"sessionWorkUpID", "timeIdx", "result"}, rows, error);
}

// The patient's three analysis sessions over [start, end] with an aEEG, a background-frequency
// and a sleep series; the seizure worker's session id in `plugin`.
inline bool addTrendSessions(vx::test::WatchedDatabase& db, int patient, const boost::posix_time::ptime& start,
                             const boost::posix_time::ptime& end, int& plugin, QString& error)
{
    // The caller's session id is set before any series is stored, so it is valid even when a later
    // step returns false.
    plugin = db.addSession(patient, QStringLiteral("VireonixPlugin"), dbTime(start), dbTime(end), dbTime(end));
    const int somno = db.addSession(patient, QStringLiteral("Somnograph"), dbTime(start), dbTime(end), dbTime(end));
    db.addSession(patient, QStringLiteral("CorvaneVireonix"), dbTime(start), dbTime(end), dbTime(end));
    const qint64 span = (end - start).total_seconds();
    // Spreads 0 to 30 over the full 16-bit range; a value of 6 is stored as 13107.
    const double aeegScaling = 30.0 / 65535.0;
    std::vector<quint16> aeeg(static_cast<size_t>(span));
    for (size_t i = 0; i < aeeg.size(); ++i) {
        const double t = static_cast<double>(i / 2);
        // Neighbouring samples form a pair sharing t: the even one is the lower value, between 3
        // and 9, the odd one the upper, from 10 to about 17.5. The lower thus never exceeds the
        // upper, and both fit the scaling without overflow.
        const double value = i % 2 ? 10 * std::log10(30 + 20 * std::sin(t / 3000.0) + (i % 7)) : 6 + 3 * std::sin(t / 900.0);
        aeeg[i] = static_cast<quint16>(std::lround(value / aeegScaling));
    }
    std::vector<quint16> bg;
    // One step per 15 seconds with its 20 channels side by side, the interleaving storeSeries
    // expects. Channels go in groups of five and the value moves on every 40 steps, or ten
    // minutes: r = 7 and j = 80 give 1 + 5 + 2 = 8.
    for (qint64 j = 0; j < span / 15; ++j)
        for (int r = 0; r < 20; ++r)
            bg.push_back(static_cast<quint16>(1 + (r / 5) * 5 + (j / 40) % 5));
    std::vector<quint16> sleep(static_cast<size_t>(span / 30));
    // One value per 30 seconds, held for 20 values (ten minutes) and cycling through 0 to 4; e =
    // 45 gives 2.
    for (size_t e = 0; e < sleep.size(); ++e)
        sleep[e] = static_cast<quint16>((e / 20) % 5);
    QStringList bgLabels;
    // "0-5", "5-10" up to "95-100": one label per channel, so the count must match the 20 channels
    // passed below.
    for (int i = 0; i < 20; ++i)
        bgLabels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
    // The record lengths differ but each full record spans 3000 seconds: 3000 x 1 s, 200 x 15 s
    // and 100 x 30 s. The sleep series belongs to the second session, the other two to the
    // plug-in's.
    return storeSeries(db, plugin, "vireonix_aEEGResults", "aeeg", "aeeg", 1.0, aeegScaling, 3000, "unsigned short", 1,
                       aeeg, start, error)
           && storeSeries(db, plugin, "vireonix_Freqtrend", "bg", bgLabels.join(','), 1.0 / 15, 1, 200, "uint8", 20, bg,
                          start, error)
           && storeSeries(db, somno, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 1, 100, "int8", 1, sleep,
                          start, error);
}

struct Recording
{
    QString file;
    boost::posix_time::ptime start;
    qint64 samples = 0;
    QString rate;
};

// The recording's begin, samples and rate as DataIF reads them.
inline bool readRecording(const QString& file, Recording& rec, QString& error)
{
    DataIF dataIF;
    dataif::GainVector gain, offset;
    QString warning;
    // A negative result means the file did not open; rec is then left untouched.
    if (dataIF.openFile(file, gain, offset, error, warning) < 0)
        return false;
    Rational::Rational<int> sps;
    dataIF.getStartTime(rec.start, error);
    dataIF.getNumberOfSamples(rec.samples, error);
    dataIF.getSamplesPerSecond(sps, error);
    rec.file = file;
    // Kept as a fraction, so a rate that is not a whole number is not rounded.
    rec.rate = QStringLiteral("%1/%2").arg(sps.numerator()).arg(sps.denominator());
    dataIF.closeFile(error);
    return true;
}

// A patient with the recording, its three analysis sessions with their trends and `markers`
// markers over the day (five types, all ratings, a comment on every third); the patient and
// plug-in session ids.
inline bool addPatient(vx::test::WatchedDatabase& db, const QString& label, const Recording& rec, int markers,
                       int& patient, int& plugin, QString& error)
{
    namespace pt = boost::posix_time;
    // The marker loop picks from these with a modulo of 5, so that number has to change along with
    // the list.
    static const char* const types[] = {"Seizure-Vireonix", "Seizure-tonic", "Pattern-Rhythmic-Theta",
                                        "Pattern-Rhythmic-Alpha", "Undefined"};
    const pt::ptime start = rec.start, end = start + pt::hours(24);
    patient = db.addPatient(label, dbTime(start));
    db.insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, rec.file, dbTime(start), QStringLiteral("EEG"), rec.rate, rec.samples, QStringLiteral("KX_P,KX_D"),
               QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 2, 2});
    if (!addTrendSessions(db, patient, start, end, plugin, error))
        return false;
    const qint64 span = (end - start).total_seconds();
    std::vector<int> typeIds;
    for (const char* name : types)
        typeIds.push_back(db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                                   {QString::fromLatin1(name)})
                              .toInt());
    // 10000 markers over 86400 seconds start 8.64 seconds apart. The lower bound of 1 prevents a
    // division by zero when no markers are wanted.
    const qint64 stepUs = span * 1000000 / std::max(1, markers);
    // Inserts at most 10000 rows at a time, which limits the memory held: 25000 markers go in as
    // 10000, 10000 and 5000.
    for (int chunk = 0; chunk < markers; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < std::min(markers, chunk + 10000); ++i) {
            const pt::ptime begin = start + pt::microseconds(i * stepUs);
            // Everything follows from i, so i = 6 gives type index 2, a length of 11 seconds,
            // rating 3 and the text "comment 6". Lengths run from 5 to 24 seconds, so closely
            // spaced markers overlap.
            rows.append(QList<QVariant>{typeIds[static_cast<size_t>((i * 7) % 5)], 0, plugin, toTimeStampText(begin),
                                        toTimeStampText(begin + pt::seconds(5 + i % 20)),
                                        i % 3 ? QString() : QStringLiteral("comment %1").arg(i % 13), 1, 0, 0, (i * 3) % 5,
                                        dbTime(start), QString(), QString()});
        }
        if (!db.connection().executeInsertBatch(
                QStringLiteral("vireonix_markers"),
                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                 "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                rows, error))
            return false;
    }
    return true;
}

// A configured host: the window starts no calculation manager.
inline void addConfiguredHost(vx::test::WatchedDatabase& db)
{
    // make_pair turns the literals into plain pointers, which gives both entries the same type
    // despite their different lengths, as the braced list requires.
    for (const auto& [key, value] : {std::make_pair("HaldenHostName", "https://127.0.0.1"), std::make_pair("HaldenHostPort", "1")})
        db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
                  {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                  {QString::fromLatin1(key), QString::fromLatin1(value)});
}

} // namespace windowbench
