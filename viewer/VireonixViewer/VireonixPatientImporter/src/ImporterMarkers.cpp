// Markers from the button-press annotations of imported files.

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "ImporterCommon.h"

#include <markerstore/MarkerStore.h>

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;
using namespace vx::importer;

// Looks a marker type up by name and adds it if it is missing, so later calls find the same id.
// Returns -1 on failure. A failed lookup is only logged, whereas a failed insert or commit also
// emits the termination signal. Must be called with no transaction open, since it may start one.
int VireonixPatientImporter::getMarkerTypeID(QString markerTypeName)
{
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT markerTypeID FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                    {markerTypeName}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return -1;
    }
    if (!rows.isEmpty())
        return rows.first().value(0).toInt();
    beginTransaction();
    int id = -1;
    if (!databaseConn.executeInsertQuery(QStringLiteral("vireonix_markerTypes"), true, QStringLiteral("markerTypeID"),
                                         {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                          QStringLiteral("color"), QStringLiteral("selectiontype")},
                                         {markerTypeName, 0, QStringLiteral("90,90,90"), QStringLiteral("allChannels")},
                                         id, error)
        || !commitTransaction()) {
        // An empty error means that the insert went through and the commit failed, so the text
        // then comes from the connection.
        critical(QStringLiteral("Query failed. - DB Error: ") + (error.isEmpty() ? databaseConn.database.lastError().text() : error));
        rollbackTransaction();
        emit sig_terminateApplicationDueCriticalError();
        return -1;
    }
    return id;
}

// Turns button presses into marker rows and writes them in one call. It opens no transaction:
// after false the caller must roll back, which also removes the file's row.
bool VireonixPatientImporter::insertMarkers(std::vector<s_marker> markers)
{
    // Rows first: every marker checked and formatted before anything is written.
    QList<MarkerRow> rows;
    try {
        // Taken once, so all rows of one call carry the same creation time.
        const QString created = markerTimeText(pt::second_clock::local_time());
        for (s_marker& marker : markers) {
            const ButtonPress press = buttonPress(marker.comment);
            // Skipped before the times are checked, so an unrelated annotation without a valid
            // time does not fail the file.
            if (press == ButtonPress::None)
                continue;
            if (marker.beginTimePoint.is_special() || marker.endTimePoint.is_special()) {
                critical(QStringLiteral("VireonixPatientImporter::insertMarker: begin or end time are not a date time."));
                return false;
            }
            MarkerRow row;
            // Both type ids must have been set through getMarkerTypeID() before this call; a
            // single press takes the status check type, a double press the patient-reported one.
            row.markerTypeId = press == ButtonPress::Single ? statusCheckMarkerTypeID : patientReportedEventMarkerTypeID;
            row.montageId = marker.montageId;
            row.sessionWorkUpId = sessionWorkUpID;
            row.beginTime = markerTimeText(marker.beginTimePoint);
            row.endTime = markerTimeText(marker.endTimePoint);
            row.visible = marker.visible;
            row.deleted = marker.deleted;
            row.channelInfo = QStringLiteral("");
            row.creationTimeStamp = created;
            row.isFromFile = true;
            row.rating = Locked;
            rows << row;
        }
    } catch (const std::exception&) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::insertMarkers()."));
        return false;
    }
    // A file without button presses is a success and needs no write.
    if (rows.empty())
        return true;
    // In the import's transaction.
    QString error;
    if (!MarkerStore(databaseConn).insertRows(rows, nullptr, error)) {
        critical(QStringLiteral("Query failed. - DB Error: ") + error);
        return false;
    }
    return true;
}
