/*
 * Reads and writes report rows and loads patient labels, EEG pictures and spectrograms from the
 * database. Small reads go through selectIntoModel(), while the patient queries run inside a
 * transaction on the shared connection and step through their rows with a forward-only query.
 * Methods that open a transaction must end it on every path, by commit, rollback or failWrite().
 * The bool result tells whether the database work succeeded, not whether anything was found: a
 * patient without a report or pictures still gives true.
 */
#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>

#include <dbwatcher/WatcherSupport.h>

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace {

// A database NULL comes out as an empty string, so callers cannot tell it from a stored empty
// text.
QString cell(const QSqlQueryModel& model, int row, int column)
{
    return model.record(row).value(column).toString();
}

// The image format is detected from the bytes. Bytes that cannot be decoded give a null pixmap and
// no error, so a broken picture still takes its place in the result maps.
QPixmap decoded(const QVariant& bytes)
{
    QPixmap pixmap;
    pixmap.loadFromData(bytes.toByteArray());
    return pixmap;
}

} // namespace

// Only the first 19 characters count, the length of "2021-03-04 05:06:07", so a fraction behind
// the seconds is dropped: "2021-03-04 05:06:07.250" is read as 05:06:07. Shorter text fails and
// leaves `time` as not_a_date_time.
bool ReportDatabaseQueryHandler::parseStoredTime(const QString& text, boost::posix_time::ptime& time)
{
    time = boost::posix_time::not_a_date_time;
    const QString head = text.left(19);
    if (head.size() != 19)
        return false;
    // The parser's success is not enough: special values such as not_a_date_time are refused too,
    // so a true result means a real point in time.
    return parseTimeStampText(head, time) && !time.is_special();
}

// True with `reportID` at -1 means that the patient has no report yet; false means that the query
// failed. With several reports the lowest id wins, so ids 4 and 9 give 4 on each call.
bool ReportDatabaseQueryHandler::selectReportID(const int patientID, int& reportID)
{
    reportID = -1;
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT reportID FROM vireonix_Reports WHERE patientID = ? ORDER BY reportID"),
                         {patientID}, model))
        return false;
    if (model.rowCount() > 0)
        reportID = model.record(0).value(0).toInt();
    return true;
}

// Creates a report holding only the patient id, then asks for the patient's report again and
// returns that id. If report 7 already exists and the new row gets 8, the result is 7, so callers
// agree on one report; row 8 stays in the table.
bool ReportDatabaseQueryHandler::insertReport(const int patientID, int& reportID)
{
    reportID = -1;
    if (!beginTransaction())
        return false;
    int key = -1;
    QString error;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_Reports"), true, QStringLiteral("reportID"),
                                   {QStringLiteral("patientID")}, {patientID}, key, error))
        return failWrite(error);
    if (!commitTransaction())
        return false;
    // This runs after the commit, so a failed read returns false although the new row is stored.
    int shared = -1;
    if (!selectReportID(patientID, shared))
        return false;
    // The key of the insert is the fallback for a read that succeeds but finds no row.
    reportID = shared >= 0 ? shared : key;
    return true;
}

// Fills the nine texts only when exactly one row matches. On failure they keep what the caller had
// in them.
bool ReportDatabaseQueryHandler::selectReportData(const int reportID, QString& referencePeriodBegin,
                                                  QString& referencePeriodEnd, QString& currentPeriodBegin,
                                                  QString& currentPeriodEnd, QString& reportedBy,
                                                  QString& indicationForTesting, QString& summaryOfFinding,
                                                  QString& diagnosticSignificance, QString& clinicalComments)
{
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT reportID, patientID, referencePeriodBegin, referencePeriodEnd, "
                                        "currentPeriodBegin, currentPeriodEnd, reportedBy, indicationForTesting, "
                                        "summaryOfFinding, diagnosticSignificance, clinicalComments "
                                        "FROM vireonix_Reports WHERE reportID = ?"),
                         {reportID}, model))
        return false;
    if (model.rowCount() != 1) {
        qCritical().noquote() << QStringLiteral("ReportDatabaseQueryHandler::selectReportData() - database does not "
                                                "contain report data for the given reportID: ")
                                     + QString::number(reportID);
        return false;
    }
    // The order must follow the SELECT list above, since values are matched by position only.
    // Columns 0 and 1 are the two ids, hence `i + 2`: i = 0 reads referencePeriodBegin from column
    // 2 and i = 8 reads clinicalComments from column 10.
    QString* out[] = {&referencePeriodBegin, &referencePeriodEnd, &currentPeriodBegin,     &currentPeriodEnd, &reportedBy,
                      &indicationForTesting, &summaryOfFinding,   &diagnosticSignificance, &clinicalComments};
    for (int i = 0; i < 9; ++i)
        *out[i] = cell(model, 0, i + 2);
    return true;
}

// Overwrites the nine fields together, so a caller who wants to change one must pass the present
// values of the others as well.
bool ReportDatabaseQueryHandler::updateReportData(const int reportID, const QString referencePeriodBegin,
                                                  const QString referencePeriodEnd, const QString currentPeriodBegin,
                                                  const QString currentPeriodEnd, const QString reportedBy,
                                                  const QString indicationForTesting, const QString summaryOfFinding,
                                                  const QString diagnosticSignificance,
                                                  const QString clinicalComments)
{
    if (!beginTransaction())
        return false;
    QString error;
    // Names and values are paired by position, so a new field has to be added at the same place in
    // both lists. All values are texts, and a mix-up would not show as a type error.
    const QList<QString> fields = {QStringLiteral("referencePeriodBegin"),   QStringLiteral("referencePeriodEnd"),
                                   QStringLiteral("currentPeriodBegin"),     QStringLiteral("currentPeriodEnd"),
                                   QStringLiteral("reportedBy"),             QStringLiteral("indicationForTesting"),
                                   QStringLiteral("summaryOfFinding"),       QStringLiteral("diagnosticSignificance"),
                                   QStringLiteral("clinicalComments")};
    const QList<QVariant> values = {referencePeriodBegin, referencePeriodEnd,   currentPeriodBegin,
                                    currentPeriodEnd,     reportedBy,           indicationForTesting,
                                    summaryOfFinding,     diagnosticSignificance, clinicalComments};
    if (!dbConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_Reports"), fields, values,
                                                QStringLiteral("WHERE reportID = ?"), {reportID}, error))
        return failWrite(error);
    return commitTransaction();
}

namespace {

// A forward-only statement on the handler's connection with the patient id bound.
bool runPatientQuery(QSqlQuery& query, const QString& statement, int patientID, QString& error)
{
    // Has to be set before exec(). Rows can then be read only onward with next(), as the callers
    // do, and the driver need not keep rows already read, which counts for rows that carry
    // pictures.
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        error = query.lastError().text();
        return false;
    }
    // Binds by position, so the statement must hold exactly one placeholder, the patient id.
    query.addBindValue(patientID);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

// An unknown patient is not an error: the result is true and `patientLabel` keeps its earlier
// content, so callers should set it beforehand if they need to notice this.
bool ReportDatabaseQueryHandler::selectPatientLabel(const int patientID, QString& patientLabel)
{
    if (!beginTransaction())
        return false;
    QSqlQuery query(dbConn.database);
    QString error;
    if (!runPatientQuery(query, QStringLiteral("SELECT patientLabel FROM vireonix_patients WHERE patientID = ?"),
                         patientID, error)) {
        // The error text is logged before the rollback, which closes the transaction opened above;
        // returning without it would leave that transaction open on the shared connection.
        qCritical().noquote() << "Query failed. Error: " + error;
        rollbackTransaction();
        return false;
    }
    if (query.next())
        patientLabel = query.value(0).toString();
    return commitTransaction();
}

// The query yields one row per picture, with the marker's data repeated, and the loop folds the
// rows of one marker into one record. Markers without pictures do not appear, because of the inner
// joins. Rows (marker 5, index 0), (5, 1) and (8, 0) give two records with two pictures and one.
bool ReportDatabaseQueryHandler::selectEEGImageSeries(const int patientID, std::vector<s_ReportEEGImageSeries>& series)
{
    series.clear();
    if (!beginTransaction())
        return false;
    QSqlQuery query(dbConn.database);
    QString error;
    // Sorting by marker id is what the grouping below rests on: if a marker's rows were not
    // adjacent, it would be split into several records. The column order is fixed as well, as
    // values are read by number.
    const QString statement = QStringLiteral(
        "SELECT m.markerid, m.beginTime, m.endTime, m.comment, mt.markerTypeName, imgi.filterHP, imgi.filterLP, "
        "imgi.filterNotch, imgi.montageName, imgi.xEEGResolution, imgi.yEEGResolution, img.orderIdx, img.image "
        "FROM vireonix_markers m "
        "INNER JOIN vireonix_SessionsWorkedUp swu ON m.sessionWorkUpID = swu.sessionWorkUpID "
        "INNER JOIN vireonix_markerTypes mt ON m.markertypeid = mt.markertypeid "
        "INNER JOIN vireonix_EEGImageInfos imgi ON m.markerID = imgi.markerID "
        "INNER JOIN vireonix_EEGImages img ON imgi.eegImageInfoID = img.eegImageInfoID AND swu.patientID = ? "
        "ORDER BY m.markerid, img.orderIdx");
    if (!runPatientQuery(query, statement, patientID, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        rollbackTransaction();
        return false;
    }
    int previous = -1;
    bool first = true;
    bool skipping = false;
    while (query.next()) {
        const int markerID = query.value(0).toInt();
        // `first` makes the first row start a record whatever its id is, even if it equals the
        // initial -1.
        if (first || markerID != previous) {
            first = false;
            previous = markerID;
            s_ReportEEGImageSeries record;
            record.markerid = markerID;
            record.beginTimeString = query.value(1).toString();
            const QString endText = query.value(2).toString();
            // `previous` is already set here, so the marker's further rows do not come back to
            // this check and the warning appears once per marker. `skipping` drops those rows
            // until a new marker with readable times clears it.
            if (!parseStoredTime(record.beginTimeString, record.beginTime) || !parseStoredTime(endText, record.endTime)) {
                qWarning().noquote() << "ReportDatabaseQueryHandler::selectEEGImageSeries() - marker" << markerID
                                     << "left out: its time text does not parse:" << record.beginTimeString << endText;
                skipping = true;
                continue;
            }
            skipping = false;
            record.comment = query.value(3).toString();
            record.markerTypeName = query.value(4).toString();
            record.filterHP = query.value(5).toString();
            record.filterLP = query.value(6).toString();
            record.filterNotch = query.value(7).toString();
            record.montageName = query.value(8).toString();
            record.xEEGResolution = query.value(9).toString();
            record.yEEGResolution = query.value(10).toString();
            series.push_back(record);
        }
        if (skipping)
            continue;
        // back() is the current marker's record: a row gets here only if its marker was pushed, as
        // a refused one is skipped above. Pictures are keyed by orderIdx, and a repeated index
        // replaces the earlier picture.
        series.back().images[query.value(11).toInt()] = decoded(query.value(12));
    }
    // A failed commit gives false even though `series` is already filled, so the result has to be
    // checked before the data is used.
    return commitTransaction();
}

// The map holds one picture per marker id. If a marker has several, the row read last wins, and
// the statement sets no order among them.
bool ReportDatabaseQueryHandler::selectSpectrogramImage(const int& patientID, std::map<int, QPixmap>& images)
{
    images.clear();
    if (!beginTransaction())
        return false;
    QSqlQuery query(dbConn.database);
    QString error;
    const QString statement = QStringLiteral(
        "SELECT img.markerID, img.image FROM vireonix_markers m "
        "INNER JOIN vireonix_SessionsWorkedUp swu ON m.sessionWorkUpID = swu.sessionWorkUpID "
        "INNER JOIN vireonix_spectrogramImages img ON m.markerID = img.markerID AND swu.patientID = ?");
    if (!runPatientQuery(query, statement, patientID, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        rollbackTransaction();
        return false;
    }
    while (query.next())
        images[query.value(0).toInt()] = decoded(query.value(1));
    return commitTransaction();
}
