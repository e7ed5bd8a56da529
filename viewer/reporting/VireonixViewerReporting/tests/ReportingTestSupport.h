/*
 * Builds the database rows a report reads and brings up the objects that read them. A test first
 * writes sessions, markers, sleeps and images through the fixture's helpers, which return the new
 * row's id where later rows refer to it. It then calls startWatchers(), which blocks until the
 * patient's data has arrived, and openHandler() for the report's own queries. Both results belong
 * to the fixture and live until TearDown() or the next call of the same helper.
 */
#pragma once

// The reporting tests' database: the viewer's watchers on a database of the current layout,
// with helpers that write markers, sleeps and image rows as the programs write them.

#include "MarkersTestSupport.h"

#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>

#include <QBuffer>
#include <QImage>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace vx::test {

// Expects "YYYY-MM-DD HH:MM:SS"; text that can't be parsed throws and so fails the test.
inline boost::posix_time::ptime at(const char* text)
{
    return boost::posix_time::time_from_string(text);
}

// JPEG bytes (quality 100) of a small picture of one colour.
inline QByteArray jpegOf(QColor color, int width = 40, int height = 20)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it has to be named here.
    image.save(&buffer, "JPEG", 100);
    return bytes;
}

class ReportingDatabaseTest : public WatcherDatabaseTest
{
protected:
    void TearDown() override
    {
        // Both go here, while the database fixture still exists, and not only when the members are
        // destroyed.
        watchers.reset();
        handler.reset();
    }

    int typeId(const QString& name)
    {
        // A missing row reads as 0, which leads to the insert below; a type that exists is reused,
        // so repeated calls give the same id.
        const int id = db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {name}).toInt();
        if (id > 0)
            return id;
        return db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                         {name, 0, "9,9,9", ""});
    }
    // The stage is stored as the algorithm's, with the user's stage left empty. Null strings are
    // turned into empty ones, so the text columns never receive NULL from here.
    int marker(const QString& type, int session, const QString& begin, const QString& end, int rating = 0,
               const QString& stage = QString(), const QString& comment = QString())
    {
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                         {typeId(type), 3, session, begin, end, comment.isNull() ? QString("") : comment, 1, 0, 0, rating,
                          QString("2026-01-01 00:00:00"), stage.isNull() ? QString("") : stage, QString("")});
    }
    // The five stage values are seconds: 600, 1800, 600, 4200 and 1800 add up to 9000, the full
    // length of a sleep from 01:30 to 04:00.
    int sleepRow(int session, const QString& onset, const QString& offset, int wake, int rem, int n1, int n2, int n3,
                 int missing)
    {
        return db.insert("vireonix_nocturnalSleeps", "resultID",
                         {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                         {session, onset, offset, wake, rem, n1, n2, n3, missing});
    }
    // An image series as the marker list stores it: the info row and one image per order index.
    int imageSeries(int markerID, const QList<QPair<int, QByteArray>>& images, const QString& montage = "KX_P-KX_C")
    {
        // The info row comes first because each image row carries its id.
        const int info = db.insert("vireonix_EEGImageInfos", "eegImageInfoID",
                                   {"markerID", "filterNotch", "filterHP", "filterLP", "montageName", "xEEGResolution",
                                    "yEEGResolution"},
                                   {markerID, "50 Hz", "0.5 Hz", "70 Hz", montage, "30 mm/s", "<b>7</b> uV/mm"});
        for (const auto& image : images)
            db.insert("vireonix_EEGImages", "imageID", {"eegImageInfoID", "orderIdx", "image"},
                      {info, image.first, image.second});
        return info;
    }
    void spectrogram(int markerID, const QByteArray& bytes)
    {
        db.insert("vireonix_spectrogramImages", "spectrogramImageID", {"markerID", "image"}, {markerID, bytes});
    }

    // The handler on its own connection "ReportPatient".
    ReportDatabaseQueryHandler& openHandler()
    {
        // A second call replaces the handler and leaves earlier references dangling.
        handler = std::make_unique<ReportDatabaseQueryHandler>();
        handler->setConnectionArgs(db.args(), QStringLiteral("ReportPatient"));
        EXPECT_TRUE(handler->init());
        return *handler;
    }
    // The viewer's watchers on the patient, once its markers (at least `markers`) are loaded.
    DBMarkersWatcher* startWatchers(int patientID, size_t markers, bool withFiles = true)
    {
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        watchers->connectAll(db.args());
        EXPECT_TRUE(waitUntil([&] {
            DBPatientsWatcher* patients = watchers->base.patients();
            return patients->getPatient(patientID).patientID == patientID
                   && (!withFiles || patients->hasPatientFiles(patientID));
        }));
        // The patient is selected only after the patients watcher knows it, and its files if asked
        // for; the sessions and markers then load in the background.
        emit watchers->base.sessions()->sig_setPatientID(patientID);
        EXPECT_TRUE(waitUntil([&] {
            // The count is a lower bound. With 0 markers the wait rests on the processed end time
            // alone, which is special until a session has been read.
            return watchers->markers()->getMarkers().size() >= markers
                   && !watchers->base.sessions()->getProcessedEndTime().is_special();
        }));
        return watchers->markers();
    }

    // The recorders are declared before the watcher set that refers to them, so they are destroyed
    // after it.
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    std::unique_ptr<ReportDatabaseQueryHandler> handler;
};

} // namespace vx::test
