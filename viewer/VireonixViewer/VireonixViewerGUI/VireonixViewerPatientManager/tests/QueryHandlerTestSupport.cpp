/*
 * Fills a watched test database with rows that hang from a patient, counts them again table by
 * table, and installs triggers that make a write fail. The keys form a chain from EEG image to
 * image info to marker to session to patient; addSessionResults writes the lower links and
 * patientRowCount follows them back up. The last step of that chain goes through
 * vireonix_SessionsWorkedUp, so results count for a patient when their session is listed there.
 * Helpers report failure by return value and put a reason in the error string.
 */
#include "QueryHandlerTestSupport.h"

#include <QSqlError>
#include <QSqlQuery>

namespace vx::test {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Each name is spelled as patientRowCount compares it.
const QStringList& patientTables()
{
    static const QStringList tables{
        "vireonix_patients",      "vireonix_implants",          "vireonix_fileassociations",
        "vireonix_Reports",       "vireonix_systemreportfiles", "vireonix_SessionsWorkedUp",
        "vireonix_markers",       "vireonix_EEGImageInfos",     "vireonix_EEGImages",
        "vireonix_spectrogramImages", "vireonix_aEEGResults",   "vireonix_ACNSMarkers",
        "vireonix_Freqtrend",     "vireonix_timeSeriesMetaData", "vireonix_sleepResults",
        "vireonix_nocturnalSleeps"};
    return tables;
}

namespace {

bool insertRows(WatchedDatabase& db, const QString& table, const QStringList& fields,
                const QList<QList<QVariant>>& rows, QString& error)
{
    return db.connection().executeInsertRows(table, fields, rows, QString(), nullptr, error);
}

} // namespace

bool addSessionResults(WatchedDatabase& db, int session, int firstKey, int markers, int trendRows, QString& error)
{
    DatabaseConn& conn = db.connection();
    // One transaction spans the ten inserts below, so a failure in a late table leaves no
    // half-filled session behind.
    if (!conn.database.transaction()) {
        error = conn.database.lastError().text();
        return false;
    }
    // The length is given because the text is binary data: one byte 0x89, then "PNG", a space and
    // "image" make 1 + 3 + 1 + 5 = 10 bytes, without the terminating zero.
    const QByteArray picture("\x89PNG image", 10);
    QList<QList<QVariant>> markerRows, infoRows, imageRows, spectrogramRows;
    for (int i = 0; i < markers; ++i) {
        // One number serves as the key of the marker, its image info, its image and its
        // spectrogram, which ties them one to one. With firstKey 100 and three markers the keys
        // are 100, 101 and 102 in each of the four tables.
        const int key = firstKey + i;
        markerRows << QList<QVariant>{key, session, 1, QStringLiteral("2024-01-01 00:00:00"), 0, 1, 0};
        infoRows << QList<QVariant>{key, key, QStringLiteral("Standard")};
        imageRows << QList<QVariant>{key, key, 0, picture};
        spectrogramRows << QList<QVariant>{key, key, picture};
    }
    QList<QList<QVariant>> blocks, acns, series, nights;
    for (int i = 0; i < trendRows; ++i) {
        // Counting starts at firstKey again, which does not clash with the marker keys because
        // these rows go to other tables. The next session has to start at firstKey plus the larger
        // of the two counts: after 100 with 3 markers and 5 trend rows, at 105.
        const int key = firstKey + i;
        blocks << QList<QVariant>{key, session, i, picture};
        // The rows share the session's first marker as textmarkerID, so that marker exists through
        // this call when markers is at least 1.
        acns << QList<QVariant>{key, session, firstKey};
        series << QList<QVariant>{key, session, i};
        nights << QList<QVariant>{key, session, QStringLiteral("2024-01-01 22:00:00")};
    }
    const QStringList blockFields{"resultID", "sessionWorkUpID", "timeIdx", "result"};
    // Parents go in before their children: markers, then image infos, then images. The && chain
    // stops at the first table that fails, so error holds that table's reason.
    const bool ok =
        insertRows(db, "vireonix_markers",
                   {"markerid", "sessionWorkUpId", "markertypeid", "beginTime", "rating", "visible", "deleted"},
                   markerRows, error)
        && insertRows(db, "vireonix_EEGImageInfos", {"eegImageInfoID", "markerID", "montageName"}, infoRows, error)
        && insertRows(db, "vireonix_EEGImages", {"imageID", "eegImageInfoID", "orderIdx", "image"}, imageRows, error)
        && insertRows(db, "vireonix_spectrogramImages", {"spectrogramImageID", "markerID", "image"}, spectrogramRows,
                      error)
        && insertRows(db, "vireonix_aEEGResults", blockFields, blocks, error)
        && insertRows(db, "vireonix_Freqtrend", blockFields, blocks, error)
        && insertRows(db, "vireonix_sleepResults", blockFields, blocks, error)
        && insertRows(db, "vireonix_ACNSMarkers", {"markerid", "sessionWorkUpID", "textmarkerID"}, acns, error)
        && insertRows(db, "vireonix_timeSeriesMetaData", {"entryID", "sessionWorkUpID", "lastRecordIndex"}, series,
                      error)
        && insertRows(db, "vireonix_nocturnalSleeps", {"resultID", "sessionWorkUpID", "onsetTime"}, nights, error);
    if (!ok) {
        // The error text was set by the failed insert and is left as it is; a problem with the
        // rollback itself is not reported.
        conn.database.rollback();
        return false;
    }
    if (!conn.database.commit()) {
        error = conn.database.lastError().text();
        return false;
    }
    return true;
}

bool addPatientRows(WatchedDatabase& db, int patientID, const QString& tag, QString& error)
{
    // A negative result from addFile means failure, reported with a fixed text. Unlike
    // addSessionResults, this function opens no transaction of its own, so a caller who needs all
    // or nothing has to open one.
    if (db.addFile(patientID, QStringLiteral("/cache/") + tag + QStringLiteral(".edf"),
                   QStringLiteral("2024-01-01 00:00:00"))
        < 0) {
        error = QStringLiteral("file row");
        return false;
    }
    return insertRows(db, "vireonix_Reports", {"patientID", "reportedBy"}, {{patientID, QStringLiteral("Dr. B")}},
                      error)
           && insertRows(db, "vireonix_systemreportfiles", {"patientID", "filepath", "cacheState"},
                         {{patientID, QStringLiteral("report-") + tag, 0}}, error);
}

// Builds one COUNT query whose nested selects lead from the table's own key to the patient. For
// patient 7 and vireonix_EEGImages it counts images whose info belongs to a marker of a session
// with patientID 7. The result is -1 when no count could be read, which keeps a failed query apart
// from a table with no rows.
int patientRowCount(WatchedDatabase& db, const QString& table, int patientID)
{
    const QString id = QString::number(patientID);
    const QString sessions =
        QStringLiteral("(SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ") + id + ")";
    const QString markers = QStringLiteral("(SELECT markerid FROM vireonix_markers WHERE sessionWorkUpId IN ")
                            + sessions + ")";
    QString where;
    // The comparison is case-sensitive. A name that matches no branch is taken to have a patientID
    // column of its own, as vireonix_Reports has, so a new table keyed by session or marker needs
    // adding here.
    if (table == QLatin1String("vireonix_markers") || table == QLatin1String("vireonix_aEEGResults")
        || table == QLatin1String("vireonix_ACNSMarkers") || table == QLatin1String("vireonix_Freqtrend")
        || table == QLatin1String("vireonix_timeSeriesMetaData") || table == QLatin1String("vireonix_sleepResults")
        || table == QLatin1String("vireonix_nocturnalSleeps"))
        where = QStringLiteral("sessionWorkUpID IN ") + sessions;
    else if (table == QLatin1String("vireonix_EEGImageInfos") || table == QLatin1String("vireonix_spectrogramImages"))
        where = QStringLiteral("markerID IN ") + markers;
    else if (table == QLatin1String("vireonix_EEGImages"))
        where = QStringLiteral("eegImageInfoID IN (SELECT eegImageInfoID FROM vireonix_EEGImageInfos WHERE markerID IN ")
                + markers + ")";
    else
        where = QStringLiteral("patientID = ") + id;
    const QVariant count = db.value(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + where);
    return count.isValid() ? count.toInt() : -1;
}

bool runStatement(WatchedDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db.connection().database);
    // Passing the text straight to exec skips prepare. The caller's error string is written on
    // failure alone and may be null.
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

bool addRefusingTrigger(WatchedDatabase& db, const QString& table, const QString& event, QString* error)
{
    // The counter runs for the whole process, so several triggers in one database get different
    // names: vx_refuse_1, vx_refuse_2 and so on.
    static int triggers = 0;
    const QString name = QStringLiteral("vx_refuse_%1").arg(++triggers);
    // A Firebird trigger raises a named exception, which has to exist before the trigger that
    // mentions it. Both can carry the same name because they are different kinds of object.
    if (db.backend() == Backend::Firebird) {
        return runStatement(db, QStringLiteral("CREATE EXCEPTION ") + name + QStringLiteral(" 'refused by the test'"),
                            error)
               && runStatement(db,
                               QStringLiteral("CREATE TRIGGER ") + name + QStringLiteral(" FOR ") + table
                                   + QStringLiteral(" ACTIVE BEFORE ") + event
                                   + QStringLiteral(" POSITION 5 AS BEGIN EXCEPTION ") + name + QStringLiteral("; END"),
                               error);
    }
    // The other backend takes the SIGNAL form, which needs no object created beforehand. SQLSTATE
    // 45000 is the general state for errors raised by user code.
    return runStatement(db,
                        QStringLiteral("CREATE TRIGGER ") + name + QStringLiteral(" BEFORE ") + event
                            + QStringLiteral(" ON ") + table
                            + QStringLiteral(" FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by "
                                             "the test'"),
                        error);
}

} // namespace vx::test
