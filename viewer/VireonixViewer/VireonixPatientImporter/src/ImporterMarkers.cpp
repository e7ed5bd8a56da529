// Markers from the button-press annotations of imported files.

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "ImporterCommon.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;
using namespace vx::importer;

namespace {

const char* const markerColumns =
    "markertypeid, beginTime, endTime, comment, visible, deleted, channelInfo, montageid, creationtimeStamp, "
    "sessionWorkUpId, isFromFile, rating";

// A text literal: single quotes doubled, NUL characters removed.
QString literal(QString text)
{
    text.remove(QChar(0));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

struct MarkerRow {
    int typeId;
    QString begin;
    QString end;
    int visible;
    int deleted;
    int montageId;
};

} // namespace

QStringList VireonixPatientImporter::firebirdMarkerBlocks(const QStringList& statements)
{
    const QString head = QStringLiteral("EXECUTE BLOCK AS BEGIN ");
    const QString tail = QStringLiteral(" END");
    QStringList blocks;
    int next = 0;
    while (next < statements.size()) {
        QString block = head;
        int inBlock = 0;
        while (next < statements.size() && inBlock < markerBatchSize) {
            const int added = (inBlock > 0 ? 1 : 0) + int(statements[next].size());
            if (inBlock > 0 && block.size() + added + tail.size() > firebirdBlockLimit)
                break;
            if (inBlock > 0)
                block += QLatin1Char(' ');
            block += statements[next];
            ++inBlock;
            ++next;
        }
        blocks << block + tail;
    }
    return blocks;
}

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
        critical(QStringLiteral("Query failed. - DB Error: ") + (error.isEmpty() ? databaseConn.database.lastError().text() : error));
        rollbackTransaction();
        emit sig_terminateApplicationDueCriticalError();
        return -1;
    }
    return id;
}

bool VireonixPatientImporter::insertMarkers(std::vector<s_marker> markers)
{
    // Rows first: every marker checked and formatted before anything is written.
    std::vector<MarkerRow> rows;
    QString created;
    try {
        created = markerTimeText(pt::second_clock::local_time());
        for (s_marker& marker : markers) {
            const ButtonPress press = buttonPress(marker.comment);
            if (press == ButtonPress::None)
                continue;
            const int typeId = press == ButtonPress::Single ? statusCheckMarkerTypeID : patientReportedEventMarkerTypeID;
            marker.comment.clear();
            if (marker.beginTimePoint.is_special() || marker.endTimePoint.is_special()) {
                critical(QStringLiteral("VireonixPatientImporter::insertMarker: begin or end time are not a date time."));
                return false;
            }
            rows.push_back({typeId, markerTimeText(marker.beginTimePoint), markerTimeText(marker.endTimePoint),
                            marker.visible ? 1 : 0, marker.deleted ? 1 : 0, marker.montageId});
        }
    } catch (const std::exception&) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::insertMarkers()."));
        return false;
    }
    if (rows.empty())
        return true;

    if (databaseConn.isFirebird) {
        QStringList statements;
        for (const MarkerRow& r : rows)
            statements << QStringLiteral("INSERT INTO vireonix_markers (%1) VALUES (%2, %3, %4, '', %5, %6, '', %7, "
                                         "%8, %9, 1, 4);")
                              .arg(QLatin1String(markerColumns))
                              .arg(r.typeId)
                              .arg(literal(r.begin), literal(r.end))
                              .arg(r.visible)
                              .arg(r.deleted)
                              .arg(r.montageId)
                              .arg(literal(created))
                              .arg(sessionWorkUpID);
        for (const QString& block : firebirdMarkerBlocks(statements)) {
            QSqlQuery query(databaseConn.database);
            if (!query.exec(block)) {
                critical(QStringLiteral("Query failed. - DB Error: ") + query.lastError().text());
                return false;
            }
        }
        return true;
    }

    for (std::size_t first = 0; first < rows.size(); first += markerBatchSize) {
        const std::size_t count = std::min<std::size_t>(markerBatchSize, rows.size() - first);
        QStringList groups;
        for (std::size_t i = 0; i < count; ++i)
            groups << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        QSqlQuery query(databaseConn.database);
        if (!query.prepare(QStringLiteral("INSERT INTO vireonix_markers (%1) VALUES ").arg(QLatin1String(markerColumns))
                           + groups.join(QStringLiteral(", ")))) {
            critical(QStringLiteral("VireonixPatientImporter::insertMarker: unable to prepare insert query."));
            return false;
        }
        for (std::size_t i = first; i < first + count; ++i) {
            const MarkerRow& r = rows[i];
            for (const QVariant& v : {QVariant(r.typeId), QVariant(r.begin), QVariant(r.end), QVariant(QString()),
                                      QVariant(r.visible), QVariant(r.deleted), QVariant(QString()),
                                      QVariant(r.montageId), QVariant(created), QVariant(sessionWorkUpID), QVariant(1),
                                      QVariant(4)})
                query.addBindValue(v);
        }
        if (!query.exec()) {
            critical(QStringLiteral("Query failed. - DB Error: ") + query.lastError().text());
            return false;
        }
    }
    return true;
}
