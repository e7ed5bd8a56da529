// The importer's database reads and writes.

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "ImporterCommon.h"

#include <dbwatcher/DBMarkersWatcher.h>
#include <progressdialog/ProgressDialog.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QMessageBox>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;
using namespace vx::importer;

bool VireonixPatientImporter::init(const DBConnectionArgs& arguments)
{
    // Stored before connecting, because connectToDB() takes no parameters and reads
    // dbConnectionArgs. The arguments stay stored after a failed attempt too.
    dbConnectionArgs = arguments;
    if (connectToDB() != 0) {
        critical(QStringLiteral("VireonixPatientImporter::init() -> Connection to patient database failed."));
        return false;
    }
    return true;
}

// Returns 0 when the connection is open, 1 when createDatabase() fails and 2 when openDatabase()
// fails. The two calls report in opposite ways: createDatabase() gives 0 on success,
// openDatabase() gives true.
int VireonixPatientImporter::connectToDB()
{
    if (databaseConn.createDatabase(dbConnectionArgs, QString()) != 0) {
        critical(QStringLiteral("VireonixPatientImporter::connectToDB: Vireonix database create failed."));
        return 1;
    }
    if (!databaseConn.openDatabase(dbConnectionArgs, QLatin1String(connectionName), false)) {
        critical(QStringLiteral("VireonixPatientImporter::connectToDB: Vireonix database cannot be opened."));
        return 2;
    }
    return 0;
}

// Runs one select and copies the whole result into rows, so callers work on plain values and hold
// no open query. The values belong to the question marks of the statement; an empty list takes the
// unprepared path. No matching row is still a success, with rows empty. After false, rows may be
// incomplete and must not be used.
bool VireonixPatientImporter::selectRows(const QString& statement, const QList<QVariant>& values,
                                         QList<QList<QVariant>>& rows, QString& error)
{
    rows.clear();
    error.clear();
    if (!databaseConn.isOpen) {
        error = QStringLiteral("Database invalid.");
        return false;
    }
    QSqlQuery query(databaseConn.database);
    const bool ok = values.isEmpty() ? databaseConn.executeSelectQuery(statement, query, error)
                                     : databaseConn.executePreparedSelectQuery(statement, values, query, error);
    if (!ok)
        return false;
    while (query.next()) {
        QList<QVariant> row;
        const int columns = query.record().count();
        for (int c = 0; c < columns; ++c)
            row << query.value(c);
        rows << row;
    }
    // next() returns false both at the end of the result and when fetching fails, so the error has
    // to be asked for afterwards. Without this test a broken read would pass as a short but
    // complete result.
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// With no driver, or one without transactions, this reports success so that callers can follow the
// same steps either way. Each statement then stands by itself, and rollbackTransaction() undoes
// nothing.
bool VireonixPatientImporter::beginTransaction()
{
    if (databaseConn.driver && databaseConn.driver->hasFeature(QSqlDriver::Transactions))
        return databaseConn.driver->beginTransaction();
    return true;
}

bool VireonixPatientImporter::commitTransaction()
{
    if (databaseConn.driver && databaseConn.driver->hasFeature(QSqlDriver::Transactions))
        return databaseConn.driver->commitTransaction();
    return true;
}

void VireonixPatientImporter::rollbackTransaction()
{
    if (databaseConn.driver && databaseConn.driver->hasFeature(QSqlDriver::Transactions))
        databaseConn.driver->rollbackTransaction();
}

// Takes out of importFiles the paths the database already holds and appends them to
// registeredPaths in the database's spelling. With A.edf and b.edf to import and a.edf stored,
// index 0 is taken, registeredPaths gains a.edf and importFiles keeps b.edf alone. After a failed
// query importFiles is as it was and filesInDatabase is empty.
bool VireonixPatientImporter::checkExistingFilesInDatabase(QStringList& registeredPaths)
{
    filesInDatabase.clear();
    ProgressDialog dialog(tr("Gathering file information from database, please wait."), QString(), 0, 0,
                          parentWidget, Qt::FramelessWindowHint);
    dialog.setWindowTitle(progressTitle());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT filepath FROM vireonix_fileassociations"), {}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        dialog.close();
        return false;
    }
    for (const QList<QVariant>& row : qAsConst(rows))
        filesInDatabase << row.value(0).toString();
    // Paths compare without regard to letter case.
    QHash<QString, int> importIndex;
    for (int i = 0; i < importFiles.size(); ++i)
        importIndex.insert(importFiles[i].toLower(), i);
    // Several database rows may hold the same path; the set of taken indexes keeps it from being
    // reported more than once.
    QSet<int> taken;
    for (const QString& stored : qAsConst(filesInDatabase)) {
        const auto it = importIndex.constFind(stored.toLower());
        if (it == importIndex.constEnd() || taken.contains(it.value()))
            continue;
        taken.insert(it.value());
        registeredPaths << stored;
    }
    // Rebuilt by index, so the files left over keep their order.
    QStringList remaining;
    for (int i = 0; i < importFiles.size(); ++i)
        if (!taken.contains(i))
            remaining << importFiles[i];
    importFiles = remaining;
    dialog.close();
    return true;
}

// The return value tells only whether the query worked; the answer is in isNew, which is also true
// after a failed query, so the return value has to be tested first. A file counts as known when
// the current patient has a row with the same start time and sample count, whatever its path.
// patientID must be set beforehand.
bool VireonixPatientImporter::checkIfFileAlreadyExistsInDatabase(bool& isNew, const patientInfos& file)
{
    isNew = true;
    QList<QList<QVariant>> rows;
    QString error;
    // Only the rows of the same start and length are read (the same first match).
    if (!selectRows(QStringLiteral("SELECT filepath, startTime, numberOfSamples FROM vireonix_fileassociations "
                                   "WHERE patientID = %1 AND startTime = ? AND numberOfSamples = ?")
                        .arg(patientID),
                    {file.startTime, file.numberOfSamples.toLongLong()}, rows, error)) {
        critical(QStringLiteral("databaseError: VireonixPatientImporter - Query failed. Error: ") + error);
        return false;
    }
    for (const QList<QVariant>& row : qAsConst(rows)) {
        // The texts are compared again because toLongLong() turns a count that is no number into
        // 0. A count of "n/a" would select rows with 0 samples, and is refused here since "0"
        // differs from "n/a".
        if (row.value(1).toString() == file.startTime && row.value(2).toString() == file.numberOfSamples) {
            // Paths are added in pairs, the stored one first and the import file second, so the
            // list has to be read in steps of two.
            filesAlreadyInDatabase << row.value(0).toString() << file.filepath;
            isNew = false;
            break;
        }
    }
    return true;
}

// A negative patientID is refused before the query. A patient without a row gives true with
// implantID still at -1, so a caller needs both the return value and implantID to tell the cases
// apart.
bool VireonixPatientImporter::fetchImplantIDCurrentPatient()
{
    implantID = -1;
    if (patientID < 0)
        return false;
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT implantID FROM vireonix_patients WHERE patientID = %1").arg(patientID), {},
                    rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    if (!rows.isEmpty())
        implantID = rows.first().value(0).toInt();
    return true;
}

// Works on the member implantID, which must already belong to the current patient. After a success
// an empty implantIDHalden means that the implant has no row or no real serial number yet.
bool VireonixPatientImporter::fetchImplantIDHaldenCurrentPatient()
{
    implantIDHalden.clear();
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE implantID = %1").arg(implantID),
                    {}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    // An "X" stored by earlier imports is no number: the patient's first real one replaces it.
    if (!rows.isEmpty() && !isNoSerial(rows.first().value(0).toString()))
        implantIDHalden = rows.first().value(0).toString();
    return true;
}

// Makes the owner of a serial number the current patient by setting patientID and implantID. All
// implants are read and compared here, so the match does not depend on how the database treats
// letter case. Stored numbers AB12 and ab12 both match "ab12" and are refused as two owners, just
// as no match is refused.
bool VireonixPatientImporter::fetchPatientIDAndImplantIDFromImplantIDHalden(const QString& serialNumber)
{
    // Serial numbers compare without regard to letter case, as the split counts them; the
    // number must have exactly one owner.
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT implantID, patientID, implantIDHalden FROM vireonix_implants"), {}, rows,
                    error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    const QList<QVariant>* owner = nullptr;
    int owners = 0;
    for (const QList<QVariant>& row : qAsConst(rows)) {
        if (row.value(2).toString().compare(serialNumber, Qt::CaseInsensitive) == 0) {
            // Points into rows, so rows must not change until the ids have been copied out below.
            owner = &row;
            ++owners;
        }
    }
    if (owners != 1) {
        // Nothing may be written under the ids of the patient handled before.
        patientID = -1;
        implantID = -1;
        critical(QStringLiteral("VireonixPatientImporter::fetchPatientIDAndImplantIDFromImplantIDHalden - the implant "
                                "serial no. %1 belongs to %2 implants.")
                     .arg(serialNumber)
                     .arg(owners));
        return false;
    }
    implantID = owner->value(0).toInt();
    patientID = owner->value(1).toInt();
    return true;
}

// Loads the stored session span of the current patient. A missing row is no error: sessionWorkUpID
// becomes 0 and both times stay empty. insertMarkers() copies sessionWorkUpID into its rows, so
// the value has to match the patient whose files are being written.
bool VireonixPatientImporter::fetchProcessedBeginFromSessionsWorkedUp()
{
    processedBegin.clear();
    processedEnd.clear();
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT sessionWorkUpID, processedBegin, processedEnd FROM vireonix_SessionsWorkedUp "
                                   "WHERE patientID = %1 AND pluginName = ?")
                        .arg(patientID),
                    {QString::fromLatin1(kViewerSessionPluginName)}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    if (rows.isEmpty()) {
        sessionWorkUpID = 0;
        return true;
    }
    sessionWorkUpID = rows.first().value(0).toInt();
    processedBegin = rows.first().value(1).toString();
    processedEnd = rows.first().value(2).toString();
    return true;
}

// Takes the rate from the first row returned as the one that new files are measured against. It
// stays empty when the patient has no registered file, and writeFilesOfCurrentPatientToDatabase()
// then skips the comparison.
bool VireonixPatientImporter::fetchSamplingRateCurrentPatient()
{
    samplingRate.clear();
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT samplingRate FROM vireonix_fileassociations WHERE patientID = %1")
                        .arg(patientID),
                    {}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    if (!rows.isEmpty())
        samplingRate = rows.first().value(0).toString();
    return true;
}

// Both values decide the calculationStateSleep of newly inserted files. If the patient has several
// implant rows, the last one read wins. A failed query is logged but not reported to the caller.
void VireonixPatientImporter::getImplantLocationAndOrientation()
{
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT implantLocation, implantOrientation FROM vireonix_implants WHERE "
                                   "patientID = %1")
                        .arg(patientID),
                    {}, rows, error))
        critical(QStringLiteral("Query failed. Error: ") + error);
    for (const QList<QVariant>& row : qAsConst(rows)) {
        implantLocation = row.value(0).toInt();
        implantOrientation = row.value(1).toInt();
    }
}

bool VireonixPatientImporter::getCalculationServerHostName(QString& hostName)
{
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey = ?"),
                    {QStringLiteral("calculationServer")}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    // The setting counts only when exactly one row holds it. No row, two rows or an empty value
    // all lead to the local host name, so after a success the name comes from one of these two
    // sources.
    hostName = rows.size() == 1 ? rows.first().value(0).toString() : QString();
    if (hostName.isEmpty())
        hostName = QHostInfo::localHostName();
    return true;
}

// Finds the span covered by the records whose code matches implantIDHalden: the earliest start and
// the latest finish. begin receives the record's own text, end a newly formatted one. If no record
// matches, both keep what the caller passed in and the call still succeeds.
bool VireonixPatientImporter::getRecordingStartTimeString(QString& begin, QString& end, bool knownSerials)
{
    const QList<patientInfos>& records = knownSerials ? filesWithKnownImplantID : filesWithNewImplantID;
    try {
        pt::ptime earliest(pt::not_a_date_time);
        pt::ptime latest(pt::not_a_date_time);
        for (const patientInfos& r : records) {
            if (!sameSerial(r.patientCode, implantIDHalden))
                continue;
            pt::ptime start;
            // A single unreadable start time fails the whole call; the throw leads to the same
            // catch as errors from the time arithmetic.
            if (!parseTimeText(r.startTime, start) || start.is_special())
                throw std::invalid_argument("start time");
            const pt::ptime finish = start + calculateFileDuration(r.samplingRate, r.numberOfSamples);
            if (earliest.is_special() || start < earliest) {
                earliest = start;
                begin = r.startTime;
            }
            // The latest finish need not belong to the latest start. A file from 10:00 lasting 60
            // minutes ends at 11:00 and outlasts one from 10:30 lasting 10 minutes, so every
            // finish is compared. The is_special() test lets the first record in.
            if (latest.is_special() || finish > latest)
                latest = finish;
        }
        if (!latest.is_special())
            end = fileTimeText(latest);
    } catch (const std::exception&) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::getRecordingStartTimeString()."));
        return false;
    }
    return true;
}

// Reads the stored span, works out the span of the files and writes only when the stored one has
// to be filled or extended. If neither is needed, nothing is written and the result is true.
bool VireonixPatientImporter::updateSessionsWorkedUpTable(bool knownSerials)
{
    if (!fetchProcessedBeginFromSessionsWorkedUp()) {
        critical(QStringLiteral("VireonixPatientImporter::updateSessionsWorkedUpTable() - Function "
                                "fetchProcessedBeginFromSessionsWorkedUp() returned with error."));
        return false;
    }
    QString fileBegin;
    QString fileEnd;
    if (!getRecordingStartTimeString(fileBegin, fileEnd, knownSerials)) {
        critical(QStringLiteral("VireonixPatientImporter::updateSessionsWorkedUpTable() - Function "
                                "getRecordingStartTimeString() returned with error."));
        return false;
    }
    pt::ptime storedBegin, newBegin, storedEnd, newEnd;
    if (!parseTimeText(processedBegin, storedBegin) || !parseTimeText(fileBegin, newBegin)
        || !parseTimeText(processedEnd, storedEnd) || !parseTimeText(fileEnd, newEnd)) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::updateSessionsWorkedUpTable()."));
        return false;
    }
    bool written = true;
    // A span without a begin is taken over whole from the files. Otherwise only the end can move,
    // and only forward: stored days 3 to 10 with files covering days 8 to 12 become 3 to 12, while
    // files ending on day 9 change nothing.
    if (storedBegin.is_special() && !newBegin.is_special())
        written = writeSessionsWorkedUpTable(fileBegin, fileEnd);
    else if (!newEnd.is_special() && !storedEnd.is_special() && storedEnd < newEnd)
        written = writeSessionsWorkedUpTable(processedBegin, fileEnd);
    if (!written) {
        critical(QStringLiteral("VireonixPatientImporter::writeSessionsWorkedUpTable() - Function "
                                "writeSessionsWorkedUpTable() returned with error."));
        return false;
    }
    return true;
}

// Both columns are written each time, so a caller that moves only the end must pass the stored
// begin along.
bool VireonixPatientImporter::writeSessionsWorkedUpTable(const QString& begin, const QString& end)
{
    QString error;
    if (!beginTransaction()) {
        critical(QStringLiteral("Query failed. - DB Error: ") + databaseConn.database.lastError().text());
        return false;
    }
    if (!databaseConn.executeFullyPreparedUpdateQuery(
            QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("processedBegin"), QStringLiteral("processedEnd")},
            {begin, end}, QStringLiteral("WHERE patientID = %1 AND pluginName = ?").arg(patientID),
            {QString::fromLatin1(kViewerSessionPluginName)}, error)) {
        critical(QStringLiteral("Query failed. - DB Error: ") + error);
        rollbackTransaction();
        return false;
    }
    commitTransaction();
    return true;
}

// Stores the member implantIDHalden in the row of the member implantID; both must belong to the
// same patient before the call.
bool VireonixPatientImporter::updateImplantIDHaldenForCurrentPatient()
{
    QString error;
    if (!beginTransaction()) {
        critical(QStringLiteral("Query failed. - DB Error: ") + databaseConn.database.lastError().text());
        return false;
    }
    if (!databaseConn.executeUpdateQuery(QStringLiteral("vireonix_implants"), {QStringLiteral("implantIDHalden")},
                                         {implantIDHalden}, QStringLiteral("WHERE implantID = %1").arg(implantID),
                                         error)) {
        critical(QStringLiteral("Query failed. - DB Error: ") + error);
        rollbackTransaction();
        return false;
    }
    commitTransaction();
    return true;
}

// Registers the records matching implantIDHalden, each in a transaction of its own. If the fifth
// insert fails, the first four stay registered, and a later run finds them through
// checkIfFileAlreadyExistsInDatabase() and skips them. The current patient's ids, samplingRate,
// implant position and session values must be loaded first.
bool VireonixPatientImporter::writeFilesOfCurrentPatientToDatabase(bool knownSerials)
{
    QString hostName;
    if (!getCalculationServerHostName(hostName)) {
        critical(QStringLiteral("VireonixPatientImporter::writeFilesOfCurrentPatientToDatabase() - Function "
                                "getCalculationServerHostName() returned with error."));
        return false;
    }
    ProgressDialog dialog(tr("Adding files into the database, please wait."), QString(), 0, int(importFiles.size()),
                          parentWidget);
    dialog.setWindowTitle(progressTitle());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // Reset here so that the counts and the list describe this call alone.
    insertedFilesCount = 0;
    filesBeforeBeginCount = 0;
    filesAfterFiveYearsCount = 0;
    filesWithOtherSamplingRate.clear();

    // Held as a copy, because processEvents() below can run other handlers; the reference r stays
    // valid even if one of them changes the member list.
    const QList<patientInfos> records = knownSerials ? filesWithKnownImplantID : filesWithNewImplantID;
    for (int i = 0; i < records.size(); ++i) {
        const patientInfos& r = records[i];
        if (!sameSerial(r.patientCode, implantIDHalden))
            continue;
        QCoreApplication::processEvents();
        dialog.setValue(i);
        // The two marker types are found or made before the file's transaction.
        if (!r.markers.empty()) {
            // getMarkerTypeID() opens and commits a transaction when it has to add a type, which
            // would interfere with the file's own transaction if that were already open.
            statusCheckMarkerTypeID = getMarkerTypeID(QStringLiteral("Status check"));
            patientReportedEventMarkerTypeID = getMarkerTypeID(QStringLiteral("Patient-reported event"));
            if (statusCheckMarkerTypeID < 0 || patientReportedEventMarkerTypeID < 0) {
                critical(QStringLiteral("VireonixPatientImporter::writeFilesOfCurrentPatientToDatabase - function "
                                        "insertMarkers() returned with error."));
                dialog.close();
                return false;
            }
        }
        if (!beginTransaction()) {
            critical(QStringLiteral("Query failed. - DB Error: ") + databaseConn.database.lastError().text());
            dialog.close();
            return false;
        }
        if (!checkIfFileLiesAfterSessionBegin(r.startTime)) {
            ++filesBeforeBeginCount;
            // Nothing has been written for a skipped file; the commit here, as in the skips below,
            // just ends the transaction so that the next file can begin one.
            commitTransaction();
            continue;
        }
        bool isNew = true;
        if (!checkIfFileAlreadyExistsInDatabase(isNew, r)) {
            const QString text = tr("A database error occured during patient import.");
            warning(text);
            rollbackTransaction();
            // Shown after the rollback, so no transaction stays open while the box waits for the
            // user.
            QMessageBox::critical(parentWidget, tr("Error"), text, QMessageBox::Ok);
            dialog.close();
            return false;
        }
        if (!isNew) {
            commitTransaction();
            continue;
        }
        // Worked out before the sampling rate is compared, so a file that fails both tests is
        // counted in filesAfterFiveYearsCount and also listed in filesWithOtherSamplingRate.
        const bool withinFiveYears = checkIfFileLiesAfterFiveYear(r.startTime, r.numberOfSamples, r.samplingRate);
        if (!withinFiveYears)
            ++filesAfterFiveYearsCount;
        // The rates are compared as text, without outer spaces and letter case: " 256" equals
        // "256". An empty stored rate lets any rate through.
        if (!samplingRate.isEmpty()
            && samplingRate.trimmed().compare(r.samplingRate.trimmed(), Qt::CaseInsensitive) != 0) {
            filesWithOtherSamplingRate << r.filepath;
            commitTransaction();
            continue;
        }
        if (!withinFiveYears) {
            commitTransaction();
            continue;
        }
        int key = -1;
        QString error;
        // The state is 0 only when location and orientation are both nonzero; a location of 2 with
        // an orientation of 0 gives 5.
        const int sleepState = implantLocation != 0 && implantOrientation != 0 ? 0 : 5;
        if (!databaseConn.executeInsertQuery(
                QStringLiteral("vireonix_fileassociations"), false, QStringLiteral("fileassocid"),
                {QStringLiteral("patientID"), QStringLiteral("filepath"), QStringLiteral("startTime"),
                 QStringLiteral("modality"), QStringLiteral("channelLabels"), QStringLiteral("channelTypes"),
                 QStringLiteral("referenceLabels"), QStringLiteral("samplingRate"), QStringLiteral("numberOfSamples"),
                 QStringLiteral("cacheState"), QStringLiteral("calculationState"),
                 QStringLiteral("calculationStateSleep"), QStringLiteral("isManuallyImported"),
                 QStringLiteral("importHostName")},
                {patientID, r.filepath, r.startTime, r.modality, r.channelLabels, r.channelTypes, r.referenceLabels,
                 r.samplingRate, r.numberOfSamples, 2, 0, sleepState, 1, hostName},
                key, error)) {
            critical(QStringLiteral("Query failed. - DB Error: ") + error);
            rollbackTransaction();
            dialog.close();
            return false;
        }
        // The row and its markers are committed together: a file is never half-registered.
        if (!insertMarkers(r.markers)) {
            critical(QStringLiteral("VireonixPatientImporter::writeFilesOfCurrentPatientToDatabase - function "
                                    "insertMarkers() returned with error."));
            rollbackTransaction();
            dialog.close();
            return false;
        }
        if (!commitTransaction()) {
            critical(QStringLiteral("Query failed. - DB Error: ") + databaseConn.database.lastError().text());
            rollbackTransaction();
            dialog.close();
            return false;
        }
        // Reached only after a successful commit, so skipped files are not counted.
        ++insertedFilesCount;
    }
    dialog.close();
    return true;
}
