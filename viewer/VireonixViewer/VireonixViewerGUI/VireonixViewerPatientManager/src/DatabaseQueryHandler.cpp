/*
 * Runs the patient manager's SQL: reading and writing patients, implants, physicians, recordings
 * and analysis sessions over one connection. setConnectionArgs() and then init() come before any
 * query. Reads return false for a failed query and mostly report a missing row through the output
 * value instead. Writes are wrapped in beginTransaction() and commitTransaction(), which count
 * their nesting, so a method such as insertPatient() can call other writing methods and still
 * commit once. A failure at any depth rolls the whole transaction back, and the callers up the
 * chain just pass false on.
 */
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <markerstore/MarkerStore.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>

namespace pt = boost::posix_time;

// These names are compared with the pluginName stored in vireonix_SessionsWorkedUp, so changing
// one would cut the link to existing session rows.
const char* const DatabaseQueryHandler::kSeizurePluginName = "VireonixPlugin";
const char* const DatabaseQueryHandler::kSleepPluginName = "Somnograph";

namespace {

QString number(int id) { return QString::number(id); }

// Fetches every row so that rowCount() is final.
void fetchAll(QSqlQueryModel& model)
{
    while (model.canFetchMore())
        model.fetchMore();
}

// A NULL column comes back as an empty string, so callers cannot tell NULL from empty text.
QString text(const QSqlQueryModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// NULL and text that is not a number both give 0. Methods that use -1 for a missing row therefore
// set it themselves before reading.
int integer(const QSqlQueryModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toInt();
}

// Local time without a fraction, so the time stamps written from it end at the seconds.
pt::ptime localNowInSeconds() { return pt::second_clock::local_time(); }

void critical(const QString& message) { qCritical().noquote() << message; }

// Logs which call failed inside which operation. As each level adds its own line, the log shows
// the path from the failed statement up to the outer method.
void calleeFailed(const char* operation, const char* callee)
{
    critical(QStringLiteral("DatabaseQueryHandler::") + QLatin1String(operation) + QStringLiteral(" - Function ")
             + QLatin1String(callee) + QStringLiteral("() returned with error."));
}

// Seconds of a file as the viewer counts them: samples over the rate in double precision,
// whole seconds and microseconds each cut. A rate that is not positive gives no duration.
pt::time_duration fileDuration(const s_fileInfo& file)
{
    const int numerator = file.samplingRate.numerator();
    const int denominator = file.samplingRate.denominator();
    if (numerator <= 0 || denominator <= 0 || file.numberOfSamples <= 0)
        return pt::seconds(0);
    // The rate is a fraction, so it is divided out first. 1000 samples at 256/1 give 3.90625,
    // which splits into 3 seconds and 906250 microseconds.
    const double seconds = double(file.numberOfSamples) / (double(numerator) / double(denominator));
    const long whole = static_cast<long>(seconds);
    const long micro = static_cast<long>((seconds - double(whole)) * 1000000.0);
    return pt::seconds(whole) + pt::microseconds(micro);
}

// A file counts for the recording range while its calculation state is below 3 and its start is a
// real time. The second condition keeps special values out of the comparisons and sums that
// follow.
bool usableFile(const s_fileInfo& file) { return file.calculationState < 3 && !file.startTime.is_special(); }

} // namespace

DatabaseQueryHandler::DatabaseQueryHandler() = default;

// Stores the values for a later init(). It does not affect a connection that is already open,
// because init() returns early in that case.
void DatabaseQueryHandler::setConnectionArgs(const DBConnectionArgs& args, QString name)
{
    dbConnectionArgs = args;
    connectionName = name;
}

// May be called repeatedly; an open connection is kept. createDatabase() reports success with 0,
// unlike openDatabase(), which returns a bool.
bool DatabaseQueryHandler::init()
{
    if (dbConn.isOpen)
        return true;
    if (dbConn.createDatabase(dbConnectionArgs, QString()) != 0) {
        critical(QStringLiteral("DatabaseQueryHandler::init(): database create failed."));
        return false;
    }
    if (!dbConn.openDatabase(dbConnectionArgs, connectionName, false)) {
        critical(QStringLiteral("DatabaseQueryHandler::init(): Corvane database cannot be opened."));
        return false;
    }
    return true;
}

// For statements built from fixed text and numbers. The model holds the complete result
// afterwards, so callers can loop up to rowCount(). A failure is logged without setting
// m_lastFailure.
bool DatabaseQueryHandler::selectIntoModel(const QString& statement, QSqlQueryModel& model)
{
    QString error;
    if (!dbConn.executeSelectQueryIntoModel(statement, model, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    fetchAll(model);
    return true;
}

// For statements with text values: each question mark stands for one entry of values, in order, so
// quotes in a name or plugin name need no escaping.
bool DatabaseQueryHandler::selectIntoModel(const QString& statement, const QList<QVariant>& values,
                                           QSqlQueryModel& model)
{
    QString error;
    if (!dbConn.executePreparedSelectQueryIntoModel(statement, values, model, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    fetchAll(model);
    return true;
}

// The driver pointer is tested before it is used, and a driver without transaction support leads
// to writes that take effect one by one.
bool DatabaseQueryHandler::supportsTransactions() const
{
    return dbConn.isOpen && dbConn.driver && dbConn.driver->hasFeature(QSqlDriver::Transactions);
}

// Starts a database transaction for the outermost caller and merely counts for nested ones. Every
// successful call needs a matching commitTransaction(), or a rollbackTransaction() that ends the
// whole nest.
bool DatabaseQueryHandler::beginTransaction()
{
    if (!dbConn.isOpen) {
        critical(QStringLiteral("Query failed. - DB Error: ") + QStringLiteral("Database invalid."));
        return false;
    }
    // The depth goes up before either condition is decided, so it is right for nested calls and
    // also for drivers without transactions. In the latter case m_transactionOpen stays false and
    // commit or rollback never reach the driver.
    if (m_transactionDepth++ > 0 || !supportsTransactions())
        return true;
    if (!dbConn.driver->beginTransaction()) {
        // Nothing was started, so the level just counted is taken back; otherwise the next begin
        // would be mistaken for a nested one.
        m_transactionDepth = 0;
        m_lastFailure = dbConn.database.lastError().text();
        qCritical().noquote() << "Query failed. - DB Error: " << dbConn.database.lastError().text();
        return false;
    }
    m_transactionOpen = true;
    return true;
}

// Takes one level off and commits at the last one. While insertPatient() holds depth 1,
// insertTreatingPhysician() raises it to 2 and its commit returns it to 1 without touching the
// database. True from a nested call therefore does not mean that the data is stored yet.
bool DatabaseQueryHandler::commitTransaction()
{
    // Depth 0 means there is nothing to commit, for instance after a rollback, and counts as
    // success.
    if (m_transactionDepth <= 0)
        return true;
    if (--m_transactionDepth > 0 || !m_transactionOpen)
        return true;
    m_transactionOpen = false;
    if (!dbConn.driver->commitTransaction()) {
        // The error text is read before the rollback, which could replace the connection's last
        // error.
        m_lastFailure = dbConn.database.lastError().text();
        qCritical().noquote() << "Query failed. - DB Error: " << dbConn.database.lastError().text();
        dbConn.driver->rollbackTransaction();
        return false;
    }
    return true;
}

// Ends the transaction at whatever depth it is called by setting the count straight to 0. Outer
// methods may call it again after an inner one has done so: with nothing open it returns without
// reaching the driver.
void DatabaseQueryHandler::rollbackTransaction()
{
    m_transactionDepth = 0;
    if (!m_transactionOpen)
        return;
    m_transactionOpen = false;
    dbConn.driver->rollbackTransaction();
}

// Common exit for a failed write: logs the error, keeps it in m_lastFailure and rolls back. The
// constant false lets callers write return failWrite(error).
bool DatabaseQueryHandler::failWrite(const QString& error)
{
    qCritical().noquote() << "Query failed. - DB Error: " << error;
    m_lastFailure = error;
    rollbackTransaction();
    return false;
}

// ---- patient reads ----

bool DatabaseQueryHandler::selectAllPatientPersonalData(std::vector<s_patientPersonalData>& patients)
{
    patients.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT patientID, patientLabel, firstName, lastName FROM vireonix_patients"),
                         model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row) {
        s_patientPersonalData p;
        p.patientID = integer(model, row, 0);
        p.patientLabel = text(model, row, 1);
        p.firstName = text(model, row, 2);
        p.lastName = text(model, row, 3);
        patients.push_back(p);
    }
    return true;
}

// Inner joins tie the patient to its implant and physician, so all three rows must exist. The
// output arguments are written only after the row check, so they keep their old values on false. A
// patient that is not found returns false without a log entry.
bool DatabaseQueryHandler::selectPatientPersonalData(const int patientID, QString& patientLabel, QString& lastName,
                                                     QString& firstName, QString& birthDate, int& sex,
                                                     QString& treatingPhysicianName, QString& implantIDHalden,
                                                     ImplantLocation& implantLocation,
                                                     ImplantOrientation& implantOrientation, QString& comment,
                                                     QString& seizureTypes)
{
    QSqlQueryModel model;
    QString error;
    const QString statement =
        QStringLiteral("SELECT p.patientLabel, p.firstName, p.lastName, p.birthDate, p.sex, t.treatingPhysicianName, "
                       "i.implantIDHalden, i.implantLocation, i.implantOrientation, p.comment, p.seizureTypes FROM "
                       "vireonix_patients AS p JOIN vireonix_implants AS i ON p.implantID = i.implantID JOIN "
                       "vireonix_treatingPhysicians AS t ON t.treatingPhysicianID = p.treatingPhysicianID AND "
                       "p.patientID = ")
        + number(patientID);
    // Goes past selectIntoModel(), because that would fetch the remaining rows and leave
    // canFetchMore() below with nothing to report.
    if (!dbConn.executeSelectQueryIntoModel(statement, model, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    // The count as the model's first fetch has it: one row is the patient, none or several
    // (a duplicated implant or physician key) are not.
    if (model.rowCount() != 1 || model.canFetchMore())
        return false;
    patientLabel = text(model, 0, 0);
    firstName = text(model, 0, 1);
    lastName = text(model, 0, 2);
    birthDate = text(model, 0, 3);
    sex = integer(model, 0, 4);
    treatingPhysicianName = text(model, 0, 5);
    implantIDHalden = text(model, 0, 6);
    implantLocation = static_cast<ImplantLocation>(integer(model, 0, 7));
    implantOrientation = static_cast<ImplantOrientation>(integer(model, 0, 8));
    comment = text(model, 0, 9);
    seizureTypes = text(model, 0, 10);
    return true;
}

// True means the query ran. A patient that does not exist leaves connectionState at -1, so callers
// should test the value as well as the result.
bool DatabaseQueryHandler::selectConnectionState(const int patientID, int& connectionState)
{
    connectionState = -1;
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT connectionState FROM vireonix_patients WHERE patientID = ")
                             + number(patientID),
                         model))
        return false;
    if (model.rowCount() == 1)
        connectionState = integer(model, 0, 0);
    return true;
}

bool DatabaseQueryHandler::selectGUID(const int patientID, QString& guid)
{
    guid.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT GUID FROM vireonix_patients WHERE patientID = ") + number(patientID),
                         model))
        return false;
    if (model.rowCount() == 1)
        guid = text(model, 0, 0);
    return true;
}

// Reads one of two columns, chosen by internalId. implantId is not cleared: with no implant row,
// or with several, it keeps the caller's value and the method still returns true.
bool DatabaseQueryHandler::getImplantId(const int patientID, QString& implantId, bool internalId)
{
    QSqlQueryModel model;
    const QString column = internalId ? QStringLiteral("implantID") : QStringLiteral("implantIDHalden");
    if (!selectIntoModel(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM vireonix_implants WHERE patientID = ")
                             + number(patientID),
                         model))
        return false;
    if (model.rowCount() == 1)
        implantId = text(model, 0, 0);
    return true;
}

bool DatabaseQueryHandler::selectAllTreatingPhysicians(QList<QString>& names)
{
    names.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT treatingPhysicianName FROM vireonix_treatingPhysicians"), model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(text(model, row, 0));
    return true;
}

// True with -1 means that the name is unknown, which insertPatient() takes as the cue to add it.
// If several rows carry the name, the first one returned is used.
bool DatabaseQueryHandler::selectTreatingPhysicianIDByName(const QString name, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT treatingPhysicianID FROM vireonix_treatingPhysicians WHERE "
                                        "treatingPhysicianName = ?"),
                         {name}, model))
        return false;
    if (model.rowCount() > 0)
        treatingPhysicianID = integer(model, 0, 0);
    return true;
}

// Host and port are valid only as a pair. Both empty is a normal result for an unconfigured host;
// one without the other is logged as a warning and both are cleared, and the method still returns
// true.
bool DatabaseQueryHandler::selectHaldenHostConfiguration(QString& hostName, QString& port)
{
    hostName.clear();
    port.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT settingKey, settingValue FROM vireonix_globalSettings"), model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString key = text(model, row, 0);
        if (key == QLatin1String("HaldenHostName"))
            hostName = text(model, row, 1);
        else if (key == QLatin1String("HaldenHostPort"))
            port = text(model, row, 1);
    }
    if (hostName.isEmpty() != port.isEmpty()) {
        qWarning().noquote() << QStringLiteral("DatabaseQueryHandler::selectHaldenHostConfiguration - invalid stored "
                                               "Halden Host settings. Stored Halden host URL: ")
                                    + hostName + QStringLiteral("Stored Halden port: ") + port;
        hostName.clear();
        port.clear();
    }
    return true;
}

bool DatabaseQueryHandler::selectHaldenHostViewerUserName(QString& userName)
{
    userName.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT settingKey, settingValue FROM vireonix_globalSettings"), model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        if (text(model, row, 0) == QLatin1String("ViewerUserName"))
            userName = text(model, row, 1);
    return true;
}

// Turns a time into the text form stored in the tables, keeping up to three decimals:
// 14:30:15.123456 on 5 March 2024 becomes "2024-03-05 14:30:15.123". The cut to 19 characters
// happens before the four separators are inserted. A special value such as not_a_date_time gives
// an empty string.
QString DatabaseQueryHandler::boostTimeToIsoText(const pt::ptime& time)
{
    if (time.is_special())
        return QString();
    QString iso = QString::fromStdString(pt::to_iso_string(time)).left(19);
    iso.insert(4, QLatin1Char('-'));
    iso.insert(7, QLatin1Char('-'));
    iso.insert(13, QLatin1Char(':'));
    iso.insert(16, QLatin1Char(':'));
    iso.replace(QLatin1Char('T'), QLatin1Char(' '));
    iso.replace(QLatin1Char(','), QLatin1Char('.'));
    return iso;
}

// ---- patient records ----

bool DatabaseQueryHandler::insertPatient(const QString patientLabel, const QString lastName, const QString firstName,
                                         const QString birthDate, const int sex, const QString treatingPhysicianName,
                                         const QString seizureTypes, const ImplantLocation implantLocation,
                                         const ImplantOrientation implantOrientation, const int connectionState,
                                         const int patientErrorState, const QString comment, const int isFinished,
                                         int& patientID)
{
    // Stays -1 until the commit has succeeded, so a caller never receives the key of a patient
    // that was rolled back.
    patientID = -1;
    m_lastFailure.clear();
    // Physician, patient, implant, implant key and viewer session commit together: a patient
    // without its implant row could not be read by the panels' joins, and its duplicate check
    // would never let it be created again.
    if (!beginTransaction())
        return false;
    int physicianID = -1;
    if (!selectTreatingPhysicianIDByName(treatingPhysicianName, physicianID)) {
        calleeFailed("insertPatient", "selectTreatingPhysicianIDByName");
        rollbackTransaction();
        return false;
    }
    // A physician typed for the first time gets a row inside the same transaction, so it
    // disappears again if a later step fails.
    if (physicianID < 0 && !insertTreatingPhysician(treatingPhysicianName, physicianID)) {
        calleeFailed("insertPatient", "insertTreatingPhysician");
        // If the inner insert has already rolled back, this call finds nothing open and changes
        // nothing. It matters for failures that do not pass through failWrite().
        rollbackTransaction();
        return false;
    }
    int newKey = -1;
    QString error;
    // The implant column is not among these values. Patient and implant refer to each other, so
    // the patient is inserted first, the implant row then takes its key, and
    // updateImplantIDForPatient() closes the circle.
    if (!dbConn.executeInsertQuery(
            QStringLiteral("vireonix_patients"), true, QStringLiteral("patientID"),
            {QStringLiteral("patientLabel"), QStringLiteral("firstName"), QStringLiteral("lastName"),
             QStringLiteral("birthDate"), QStringLiteral("sex"), QStringLiteral("treatingPhysicianID"),
             QStringLiteral("connectionState"), QStringLiteral("patientErrorState"), QStringLiteral("comment"),
             QStringLiteral("isFinished"), QStringLiteral("updateTimeStamp"), QStringLiteral("seizureTypes")},
            {patientLabel, firstName, lastName, birthDate, sex, physicianID, connectionState, patientErrorState,
             comment, isFinished, boostTimeToIsoText(localNowInSeconds()), seizureTypes},
            newKey, error))
        return failWrite(error);
    int implantID = -1;
    if (!insertImplantInformation(newKey, implantLocation, implantOrientation, implantID)) {
        calleeFailed("insertPatient", "insertImplantInformation");
        rollbackTransaction();
        return false;
    }
    if (!updateImplantIDForPatient(newKey, implantID)) {
        calleeFailed("insertPatient", "updateImplantIDForPatient");
        rollbackTransaction();
        return false;
    }
    // Receives the key of the session row, which is not needed further. The row itself gives the
    // new patient a viewer session, whose time stamp updatePatientUpdateTimeStamp() later sets.
    int unusedKey = -1;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_SessionsWorkedUp"), false, QStringLiteral("sessionWorkUpID"),
                                   {QStringLiteral("patientID"), QStringLiteral("patientIDString"),
                                    QStringLiteral("pluginname"), QStringLiteral("referenceElectrode"),
                                    QStringLiteral("pluginInfoVersionID")},
                                   {newKey, number(newKey), QString::fromLatin1(kViewerSessionPluginName),
                                    QStringLiteral("Unknown"), QStringLiteral("2.2.0")},
                                   unusedKey, error))
        return failWrite(error);
    if (!commitTransaction())
        return false;
    patientID = newKey;
    // Logged after the commit, so a patient that was rolled back leaves no entry saying it was
    // added.
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(patientID, QStringLiteral("Adding patient: Name: %1, Surname: %2, Birthdate: %3, PatLabel: %4")
                             .arg(firstName)
                             .arg(lastName)
                             .arg(birthDate)
                             .arg(patientLabel));
    return true;
}

// Does not look for an existing row with the same name; insertPatient() does that first. Called on
// its own it commits by itself, called from insertPatient() it joins the open transaction.
bool DatabaseQueryHandler::insertTreatingPhysician(const QString treatingPhysicianName, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    if (!beginTransaction())
        return false;
    QString error;
    int key = -1;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_treatingPhysicians"), true,
                                   QStringLiteral("treatingPhysicianID"), {QStringLiteral("treatingPhysicianName")},
                                   {treatingPhysicianName}, key, error))
        return failWrite(error);
    if (!commitTransaction())
        return false;
    treatingPhysicianID = key;
    return true;
}

// Creates the implant row for a patient that already has a key. The patient row does not point to
// it until updateImplantIDForPatient() runs, so both belong in one transaction.
bool DatabaseQueryHandler::insertImplantInformation(const int patientID, const ImplantLocation implantLocation,
                                                    const ImplantOrientation implantOrientation, int& implantID)
{
    implantID = -1;
    if (!beginTransaction())
        return false;
    QString error;
    int key = -1;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_implants"), true, QStringLiteral("implantID"),
                                   {QStringLiteral("patientID"), QStringLiteral("implantLocation"),
                                    QStringLiteral("ImplantOrientation")},
                                   {patientID, int(implantLocation), int(implantOrientation)}, key, error))
        return failWrite(error);
    if (!commitTransaction())
        return false;
    implantID = key;
    return true;
}

// Writes one column of one patient and refreshes updateTimeStamp in the same statement, so a
// change made through this method cannot miss its time stamp. The wrappers below pass fixed column
// names, and new ones should too, since the name is not a bound value.
bool DatabaseQueryHandler::updatePatientColumn(const int patientID, const QString& column, const QVariant& value)
{
    if (!beginTransaction())
        return false;
    QString error;
    if (!dbConn.executeUpdateQuery(QStringLiteral("vireonix_patients"), {column, QStringLiteral("updateTimeStamp")},
                                   {value, boostTimeToIsoText(localNowInSeconds())},
                                   QStringLiteral("WHERE patientID = ") + number(patientID), error))
        return failWrite(error);
    return commitTransaction();
}

bool DatabaseQueryHandler::updateImplantIDForPatient(const int patientID, const int implantID)
{
    return updatePatientColumn(patientID, QStringLiteral("implantID"), implantID);
}

bool DatabaseQueryHandler::updateConnectionState(const int patientID, const PatientConnectionState state)
{
    return updatePatientColumn(patientID, QStringLiteral("connectionState"), int(state));
}

bool DatabaseQueryHandler::updateGUID(const int patientID, const QString guid)
{
    return updatePatientColumn(patientID, QStringLiteral("GUID"), guid);
}

// Writes the same stamp to the patient and then, about a second later, to its viewer session.
// Called outside a transaction, these are two separate commits, so a failure in the second part
// leaves the patient's stamp in place.
bool DatabaseQueryHandler::updatePatientUpdateTimeStamp(const int patientID, const pt::ptime& updateTime)
{
    const QString stamp = boostTimeToIsoText(updateTime);
    if (!beginTransaction())
        return false;
    QString error;
    if (!dbConn.executeUpdateQuery(QStringLiteral("vireonix_patients"), {QStringLiteral("updateTimeStamp")}, {stamp},
                                   QStringLiteral("WHERE patientID = ") + number(patientID), error))
        return failWrite(error);
    if (!commitTransaction())
        return false;
    // Blocks the calling thread for a full second, so a call from the GUI thread freezes the
    // window for that time. Inside an outer transaction, that transaction stays open throughout
    // the wait.
    QThread::msleep(1000);
    if (!beginTransaction())
        return false;
    if (!dbConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"),
                                                {QStringLiteral("lastResultTimeStamp")}, {stamp},
                                                QStringLiteral("WHERE patientID =") + number(patientID)
                                                    + QStringLiteral(" AND pluginName = ?"),
                                                {QString::fromLatin1(kViewerSessionPluginName)}, error))
        return failWrite(error);
    return commitTransaction();
}

// ---- recordings and sessions ----

bool DatabaseQueryHandler::selectFilePaths(const int patientID, QList<QString>& filePaths)
{
    filePaths.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE patientID = ")
                             + number(patientID) + QStringLiteral(" AND cacheState = ") + number(2)
                             + QStringLiteral(" AND calculationState != ") + number(3)
                             + QStringLiteral(" ORDER BY filepath"),
                         model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        filePaths.append(text(model, row, 0));
    return true;
}

// Differs from selectFilePaths() in three ways: manually imported files are left out, the
// calculation state plays no part and the order of the paths is not defined.
bool DatabaseQueryHandler::selectFilePathsForFileInCache(const int patientID, QList<QString>& filePaths)
{
    filePaths.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE patientID = ")
                             + number(patientID) + QStringLiteral(" AND isManuallyImported = ") + number(0)
                             + QStringLiteral(" AND cacheState = ") + number(2),
                         model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        filePaths.append(text(model, row, 0));
    return true;
}

// The earliest start among the usable files, in whatever order they come. Returns not_a_date_time
// for an empty list or one without usable files, and callers test for that.
pt::ptime DatabaseQueryHandler::getRecordingBeginTime(const std::vector<s_fileInfo>& files)
{
    pt::ptime begin(pt::not_a_date_time);
    for (const s_fileInfo& file : files) {
        if (!usableFile(file))
            continue;
        if (begin.is_special() || file.startTime < begin)
            begin = file.startTime;
    }
    return begin;
}

// The latest end, which need not belong to the file that starts last: one from 08:00 lasting 4
// hours and one from 09:00 lasting 1 hour give 12:00. A file without a valid rate or samples
// counts with its start time.
pt::ptime DatabaseQueryHandler::getRecordingEndTime(const std::vector<s_fileInfo>& files)
{
    pt::ptime end(pt::not_a_date_time);
    for (const s_fileInfo& file : files) {
        if (!usableFile(file))
            continue;
        const pt::ptime candidate = file.startTime + fileDuration(file);
        // The special-value test comes first so that the first usable file is taken without being
        // compared with not_a_date_time.
        if (end.is_special() || candidate > end)
            end = candidate;
    }
    return end;
}

// Maps each session key to its plugin name. The map is ordered by key, so the delete methods work
// through the sessions in ascending order.
bool DatabaseQueryHandler::selectSessionWorkUpIDsForPatient(const int patientID, std::map<int, QString>& sessions)
{
    sessions.clear();
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT sessionWorkUpID, pluginName FROM vireonix_SessionsWorkedUp WHERE "
                                        "patientID = ")
                             + number(patientID),
                         model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        sessions[integer(model, row, 0)] = text(model, row, 1);
    return true;
}

// True with -1 means that the patient has no session for this plugin. If there are several, the
// last row read is kept.
bool DatabaseQueryHandler::selectSessionWorkupEntryPluginAnalysis(const int patientID, const QString& pluginName,
                                                                  int& sessionWorkUpID)
{
    sessionWorkUpID = -1;
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ")
                             + number(patientID) + QStringLiteral(" AND pluginName = ?"),
                         {pluginName}, model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row)
        sessionWorkUpID = integer(model, row, 0);
    return true;
}

// False covers a failed query and a missing session as well as an idle one, so the result cannot
// be used to detect database errors.
bool DatabaseQueryHandler::checkIfPluginIsCurrentlyAnalysing(int sessionWorkUpID)
{
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT isCalculating FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ")
                             + number(sessionWorkUpID),
                         model))
        return false;
    if (model.rowCount() < 1)
        return false;
    const QString value = text(model, 0, 0);
    return !value.isEmpty() && value != QLatin1String("NULL") && value.toInt() != 0;
}

// Looks at the seizure and the sleep session. A plugin that never ran for the patient yields
// session -1, for which the check finds no row and reports idle. False is returned only if a
// session lookup fails.
bool DatabaseQueryHandler::selectIfPatientCurrentlyAnalysed(const int patientID, bool& currentlyAnalysed)
{
    currentlyAnalysed = false;
    int seizureSession = -1;
    int sleepSession = -1;
    if (!selectSessionWorkupEntryPluginAnalysis(patientID, QString::fromLatin1(kSeizurePluginName), seizureSession)
        || !selectSessionWorkupEntryPluginAnalysis(patientID, QString::fromLatin1(kSleepPluginName), sleepSession)) {
        calleeFailed("selectIfPatientCurrentlyAnalysed", "selectSessionWorkupEntryForVireonixAnalysis");
        return false;
    }
    currentlyAnalysed =
        checkIfPluginIsCurrentlyAnalysing(seizureSession) || checkIfPluginIsCurrentlyAnalysing(sleepSession);
    return true;
}

// Derives the time from the markers of the seizure session: the latest beginTime among those rated
// strictly between Created and Locked. It is thus a position in the recording, not the moment
// someone did the review, which is why the widget can measure new data from it.
bool DatabaseQueryHandler::selectLastReviewTime(const int patientID, pt::ptime& lastReviewTime)
{
    lastReviewTime = pt::ptime(pt::not_a_date_time);
    int session = -1;
    if (!selectSessionWorkupEntryPluginAnalysis(patientID, QString::fromLatin1(kSeizurePluginName), session)) {
        calleeFailed("selectLastReviewTime", "selectSessionWorkupEntryPluginAnalysis");
        return false;
    }
    // No seizure session means no review, which is success with not_a_date_time.
    if (session < 0)
        return true;
    QSqlQueryModel model;
    if (!selectIntoModel(QStringLiteral("SELECT beginTime FROM vireonix_markers WHERE sessionWorkUpID = ")
                             + number(session) + QStringLiteral(" AND rating > ") + number(Created)
                             + QStringLiteral(" AND rating < ") + number(Locked),
                         model))
        return false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString begin = text(model, row, 0);
        if (begin.isEmpty())
            continue;
        pt::ptime parsed(pt::not_a_date_time);
        try {
            // Boost throws on text it cannot parse. The exception is turned into not_a_date_time,
            // so malformed text and special values share the error exit below.
            parsed = pt::time_from_string(begin.toStdString());
        } catch (const std::exception&) {
            parsed = pt::ptime(pt::not_a_date_time);
        }
        if (parsed.is_special()) {
            critical(QStringLiteral("DatabaseQueryHandler::getLastReviewTime() - last review time could not "
                                    "successfully obtained."));
            // One unreadable time fails the whole query, so that a wrong maximum is not taken for
            // the last review. lastReviewTime may by then hold a value from earlier rows and must
            // be ignored on false.
            return false;
        }
        if (lastReviewTime.is_special() || parsed > lastReviewTime)
            lastReviewTime = parsed;
    }
    return true;
}

// Sets the same sleep state on all files of the patient. deleteSleepResultsForPatient() does not
// do this, so a caller who wants a recalculation has to see to both.
bool DatabaseQueryHandler::resetSleepCalculationState(int patientID, int calculationStateSleep)
{
    if (!beginTransaction())
        return false;
    QString error;
    if (!dbConn.executeUpdateQuery(QStringLiteral("vireonix_fileassociations"), {QStringLiteral("calculationStateSleep")},
                                   {calculationStateSleep}, QStringLiteral("WHERE patientID = ") + number(patientID),
                                   error))
        return failWrite(error);
    return commitTransaction();
}

// Treats the two kinds of session differently. A sleep session is deleted with everything attached
// to it, while a seizure session keeps its markers and loses just the sleep stage written on them.
// Sessions of other plugins are left alone, and the changes are committed together.
bool DatabaseQueryHandler::deleteSleepResultsForPatient(int patientID)
{
    std::map<int, QString> sessions;
    if (!selectSessionWorkUpIDsForPatient(patientID, sessions)) {
        calleeFailed("deleteSleepResultsForPatient", "getSessionWorkUpIDsForPatient");
        return false;
    }
    if (!beginTransaction())
        return false;
    for (const auto& [session, plugin] : sessions) {
        if (plugin == QLatin1String(kSleepPluginName)) {
            if (!deleteSessionResult(session)) {
                calleeFailed("deleteSleepResultsForPatient", "deleteSessionResult");
                rollbackTransaction();
                return false;
            }
        } else if (plugin == QLatin1String(kSeizurePluginName)) {
            QSqlQuery query(dbConn.database);
            QString error;
            if (!dbConn.executeSelectQuery(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE "
                                                          "markerTypeName = 'Seizure-Vireonix'"),
                                           query, error)) {
                critical(QStringLiteral("Query failed. Error: ") + error);
                rollbackTransaction();
                return false;
            }
            const int markerType = query.next() ? query.value(0).toInt() : -1;
            // Releases the result set before the writes below use the same connection.
            query.finish();
            // Without this marker type there are no markers to clear, so the session is skipped
            // and its time stamp stays as it was.
            if (markerType < 0)
                continue;
            if (!MarkerStore(dbConn).setTypeColumn(markerType, session, QStringLiteral("sleepStageAlgorithm"),
                                                   QVariant(QString()), error))
                return failWrite(error);
            // Marks the seizure session as changed now that its markers no longer carry a sleep
            // stage.
            if (!dbConn.executeFullyPreparedUpdateQuery(
                    QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                    {boostTimeToIsoText(localNowInSeconds())},
                    QStringLiteral("WHERE patientID =") + number(patientID) + QStringLiteral(" AND pluginName = ?"),
                    {QString::fromLatin1(kSeizurePluginName)}, error))
                return failWrite(error);
        }
    }
    return commitTransaction();
}

// Removes a session and the rows that hang on it. It neither opens a transaction nor rolls back,
// so callers must hold one, as deletePatient() and deleteSleepResultsForPatient() do; otherwise a
// failure halfway leaves the session partly deleted.
bool DatabaseQueryHandler::deleteSessionResult(const int sessionWorkUpID)
{
    const QString id = number(sessionWorkUpID);
    // The order is essential. Images are found through their image infos, and infos and
    // spectrograms through the markers, so each has to go before the rows that lead to it. The
    // extra SELECT * FROM (...) level is there because MySQL refuses to delete from a table that
    // the subquery reads directly.
    const QStringList statements{
        QStringLiteral("DELETE FROM vireonix_EEGImages WHERE imageID IN (SELECT * FROM (SELECT img.imageID FROM "
                       "vireonix_SessionsWorkedUp AS swu JOIN vireonix_markers AS m ON swu.sessionWorkUpID = "
                       "m.sessionWorkUpID JOIN vireonix_EEGImageInfos AS imgi ON m.markerID = imgi.markerID JOIN "
                       "vireonix_EEGImages AS img ON imgi.eegImageInfoID = img.eegImageInfoID WHERE "
                       "swu.sessionWorkUpID = ")
            + id + QStringLiteral(") as tmp)"),
        QStringLiteral("DELETE FROM vireonix_spectrogramImages WHERE spectrogramImageID IN (SELECT * FROM (SELECT "
                       "imgi.spectrogramImageID FROM vireonix_markers AS m JOIN vireonix_SessionsWorkedUp AS swu ON "
                       "m.sessionWorkUpID = swu.sessionWorkUpID JOIN vireonix_spectrogramImages AS imgi ON "
                       "m.markerID = imgi.markerID WHERE swu.sessionWorkUpID = ")
            + id + QStringLiteral(") AS p)"),
        QStringLiteral("DELETE FROM vireonix_EEGImageInfos WHERE eegImageInfoID IN (SELECT * FROM (SELECT "
                       "imgi.eegImageInfoID FROM vireonix_SessionsWorkedUp AS swu JOIN vireonix_markers AS m ON "
                       "swu.sessionWorkUpID = m.sessionWorkUpID JOIN vireonix_EEGImageInfos AS imgi ON m.markerID = "
                       "imgi.markerID WHERE swu.sessionWorkUpID = ")
            + id + QStringLiteral(") as tmp)"),
        QStringLiteral("DELETE FROM vireonix_aEEGResults WHERE sessionWorkUpID = ") + id,
        QStringLiteral("DELETE FROM vireonix_ACNSMarkers WHERE sessionWorkUpID = ") + id,
        QStringLiteral("DELETE FROM vireonix_Freqtrend WHERE sessionWorkUpID = ") + id,
        QString(), // the markers, through the marker store
        QStringLiteral("DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ") + id,
        QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ") + id,
        QStringLiteral("DELETE FROM vireonix_sleepResults WHERE sessionWorkUpID = ") + id,
        QStringLiteral("DELETE FROM vireonix_nocturnalSleeps WHERE sessionWorkUpID = ") + id,
    };
    for (const QString& statement : statements) {
        QString error;
        // The markers are removed by the marker store at this position in the list, after the
        // statements that join through them. It works on the same connection, so it is part of the
        // caller's transaction.
        if (statement.isEmpty() && !MarkerStore(dbConn).removeSession(sessionWorkUpID, error)) {
            critical(QStringLiteral("Query failed. Error: ") + error);
            calleeFailed("deleteSessionResult", "removeSession");
            return false;
        }
        if (!statement.isEmpty() && !executeDeleteStatement(statement)) {
            calleeFailed("deleteSessionResult", "executeDeleteStatement");
            return false;
        }
    }
    return true;
}

// Stops at the first session that fails and leaves the rollback to the caller, like
// deleteSessionResult() itself.
bool DatabaseQueryHandler::deleteResultsForPatient(const std::map<int, QString>& sessions)
{
    for (const auto& entry : sessions) {
        if (!deleteSessionResult(entry.first)) {
            calleeFailed("deleteResultsForPatient", "deleteSessionResult");
            return false;
        }
    }
    return true;
}

// Logs a failure but neither rolls back nor sets m_lastFailure, unlike failWrite(). Each caller
// has to end the transaction or pass the failure on.
bool DatabaseQueryHandler::executeDeleteStatement(QString statement)
{
    QSqlQuery query(dbConn.database);
    QString error;
    if (!dbConn.executeDeleteQuery(statement, query, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    return true;
}

// Deletes a patient with its sessions, files, implants and reports, or nothing if a step fails and
// the driver supports transactions. The sessions are read inside the transaction, because their
// keys are needed to reach the results.
bool DatabaseQueryHandler::deletePatient(const int patientID)
{
    if (!beginTransaction())
        return false;
    std::map<int, QString> sessions;
    if (!selectSessionWorkUpIDsForPatient(patientID, sessions)) {
        calleeFailed("deletePatient", "getSessionWorkUpIDsForPatient");
        rollbackTransaction();
        return false;
    }
    if (!deleteResultsForPatient(sessions)) {
        calleeFailed("deletePatient", "deleteResultsForPatient");
        rollbackTransaction();
        return false;
    }
    const QString id = number(patientID);
    // The patient row goes last, after the rows that carry its key. The physician stays, since
    // other patients may refer to the same one.
    const QStringList statements{
        QStringLiteral("DELETE FROM vireonix_fileassociations WHERE patientID = ") + id,
        QStringLiteral("DELETE FROM vireonix_implants WHERE patientID =") + id,
        QStringLiteral("DELETE FROM vireonix_Reports WHERE patientID =") + id,
        QStringLiteral("DELETE FROM vireonix_systemreportfiles WHERE patientID = ") + id,
        QStringLiteral("DELETE FROM vireonix_patients WHERE patientID =") + id,
    };
    for (const QString& statement : statements) {
        if (!executeDeleteStatement(statement)) {
            calleeFailed("deletePatient", "executeDeleteStatement");
            rollbackTransaction();
            return false;
        }
    }
    return commitTransaction();
}
