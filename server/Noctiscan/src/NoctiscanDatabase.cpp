/*
 * Runs a patient's database work over one connection: it reads the hypnogram, the sleep and
 * seizure markers and the sleep bouts, and stores new or changed ones. init() comes first, since
 * it opens the connection and sets the session ids, the patient's begin and end and the
 * ResultReader that the later methods rely on. Selects made here go through selectAll(), which
 * keeps one read transaction open and remembers its rows. beginTransaction() ends that transaction
 * before a write, so reads after the commit start a new snapshot. Failures are logged and returned
 * as false, and a failed store is rolled back as a whole.
 */
#include "NoctiscanDatabase.h"

#include "NoctiscanConstants.h"
#include "TimeTexts.h"

#include <QDebug>
#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <markerstore/MarkerStore.h>
#include <resultreader/ResultReader.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverPlugin>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>

namespace pt = boost::posix_time;
using namespace noctiscan;

namespace {

// Stands between the caller's own prefix and the database's error text in the log lines of the
// write paths.
const QString kQueryFailed = QStringLiteral("databaseError: Vireonix - Query failed. - DB Error: ");

// A session's markers of two types (a single type given twice), in begin order. The sleep-marker
// and the seizure-marker reads of a run share it, so that it is prepared once.
const QString kSessionMarkersSelect = QStringLiteral(
    "SELECT markerID, beginTime, endTime, markertypeid, sleepStageUser, sleepStageAlgorithm, rating FROM vireonix_markers "
    "WHERE sessionWorkUpId = ? AND (markertypeid = ? OR markertypeid = ?) ORDER BY beginTime");

// The Firebird driver from its plug-in, loaded by its file name.
class FirebirdDriverCreator : public QSqlDriverCreatorBase
{
public:
    // The creator only borrows the plug-in object and never deletes it. Qt keeps a plug-in's root
    // object alive after its QPluginLoader is gone, as long as nobody unloads the library.
    explicit FirebirdDriverCreator(QSqlDriverPlugin* plugin) : m_plugin(plugin) {}
    // Qt calls this whenever a connection asks for the driver, so each connection gets a driver
    // object of its own.
    QSqlDriver* createObject() const override { return m_plugin->create(QStringLiteral("QIBASE")); }

private:
    QSqlDriverPlugin* m_plugin;
};

// Qt finds a driver by reading the metadata of every plug-in in each "sqldrivers" folder of the
// library paths (the MySQL, ODBC and SQLite ones too) before it loads the one it wants. The
// detector opens the embedded database only: where the Firebird plug-in lies under its own file
// name in the first of those folders that has it, it is loaded alone and registered under its
// driver name, the same plug-in object that the search would give. Otherwise, and for every other
// driver, the search stays as it is.
void registerFirebirdDriverOnce()
{
    // The initialiser of a function-local static runs once per process, even if two threads arrive
    // together. Later calls of init() therefore find the driver registered and skip the search of
    // the folders.
    static const bool done = [] {
        const QString driver = QStringLiteral("QIBASE");
        for (const QString& folder : QCoreApplication::libraryPaths()) {
            const QString file = folder + QStringLiteral("/sqldrivers/libqsqlibase.so");
            if (!QFileInfo::exists(file))
                continue;
            // The loader is a local object, but its destructor does not unload the library, so the
            // plug-in pointer handed to the creator stays usable.
            QPluginLoader loader(file);
            auto* plugin = qobject_cast<QSqlDriverPlugin*>(loader.instance());
            // The cast gives null if the file could not be loaded or holds another kind of
            // plug-in. The metadata must also list the driver name among its keys, because
            // create() is later called with exactly that name. Qt takes ownership of the creator.
            if (plugin && loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray().contains(driver))
                QSqlDatabase::registerSqlDriver(driver, new FirebirdDriverCreator(plugin));
            // The first folder that has the file decides, even when loading it failed. Nothing is
            // registered then and Qt's own search remains in charge.
            break;
        }
        return true;
    }();
    // Keeps the compiler from warning about a variable that exists only for its initialiser.
    static_cast<void>(done);
}

} // namespace

// Stores the arguments without touching the database. Both patient times start as not_a_date_time,
// which the other methods test for as "not known".
NoctiscanDatabase::NoctiscanDatabase(QString patientID, QString startTime, QString endTime)
    : patientID(std::move(patientID)), startTime(std::move(startTime)), endTime(std::move(endTime)),
      patientBegin(pt::not_a_date_time), patientEnd(pt::not_a_date_time)
{
    bool ok = false;
    // `this->` is needed: the parameter has the same name and has already been moved from, so the
    // plain name would read an emptied string. toInt() refuses trailing characters, so "42" gives
    // 42 while "42a" gives 0.
    patientNumber = this->patientID.toInt(&ok, 10);
    if (!ok)
        patientNumber = 0;
}

NoctiscanDatabase::~NoctiscanDatabase()
{
    // The reads' transaction and its prepared statements belong to the open connection, so they
    // have to end before it is closed.
    endReads();
    connection.closeDatabase();
    resultReader.reset();
    commonSettings.reset();
}

// Fills connectionArgs from the common settings. A result of true means that the settings could be
// read; whether they name a host is recorded separately in connectionArgs.valid.
bool NoctiscanDatabase::readDatabaseSettings()
{
    commonSettings = openCommonSettings(QStringLiteral("VireonixCommonConfig_V2_2"));
    if (!commonSettings) {
        qCritical().noquote() << "NoctiscanDatabase::readDatabaseSettings - Unable to create ConfigReader instance.";
        return false;
    }
    QSettings& s = *commonSettings;
    const QString driver = getDatabaseDriver(s);
    const QString host = getDatabaseHostname(s);
    const QString location = getDatabaseLocation(s);
    // The settings count as unreadable only if all three values are empty. One of them is enough
    // to go on.
    if (driver.isEmpty() && host.isEmpty() && location.isEmpty()) {
        qCritical().noquote()
            << "NoctiscanDatabase::readDatabaseSettings - Unable to read database settings, or the settings are invalid.";
        return false;
    }
    // Starts from a fresh struct, so that a second init() carries over nothing from the earlier
    // settings.
    connectionArgs = DBConnectionArgs();
    // The location stands in for a missing host: an empty host with location "abc" gives host
    // "abc".
    connectionArgs.host = host.isEmpty() ? location : host;
    connectionArgs.databaseName = getDatabaseName(s);
    connectionArgs.port = getDatabasePort(s);
    // The key from the settings already read: the stored forms do not open the file twice more.
    QByteArray key = readKeySetting(s, QString::fromLatin1(kStoredPasswordKeySetting), defaultStoredPasswordKey());
    // The user name is stored in encrypted form just like the password, and both are decrypted
    // with the same key.
    connectionArgs.user = decryptStoredPassword(getDatabaseUser(s), key);
    connectionArgs.password = decryptStoredPassword(getDatabasePassword(s), key);
    // Overwrites the key's bytes once both values are decrypted. It has to stay below the two
    // calls, which still need the key.
    key.fill('\0');
    connectionArgs.trustServerCertificate = getTrustServerCertificate(s);
    connectionArgs.windowsAuthenticationFallback = getUseWindowsAuthentication(s);
    connectionArgs.valid = !connectionArgs.host.isEmpty();
    return true;
}

// The steps build on one another: settings, connection, schema, patient, session ids, reader. Each
// failure ends the call at once. The method may be called again on the same object, in which case
// it first ends the open reads and closes the former connection.
bool NoctiscanDatabase::init()
{
    // Until the ids have been read in this run, makeReader() must not hand a reader those of an
    // earlier one.
    sessionsFetched = false;
    if (!readDatabaseSettings()) {
        qCritical().noquote() << "NoctiscanDatabase::init - Unable to read database configuration.";
        return false;
    }
    endReads();
    if (connection.isOpen)
        connection.closeDatabase();
    // Has to happen before the connection is opened, because Qt looks up the driver by name when a
    // connection is created.
    registerFirebirdDriverOnce();
    // Qt keeps its connections by name, and a new one replaces an older one of the same name. The
    // current date and time is therefore part of it.
    const QString name = QStringLiteral("NoctiscanDatabase") + QDateTime::currentDateTime().toString();
    if (!connection.openDatabase(connectionArgs, name, true)) {
        qCritical().noquote() << "NoctiscanDatabase::init - Unable to open database.";
        return false;
    }
    // Begun here rather than left to the first selectAll(), because checkDB() runs on the
    // connection directly. The schema check and the look-ups after it then share one snapshot.
    beginReads();
    if (connection.checkDB() != DatabaseConn::CheckCurrent) {
        qCritical().noquote() << "NoctiscanDatabase::init - The database does not have the current schema version.";
        return false;
    }
    // A patientID that is not a number was turned into 0 by the constructor and is looked up as
    // such.
    if (!verifyIfPatientExist()) {
        qCritical().noquote() << "NoctiscanDatabase::init - Loading of hypnogram data failed for patient. The configured "
                                 "patientID does not exists in database. PatientID: "
                              << patientID;
        return false;
    }
    // Has to precede the reader's set-up: makeReader() passes on the ids found here.
    if (!fetchSessionWorkUpID()) {
        qCritical().noquote() << "NoctiscanDatabase::init - Loading of sessionWorkUpID failed for patient. PatientID: "
                              << patientID;
        return false;
    }
    if (!initializeResultReader()) {
        qCritical().noquote() << "NoctiscanDatabase::init - Unable to setup ResultReader.";
        return false;
    }
    return true;
}

// False stands for a failed query as well as for an unknown patient; only the failed query is
// logged here, while init() logs both.
bool NoctiscanDatabase::verifyIfPatientExist()
{
    SelectedRows model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT patientID FROM vireonix_patients WHERE patientID = ?"), {patientNumber},
                   model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::verifyIfPatientExist - databaseError: - Query failed. Error: " + error;
        return false;
    }
    return model.rowCount() > 0;
}

// The patient's rows of the three sessions the detector reads (Somnograph's, the seizure worker's
// and the viewer's) in one select, each row with its plugin's number (0, 1, 2) first: the ids and
// the processed range come from one statement, and in the reads' transaction the second reader
// takes the rows the first one read.
bool NoctiscanDatabase::selectSessionRows(SelectedRows& rows, QString& error)
{
    // The values are bound in the order of the question marks: two plugin names for the CASE, the
    // patient, then three names for the filter. ELSE 2 can only mean the viewer, since the WHERE
    // clause lets no fourth plugin through.
    return selectAll(QStringLiteral("SELECT CASE WHEN pluginName = ? THEN 0 WHEN pluginName = ? THEN 1 ELSE 2 END, sessionWorkUpID, "
                                    "processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND "
                                    "(pluginName = ? OR pluginName = ? OR pluginName = ?)"),
                     {kSleepPlugin, kSeizurePlugin, patientNumber, kSleepPlugin, kSeizurePlugin, kViewerPlugin}, rows, error);
}

// The first delivered row of plugin number `plugin` in `rows`, or -1.
int NoctiscanDatabase::firstSessionRow(const SelectedRows& rows, int plugin)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.records.at(i).value(0).toInt() == plugin)
            return i;
    return -1;
}

// Splits the session rows into the sleep and the seizure id. A missing session is no failure: its
// id becomes an empty string, which makeReader() passes on as -1 and which toInt() turns into 0 in
// the marker statements.
bool NoctiscanDatabase::fetchSessionWorkUpID()
{
    // Cleared before the select, so that after a failed query the ids of an earlier run are not
    // taken for current ones.
    sessionsFetched = false;
    SelectedRows model;
    QString error;
    if (!selectSessionRows(model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::fetchSleepMarkerTypes - databaseError: - Query failed. Error: " + error;
        return false;
    }
    // The position in this array is the plugin number that the CASE of selectSessionRows() gives,
    // 0 for sleep and 1 for seizure, so the order must match that statement.
    QString* targets[2] = {&sleepSessionWorkUpID, &seizureSessionWorkUpID};
    for (int i = 0; i < 2; ++i) {
        const int row = firstSessionRow(model, i);
        *targets[i] = row >= 0 ? model.record(row).value(1).toString() : QString();
    }
    sessionsFetched = true;
    return true;
}

// Looks up the number of a marker type. An unknown name is not treated as a failure: id becomes 0
// and the result is still true. False means that the query itself failed, and id is then left as
// it was.
bool NoctiscanDatabase::typeId(const QString& name, int& id)
{
    SelectedRows model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"), {name},
                   model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::fetchSleepMarkerTypes - databaseError: - Query failed. Error: " + error;
        return false;
    }
    id = model.rowCount() > 0 ? model.record(0).value(0).toInt() : 0;
    return true;
}

// If the first look-up fails, the second is not run and `daytime` keeps the caller's value.
bool NoctiscanDatabase::fetchSleepMarkerTypes(int& nocturnal, int& daytime)
{
    return typeId(kSleepNocturnal, nocturnal) && typeId(kSleepDaytime, daytime);
}

// Gives the type that modifyMarkersInDatabase() assigns to stored markers that are set aside.
bool NoctiscanDatabase::fetchUserSleepMarkerType(int& markerTypeUserSleep)
{
    return typeId(kSleepBackup, markerTypeUserSleep);
}

bool NoctiscanDatabase::fetchSeizureMarkerType(int& markerTypeSeizure)
{
    return typeId(kSeizureType, markerTypeSeizure);
}

// Builds a reader that is configured but not yet initialised; the caller still has to call its
// init(). The result is null if the memory for it could not be had. The reader keeps a pointer to
// this object's connection, so it must not outlive this object.
std::unique_ptr<ResultReader> NoctiscanDatabase::makeReader(const pt::ptime& referenceBegin)
{
    std::unique_ptr<ResultReader> reader(new (std::nothrow) ResultReader());
    if (!reader)
        return reader;
    reader->dbConnectionArgs = connectionArgs;
    // The reader reads on this connection, in its reads' transaction: no attachment of its own.
    reader->sharedConnection = &connection;
    reader->patientID = patientNumber;
    // The sessions this run has read in its reads' transaction (one snapshot): the reader takes
    // them instead of looking them up again.
    if (sessionsFetched) {
        // An empty id means that the session was looked up and has no row, and it goes in as -1.
        // Without the sessionsFetched test, ids that were never read would look the same.
        reader->knownSessionWorkUpIDs.insert(kSleepPlugin, sleepSessionWorkUpID.isEmpty() ? -1 : sleepSessionWorkUpID.toInt());
        reader->knownSessionWorkUpIDs.insert(kSeizurePlugin, seizureSessionWorkUpID.isEmpty() ? -1 : seizureSessionWorkUpID.toInt());
    }
    reader->referenceBegin = referenceBegin;
    reader->referenceEnd = patientEnd;
    return reader;
}

// Works in two steps, because the reader is made before the patient's times are known. The
// reference times are filled in afterwards and must be set before the reader's init().
bool NoctiscanDatabase::initializeResultReader()
{
    resultReader = makeReader(pt::ptime(pt::not_a_date_time));
    if (!resultReader) {
        qCritical().noquote() << "NoctiscanDatabase::initializeResultReader - Unable to create ResultReader instance.";
        return false;
    }
    if (!readPatBeginAndEndTime()) {
        qCritical().noquote() << "NoctiscanDatabase::initializeResultReader - Unable to read begin or end time of patient data.";
        return false;
    }
    resultReader->referenceBegin = patientBegin;
    resultReader->referenceEnd = patientEnd;
    if (!resultReader->init(nullptr, nullptr)) {
        qCritical().noquote() << "NoctiscanDatabase::initializeResultReader - Unable to initialize ResultReader instance.";
        return false;
    }
    return true;
}

// Takes the patient's begin and end from the viewer's session. Inside the reads' transaction the
// select is answered from the remembered rows of fetchSessionWorkUpID(), as statement and values
// are the same.
bool NoctiscanDatabase::readPatBeginAndEndTime()
{
    SelectedRows model;
    QString error;
    if (!selectSessionRows(model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::readPatBeginAndEndTime - databaseError: - Query failed. Error: " + error;
        return false;
    }
    const int row = firstSessionRow(model, 2);
    // A patient without a viewer's session still passes. The two times are then left as they are,
    // and loadHypnogramData() refuses to load while the begin is not known.
    if (row < 0)
        return true;
    const QString begin = model.record(row).value(2).toString();
    const QString end = model.record(row).value(3).toString();
    // A session row must have a begin, whereas an empty end is accepted: patientEnd is then not
    // set from it, and while it is unknown no end time is cut.
    if (begin.isEmpty()) {
        qCritical().noquote() << "NoctiscanDatabase::readPatBeginAndEndTime - Patient begin time in database is empty.";
        return false;
    }
    // readTime() throws on a text that it cannot read, hence the try block here and around its
    // other uses.
    try {
        patientBegin = readTime(begin);
        if (!end.isEmpty())
            patientEnd = readTime(end);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanDatabase::readPatBeginAndEndTime - caught exception.";
        return false;
    }
    return true;
}

// Loads the hypnogram of the current analysis range into the long-lived reader. Only the pointer
// is taken over, not the values, so `hypnogram` depends on resultReader and its buffer staying as
// they are.
bool NoctiscanDatabase::loadHypnogramData()
{
    try {
        const pt::ptime begin = readTime(startTime);
        const pt::ptime end = readTime(endTime);
        // Cleared before the load, so that a load that fails does not leave the begin of an
        // earlier selection behind.
        hypnogramBegin = pt::ptime(pt::not_a_date_time);
        // The reader reads over the shared connection and not through selectAll(), so the
        // transaction has to be begun here. An earlier write may have ended the previous one.
        beginReads();
        // Without the viewer's session the epochs have no origin.
        if (!resultReader || patientBegin.is_not_a_date_time()
            || !resultReader->loadResultsForSelection(ResultReader::Hypnogram, begin, end, false)) {
            qCritical().noquote() << "NoctiscanDatabase::loadHypnogramData - Unable to fetch hypnogram data from database.";
            return false;
        }
        hypnogramLength = resultReader->hypnogramCount;
        hypnogram = resultReader->hypnogramData;
        hypnogramBegin = resultReader->loadedBegin;
        // A load that reports success but delivers no data counts as a failure. The length goes to
        // 0 with it, so that getHypnogramData() never pairs a null pointer with a positive length
        // from this load.
        if (!hypnogram) {
            hypnogramLength = 0;
            qCritical().noquote() << "NoctiscanDatabase::loadHypnogramData - Unable to read hypnogram data";
            return false;
        }
        return true;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanDatabase::loadHypnogramData - caught exception.";
        return false;
    }
}

// Hands out the internal pointer without copying. The caller must not free it, unlike the array
// from getHypnogramDataInRange().
double* NoctiscanDatabase::getHypnogramData(int& length)
{
    length = hypnogramLength;
    return hypnogram;
}

// Loads another range without disturbing the loaded hypnogram, by using a reader of its own. That
// reader is gone when the method returns, so the values are copied into a new array, which the
// caller has to release with delete[]. After a failure *data is null and length is 0.
bool NoctiscanDatabase::getHypnogramDataInRange(pt::ptime begin, pt::ptime end, double** data, int& length)
{
    *data = nullptr;
    length = 0;
    try {
        // Counted from the patient's begin like every stored series, so that the values are
        // those of the range's own epochs.
        beginReads();
        std::unique_ptr<ResultReader> reader = makeReader(patientBegin);
        // The order of the tests matters: the null check must come before the call on the reader,
        // and a reader without the patient's begin need not be initialised at all.
        if (!reader || patientBegin.is_not_a_date_time() || !reader->init(nullptr, nullptr)) {
            qCritical().noquote() << "NoctiscanDatabase::getHypnogramDataInRange - Unable to initialize ResultReader instance.";
            return false;
        }
        if (!reader->loadResultsForSelection(ResultReader::Hypnogram, begin, end, false)) {
            qCritical().noquote() << "NoctiscanDatabase::getHypnogramDataInRange - Unable to fetch hypnogram data from database.";
            return false;
        }
        if (!reader->hypnogramData) {
            qCritical().noquote() << "NoctiscanDatabase::getHypnogramDataInRange - Unable to read hypnogram data";
            return false;
        }
        // At least one element is allocated. A range with 0 epochs thus gives a valid pointer
        // together with length 0, and the caller releases it in the same way as a filled one.
        double* values = new double[size_t(std::max(reader->hypnogramCount, 1))];
        std::copy(reader->hypnogramData, reader->hypnogramData + reader->hypnogramCount, values);
        *data = values;
        length = reader->hypnogramCount;
        return true;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanDatabase::getHypnogramDataInRange - caught exception.";
        return false;
    }
}

// Appends the sleep session's markers to `markers` without clearing the list first. The times are
// kept as the text the database gave, because the delete and update statements later find a marker
// by that same text.
bool NoctiscanDatabase::fetchAllMarkersOfPatient(int nocturnalType, int daytimeType, QList<sleepMarker>& markers)
{
    SelectedRows model;
    QString error;
    if (!selectAll(kSessionMarkersSelect, {sleepSessionWorkUpID.toInt(), nocturnalType, daytimeType}, model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::fetchAllMarkersOfPatient - databaseError: - Query failed. Error: " + error;
        return false;
    }
    for (int i = 0; i < model.rowCount(); ++i) {
        const QSqlRecord r = model.record(i);
        sleepMarker m;
        m.beginTime = r.value(1).toString();
        m.endTime = r.value(2).toString();
        const int type = r.value(3).toInt();
        m.sleepStageUser = r.value(4).toString();
        m.sleepStageAlgorithm = r.value(5).toString();
        m.rating = r.value(6).toInt();
        // Turns the type number back into the name that the rest of the code compares. The select
        // asks for these two numbers only, so the last branch is a guard.
        if (type == nocturnalType)
            m.markerType = kSleepNocturnal;
        else if (type == daytimeType)
            m.markerType = kSleepDaytime;
        else {
            qCritical().noquote() << "NoctiscanDatabase::fetchAllMarkersOfPatient - unknown marker type.";
            return false;
        }
        markers.append(m);
    }
    return true;
}

// Looks up the two type numbers first, then appends to the caller's list, which is not cleared.
bool NoctiscanDatabase::getExistingSleepMarkers(QList<sleepMarker>& markers)
{
    int nocturnal = 0, daytime = 0;
    if (!fetchSleepMarkerTypes(nocturnal, daytime)) {
        qCritical().noquote() << "NoctiscanDatabase::getExistingSleepMarkers - Unable to fetch sleep marker types from database for "
                                 "patient: " + patientID;
        return false;
    }
    if (!fetchAllMarkersOfPatient(nocturnal, daytime, markers)) {
        qCritical().noquote() << "NoctiscanDatabase::getExistingSleepMarkers - Unable to fetch existing sleep markers from database";
        return false;
    }
    return true;
}

bool NoctiscanDatabase::getBeginOfAllSleepMarkersOfPatient(QList<sleepMarker>& markers)
{
    if (!getExistingSleepMarkers(markers)) {
        qCritical().noquote() << "NoctiscanDatabase::getBeginOfAllSleepMarkersOfPatient - Unable to fetch hypnogram data from database.";
        return false;
    }
    try {
        // The parsed values are not kept. The calls serve as a check: if one time of the range or
        // of a marker cannot be read, readTime() throws and the whole call fails.
        readTime(startTime);
        readTime(endTime);
        for (const sleepMarker& m : qAsConst(markers)) {
            readTime(m.beginTime);
            readTime(m.endTime);
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getBeginOfAllSleepMarkersOfPatient - caught exception.";
        return false;
    }
    return true;
}

// Keeps the markers that overlap the range and have a non-empty sleepStageUser. The list is filled
// and then filtered as a whole, so entries the caller had already put in it go through the filter
// as well.
bool NoctiscanDatabase::getModifiedSleepMarkersInRange(QList<sleepMarker>& markers, QString begin, QString end)
{
    if (!getExistingSleepMarkers(markers)) {
        qCritical().noquote() << "NoctiscanDatabase::getExistingSleepMarkersInRange - unable to fetch sleep markers from database.";
        return false;
    }
    try {
        const pt::ptime b = readTime(begin);
        const pt::ptime e = readTime(end);
        QList<sleepMarker> kept;
        for (const sleepMarker& m : qAsConst(markers)) {
            const pt::ptime mb = readTime(m.beginTime);
            const pt::ptime me = readTime(m.endTime);
            // Ends are exclusive on both sides. For the range 10:00 to 11:00, a marker from 09:30
            // to 10:01 is kept; one from 09:30 to 10:00 is not, as 10:00 < 10:00 is false, and
            // neither is one that begins at 11:00.
            const bool mCoversB = mb <= b && b < me;
            const bool rangeCoversM = b <= mb && mb < e;
            if ((mCoversB || rangeCoversM) && !m.sleepStageUser.isEmpty())
                kept.append(m);
        }
        // Assigned only after all times could be read; if one cannot, the caller's list still
        // holds the unfiltered markers.
        markers = kept;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getExistingSleepMarkersInRange - caught exception.";
        return false;
    }
    return true;
}

// Sets only the begin and end of `marker` and leaves its other fields alone. An id that is not a
// number is looked up as -1, so it normally ends in the "not found" branch.
bool NoctiscanDatabase::getActualMarkerFromID(QString markerID, sleepMarker& marker)
{
    bool ok = false;
    const qlonglong id = markerID.toLongLong(&ok, 10);
    SelectedRows model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT beginTime, endTime FROM vireonix_markers WHERE markerID = ?"),
                   {ok ? QVariant(id) : QVariant(-1)}, model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::getActualMarkerFromID - databaseError: - Query failed. Error: " + error;
        return false;
    }
    if (model.rowCount() == 0) {
        qCritical().noquote() << "NoctiscanDatabase::getActualMarkerFromID - sleep marker with ID not found in database: " + markerID;
        return false;
    }
    marker.beginTime = model.record(0).value(0).toString();
    marker.endTime = model.record(0).value(1).toString();
    return true;
}

// Fills only markerID and endTime. The id is what addSleepStageToSeizureMarkers() needs later to
// write the stage back to the same row.
bool NoctiscanDatabase::fetchAllSeizureMarkersOfPatient(QList<seizureMarkerInfo>& markers)
{
    int type = 0;
    if (!fetchSeizureMarkerType(type)) {
        qCritical().noquote() << "NoctiscanDatabase::fetchAllSeizureMarkersOfPatient - Unable to fetch seizure marker type from database "
                                 "for patient: " + patientID;
        return false;
    }
    SelectedRows model;
    QString error;
    // The shared select has two places for a type. Giving the same number twice narrows it to this
    // one type without a second statement.
    if (!selectAll(kSessionMarkersSelect, {seizureSessionWorkUpID.toInt(), type, type}, model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::fetchAllSeizureMarkersOfPatient - databaseError: - Query failed. Error: " + error;
        return false;
    }
    for (int i = 0; i < model.rowCount(); ++i) {
        seizureMarkerInfo m;
        m.markerID = model.record(i).value(0).toInt();
        m.endTime = model.record(i).value(2).toString();
        markers.append(m);
    }
    return true;
}

// Reads the times of the stored bouts only; sleepStageTimes is not filled. The bouts are appended
// in order of onset.
bool NoctiscanDatabase::getExistingNocturnalSleepBouts(QList<nocturalSleepInfo>& bouts)
{
    SelectedRows model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT onsetTime, offsetTime FROM vireonix_nocturnalSleeps WHERE sessionWorkUpId = ? ORDER BY onsetTime"),
                   {sleepSessionWorkUpID.toInt()}, model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::getExistingNocturnalSleepBouts - databaseError: - Query failed. Error: " + error;
        return false;
    }
    for (int i = 0; i < model.rowCount(); ++i) {
        nocturalSleepInfo b;
        b.onsetTime = model.record(i).value(0).toString();
        b.offsetTime = model.record(i).value(1).toString();
        bouts.append(b);
    }
    return true;
}

// Keeps the begin of the former range, which handleOverlappingMarkers() needs to recognise a new
// marker that reaches back over it.
void NoctiscanDatabase::setAnalysisRange(QString newStart, QString newEnd)
{
    previousStartTime = startTime;
    startTime = newStart;
    endTime = newEnd;
}

// False whenever one of the two times is unknown or unreadable, so nothing is dropped on a guess.
// A begin exactly at the patient's end is not "after" it.
bool NoctiscanDatabase::beginsAfterPatientEnd(const QString& begin) const
{
    const pt::ptime b = readTimeOrInvalid(begin);
    return !patientEnd.is_not_a_date_time() && !b.is_not_a_date_time() && patientEnd < b;
}

// ---- transactions ----

bool NoctiscanDatabase::selectAll(const QString& sql, const QList<QVariant>& values, SelectedRows& rows, QString& error)
{
    // There are three ways to the rows: those remembered from the same select in this transaction,
    // a statement kept prepared, or the connector's own query. While a write transaction is open,
    // beginReads() does nothing and readsOpen is false, so a read inside it goes to the database
    // and sees the changes made so far.
    beginReads();
    // Within the reads' transaction (one snapshot) the same select gives the same rows.
    QString key;
    if (readsOpen) {
        key = sql;
        // The type number goes into the key with the text, so that equal texts of different types
        // stay apart: the int 7 adds "2:7", the string "7" adds "10:7". The null character
        // separates one value from the next.
        for (const QVariant& v : values)
            key += QLatin1Char('\0') + QString::number(v.userType()) + QLatin1Char(':') + v.toString();
        const auto known = readRows.constFind(key);
        if (known != readRows.constEnd()) {
            rows.records = *known;
            return true;
        }
    }
    // A statement run again with other values is prepared once per transaction. Should that
    // fail, the connector's path runs it and reports the error.
    if (readsOpen && selectPrepared(sql, values, rows)) {
        readRows.insert(key, rows.records);
        return true;
    }
    QSqlQueryModel model;
    if (!connection.executePreparedSelectQueryIntoModel(sql, values, model, error))
        return false;
    // The model fetches large results in batches when the driver cannot tell their size. Until all
    // are fetched, rowCount() covers only the rows so far, and the copy below would be cut short.
    while (model.canFetchMore())
        model.fetchMore();
    rows.records.clear();
    rows.records.reserve(model.rowCount());
    for (int i = 0; i < model.rowCount(); ++i)
        rows.records.append(model.record(i));
    if (readsOpen)
        readRows.insert(key, rows.records);
    return true;
}

// Runs a statement from preparedReads and prepares it at its first use. It is meant for the time
// of an open reads' transaction, as endReads() clears the map. On failure it returns false without
// an error text and leaves `rows` unchanged, and selectAll() takes the other path.
bool NoctiscanDatabase::selectPrepared(const QString& sql, const QList<QVariant>& values, SelectedRows& rows)
{
    auto prepared = preparedReads.find(sql);
    if (prepared == preparedReads.end()) {
        QSqlQuery query(connection.database);
        if (!query.prepare(sql))
            return false;
        prepared = preparedReads.insert(sql, query);
    }
    // A reference into the map, so it must not be used after the erase() calls below.
    QSqlQuery& query = prepared.value();
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        // A statement that failed is dropped, so that the next call prepares it anew instead of
        // running a broken one.
        preparedReads.erase(prepared);
        return false;
    }
    // Collected in a local list first, so that an error halfway through does not leave a partial
    // result in `rows`.
    QList<QSqlRecord> records;
    while (query.next())
        records.append(query.record());
    // next() returns false at the end of the rows and also on an error; only lastError() tells the
    // two apart.
    if (query.lastError().isValid()) {
        preparedReads.erase(prepared);
        return false;
    }
    // Not finished: the next run closes the cursor it leaves at its end.
    rows.records = std::move(records);
    return true;
}

// Can be called before any read: it does nothing if the reads or a write transaction are already
// open. With a driver that has no transactions readsOpen stays false, and selectAll() then
// remembers neither rows nor statements.
void NoctiscanDatabase::beginReads()
{
    if (inTransaction || readsOpen || !connection.isOpen || !connection.driver
        || !connection.driver->hasFeature(QSqlDriver::Transactions))
        return;
    // Not begun: the reads run one transaction each, as without.
    readsOpen = connection.database.transaction();
}

void NoctiscanDatabase::endReads()
{
    if (!readsOpen)
        return;
    readsOpen = false;
    // The rows hold for this snapshot only. Kept longer, they would hide what a following write
    // changes.
    readRows.clear();
    preparedReads.clear(); // the statements go before their transaction ends
    // Nothing was written in it.
    if (!connection.database.commit())
        connection.database.rollback();
}

// Joins a transaction that is already open. A caller that must know whether it started one itself
// looks at inTransaction beforehand, as deleteMarkersInDatabase() does.
bool NoctiscanDatabase::beginTransaction()
{
    if (inTransaction)
        return true;
    // A connection carries one transaction at a time, so the reads' one has to end first. This
    // also drops the remembered rows before they can become outdated.
    endReads();
    // A driver without transactions also gives true, but inTransaction stays false. Each statement
    // then stands for itself, and commit() and rollback() do nothing.
    if (connection.driver && connection.driver->hasFeature(QSqlDriver::Transactions)) {
        if (!connection.database.transaction())
            return false;
        inTransaction = true;
    }
    return true;
}

// Does nothing without an open write transaction, so an error path may call it in any case.
void NoctiscanDatabase::rollback()
{
    if (inTransaction) {
        connection.database.rollback();
        inTransaction = false;
    }
}

bool NoctiscanDatabase::commit()
{
    if (!inTransaction)
        return true;
    // Reset before the attempt, because the transaction is over either way: a commit that fails is
    // rolled back right here, and a later rollback() finds nothing to do.
    inTransaction = false;
    if (!connection.database.commit()) {
        connection.database.rollback();
        return false;
    }
    return true;
}

// A transaction begun, committed, or rolled back after a failed statement, each failure logged
// with `where` ahead of the database's error.
bool NoctiscanDatabase::beginLogged(const QString& where)
{
    if (beginTransaction())
        return true;
    qCritical().noquote() << where + kQueryFailed + connection.database.lastError().text();
    return false;
}

bool NoctiscanDatabase::commitLogged(const QString& where)
{
    if (commit())
        return true;
    qCritical().noquote() << where + kQueryFailed + connection.database.lastError().text();
    return false;
}

// Always returns false, so that a caller can log, roll back and leave in a single return
// statement.
bool NoctiscanDatabase::failRolledBack(const QString& where, const QString& error)
{
    qCritical().noquote() << where + kQueryFailed + error;
    rollback();
    return false;
}

// ---- sleep-marker storage ----

bool NoctiscanDatabase::storeNewMarkers(QList<sleepMarker> newMarkers, QString mode)
{
    // Replaces stored markers by new ones. All look-ups and the decision what gives way come
    // first, the writes follow in one transaction. newMarkers is a copy, so markers dropped here
    // stay in the caller's list.
    int nocturnal = 0, daytime = 0;
    if (!fetchSleepMarkerTypes(nocturnal, daytime)) {
        qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to fetch sleep marker types from database for patient: " +
                                     patientID;
        return false;
    }
    QList<sleepMarker> stored;
    if (!fetchAllMarkersOfPatient(nocturnal, daytime, stored)) {
        qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to fetch existing sleep markers from database";
        return false;
    }
    QList<sleepMarker> toDelete, toModify;
    // Only sorts the markers into lists and may shorten newMarkers; nothing is written yet, so a
    // failure here needs no rollback.
    if (!handleOverlappingMarkers(mode, newMarkers, stored, toDelete, toModify)) {
        qCritical().noquote() << "NoctiscanDatabase:: - Unable to handle overlapping sleep markers in database";
        return false;
    }
    // One replace, one transaction: the deletions and re-typings commit with the inserts.
    if (!beginLogged(QStringLiteral("NoctiscanDatabase::storeNewMarkers - ")))
        return false;
    // The helper finds the transaction open and joins it. It leaves the rollback to this method,
    // and the same goes for the re-typing below.
    if (!deleteMarkersInDatabase(toDelete)) {
        rollback();
        qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to delete overlapping sleep markers from database";
        return false;
    }
    if (!modifyMarkersInDatabase(toModify)) {
        rollback();
        qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to modify overlapping sleep markers in database";
        return false;
    }
    // Looks at the last marker only, so newMarkers must be in order of begin. The test has to come
    // before the cut below: with the patient's end at 06:00, a marker from 06:05 to 06:20 would
    // otherwise be cut to end before it begins. One from 05:50 to 06:20 is kept and ends at 06:00.
    if (!newMarkers.isEmpty() && beginsAfterPatientEnd(newMarkers.last().beginTime)) {
        qWarning().noquote() << "NoctiscanDatabase::storeNewMarkers - the last marker begins after the end of the patient's data and "
                                "is not stored: " + newMarkers.last().beginTime;
        newMarkers.removeLast();
    }
    if (!newMarkers.isEmpty()) {
        if (!adaptMarkerEndTimeToPatientEnd(newMarkers.last())) {
            rollback();
            qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to adapt the end time of last marker";
            return false;
        }
        // Taken once, so that all rows of one store carry the same creation time.
        const QString created = localNowText();
        MarkerStore store(connection);
        for (const sleepMarker& m : qAsConst(newMarkers)) {
            MarkerRow row;
            // Whatever is not marked as daytime sleep is stored as nocturnal.
            row.markerTypeId = m.markerType == kSleepDaytime ? daytime : nocturnal;
            row.sessionWorkUpId = sleepSessionWorkUpID.toInt();
            row.beginTime = m.beginTime;
            row.endTime = m.endTime;
            row.comment = m.comment;
            row.rating = Locked;
            row.creationTimeStamp = created;
            // Holds the marker's span as text, begin and end joined by a plus sign. For the last
            // marker this is the end after the cut.
            row.sleepStageAlgorithm = m.beginTime + QLatin1Char('+') + m.endTime;
            QString error;
            int key = -1;
            if (!store.insert(row, key, error))
                return failRolledBack(QStringLiteral("NoctiscanDatabase::storeNewMarkers - "), error);
        }
    }
    return commitLogged(QStringLiteral("NoctiscanDatabase::storeNewMarkers - "));
}

// Compares each new marker with each stored one. An overlapping stored marker whose sleepStageUser
// is not a single space goes to toDelete. Otherwise the mode decides: either the stored one goes
// to toModify, or the new one is removed from newMarkers. Each comparison also reads
// previousStartTime, so that must be a readable time in every mode.
bool NoctiscanDatabase::handleOverlappingMarkers(QString mode, QList<sleepMarker>& newMarkers, QList<sleepMarker> stored,
                                                 QList<sleepMarker>& toDelete, QList<sleepMarker>& toModify)
{
    try {
        // n moves on only if the marker stays. After a removal the next marker has slid into the
        // same place: with three markers and the second removed, the former third is now at index
        // 1.
        for (int n = 0; n < newMarkers.size();) {
            const sleepMarker& N = newMarkers[n];
            bool removed = false;
            for (const sleepMarker& S : qAsConst(stored)) {
                const pt::ptime nb = readTime(N.beginTime), ne = readTime(N.endTime);
                const pt::ptime sb = readTime(S.beginTime), se = readTime(S.endTime);
                const pt::ptime previous = readTime(previousStartTime);
                // Ends are exclusive, so neighbours do not overlap: 01:00 to 02:00 and 02:00 to
                // 03:00 fail both halves of the test.
                const bool overlap = (nb <= sb && sb < ne) || (sb <= nb && nb < se);
                if (!overlap)
                    continue;
                if (S.sleepStageUser != QLatin1String(" ")) {
                    toDelete.append(S);
                    continue;
                }
                // In this mode the stored marker gives way only if the new one covers the begin of
                // the former range. With that begin at 23:00, a new marker from 22:30 to 06:30
                // replaces it, while one from 23:30 to 06:30 is itself removed.
                if (mode == QLatin1String("sleep") && nb <= previous && previous < ne) {
                    toModify.append(S);
                    continue;
                }
                if (mode == QLatin1String("gapfilling")) {
                    toModify.append(S);
                    continue;
                }
                // N refers to the element removed here and must not be touched afterwards; the
                // break leaves the inner loop at once.
                newMarkers.removeAt(n);
                removed = true;
                break;
            }
            if (!removed)
                ++n;
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::handleOverlappingMarkers - caught exception.";
        return false;
    }
    return true;
}

// Removes markers by session, begin and end, as sleepMarker lists from the database carry no id
// here. Works alone or as part of a larger transaction.
bool NoctiscanDatabase::deleteMarkersInDatabase(QList<sleepMarker> markers)
{
    // Has to be read before beginTransaction(), which changes it. Only the method that opened the
    // transaction commits it or rolls it back.
    const bool own = !inTransaction;
    if (!beginTransaction())
        return false;
    MarkerStore store(connection);
    for (const sleepMarker& m : qAsConst(markers)) {
        QString error;
        if (!store.removeSpan({sleepSessionWorkUpID.toInt(), m.beginTime, m.endTime}, error)) {
            qCritical().noquote() << kQueryFailed + error;
            if (own)
                rollback();
            return false;
        }
    }
    return own ? commit() : true;
}

// Sets stored markers aside by giving them the backup type instead of deleting them. Selects for
// the nocturnal and daytime types then no longer find them.
bool NoctiscanDatabase::modifyMarkersInDatabase(QList<sleepMarker> markers)
{
    int backup = 0;
    if (!fetchUserSleepMarkerType(backup)) {
        qCritical().noquote() << "NoctiscanDatabase::modifyMarkersInDatabase - Unable to fetch user sleep marker type from database for "
                                 "patient: " + patientID;
        return false;
    }
    const bool own = !inTransaction;
    if (!beginTransaction())
        return false;
    MarkerStore store(connection);
    for (const sleepMarker& m : qAsConst(markers)) {
        QString error;
        if (!store.setSpanColumn({sleepSessionWorkUpID.toInt(), m.beginTime, m.endTime}, QStringLiteral("markertypeid"), backup,
                                 error)) {
            qCritical().noquote() << kQueryFailed + error;
            if (own)
                rollback();
            return false;
        }
    }
    return own ? commit() : true;
}

// Changes the type of the marker with the given span and keeps its comment in step: daytime sleep
// carries kNonNocturnalPrefix, nocturnal sleep does not. Both columns change in one transaction.
bool NoctiscanDatabase::updateMarkerType(sleepMarker marker)
{
    int nocturnal = 0, daytime = 0;
    if (!fetchSleepMarkerTypes(nocturnal, daytime)) {
        qCritical().noquote() << "NoctiscanDatabase::storeNewMarkers - Unable to fetch sleep marker types from database for patient: " +
                                     patientID;
        return false;
    }
    const int target = marker.markerType == kSleepDaytime ? daytime : nocturnal;
    const MarkerSpan span{sleepSessionWorkUpID.toInt(), marker.beginTime, marker.endTime};
    SelectedRows model;
    QString error;
    // The comment is read before the transaction begins, as the new text is built from it. Without
    // a matching row it counts as empty.
    if (!selectAll(QStringLiteral("SELECT comment FROM vireonix_markers WHERE sessionWorkUpId = ? AND beginTime = ? AND endTime = ?"),
                   {span.sessionWorkUpId, span.beginTime, span.endTime}, model, error)) {
        qCritical().noquote() << "NoctiscanDatabase::updateMarkerType - databaseError: - Query failed. Error: " + error;
        return false;
    }
    const QString current = model.rowCount() > 0 ? model.record(0).value(0).toString() : QString();
    if (!beginLogged())
        return false;
    MarkerStore store(connection);
    if (!store.setSpanColumn(span, QStringLiteral("markertypeid"), target, error))
        return failRolledBack(QString(), error);
    // Setting the same type twice must not add the prefix twice. The comment "abc" becomes prefix
    // plus "abc" for daytime, stays so at a second call, and is "abc" again after a change to
    // nocturnal.
    const bool hasPrefix = current.startsWith(kNonNocturnalPrefix);
    QString newComment;
    bool change = false;
    // The second test matters only if both types have the same number; the marker's own type name
    // then decides.
    if (target == daytime && marker.markerType == kSleepDaytime) {
        if (!hasPrefix) {
            newComment = kNonNocturnalPrefix + current;
            change = true;
        }
    } else if (hasPrefix) {
        newComment = current.mid(kNonNocturnalPrefix.size());
        change = true;
    }
    if (change && !store.setSpanColumn(span, QStringLiteral("comment"), newComment, error))
        return failRolledBack(QString(), error);
    return commitLogged();
}

// Cuts the end to the patient's end if it lies beyond it. An earlier or equal end keeps its text
// unchanged, and so does each end while patientEnd is unknown. An unreadable end time is a failure
// in each case.
bool NoctiscanDatabase::adaptMarkerEndTimeToPatientEnd(sleepMarker& marker)
{
    try {
        const pt::ptime end = readTime(marker.endTime);
        if (!patientEnd.is_not_a_date_time() && patientEnd < end)
            marker.endTime = timeText(patientEnd);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanDatabase::adaptMarkerEndTimeToPatientEnd - caught exception.";
        return false;
    }
    return true;
}

// ---- nocturnal sleep storage and session liveness ----

bool NoctiscanDatabase::deleteNocturnalSleepBoutsInRange()
{
    // Changes the members themselves, because deleteBoutsStatement() binds them as they are:
    // "T22:00:00" after the day becomes " 22:00:00".
    startTime.replace(QLatin1Char('T'), QLatin1Char(' '));
    endTime.replace(QLatin1Char('T'), QLatin1Char(' '));
    // The delete runs in the transaction of the store that follows (one replace, one transaction).
    boutDeletionPending = true;
    return true;
}

// Deletes the sleep session's bouts whose onset or offset lies in the range, both bounds included.
// For 22:00 to 06:00, a bout from 21:00 to 22:00 goes because its offset meets the bound, while
// one from 21:00 to 07:00 has neither time inside and stays. The caller provides the transaction.
bool NoctiscanDatabase::deleteBoutsStatement(QString& error)
{
    QSqlQuery query(connection.database);
    return connection.executePreparedDeleteQuery(
        QStringLiteral("DELETE FROM vireonix_nocturnalSleeps WHERE sessionWorkUpID = ? AND ((onsetTime BETWEEN ? AND ?) OR "
                       "(offsetTime BETWEEN ? AND ?))"),
        {sleepSessionWorkUpID.toInt(), startTime, endTime, startTime, endTime}, query, error);
}

bool NoctiscanDatabase::storeNewNocturalData(QList<nocturalSleepInfo> bouts)
{
    // Only the last bout is tested, so the bouts must be in order of onset. As with the markers,
    // this comes before the cut, which could otherwise put an offset ahead of its onset.
    if (!bouts.isEmpty() && beginsAfterPatientEnd(bouts.last().onsetTime)) {
        qWarning().noquote() << "NoctiscanDatabase::storeNewNocturalData - the last bout begins after the end of the patient's data and "
                                "is not stored: " + bouts.last().onsetTime;
        bouts.removeLast();
    }
    // Even without new bouts there is work to do while a deletion is pending: the old bouts of the
    // range still have to go.
    if (bouts.isEmpty() && !boutDeletionPending)
        return true;
    if (!bouts.isEmpty() && !adaptNocturnalDataEndTimeToPatientEnd(bouts.last())) {
        qCritical().noquote() << "NoctiscanDatabase::storeNewNocturalData - Unable to adapt the end time of last nocturnal data";
        return false;
    }
    if (!beginLogged())
        return false;
    QString error;
    if (boutDeletionPending) {
        // Used up by this attempt, whatever its outcome. A further deletion has to be requested
        // again through deleteNocturnalSleepBoutsInRange().
        boutDeletionPending = false;
        if (!deleteBoutsStatement(error))
            return failRolledBack(QString(), error);
    }
    // The order of the names must match the values given to the insert below, where REM comes
    // directly after Wake.
    const QList<QString> fields = {QStringLiteral("sessionWorkUpID"), QStringLiteral("onsetTime"), QStringLiteral("offsetTime"),
                                   QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"), QStringLiteral("N2"),
                                   QStringLiteral("N3"), QStringLiteral("missingData0to6")};
    for (const nocturalSleepInfo& b : qAsConst(bouts)) {
        // Stages that do not occur in the bout are stored as 0.
        int wake = 0, rem = 0, n1 = 0, n2 = 0, n3 = 0, missing = 0;
        for (auto it = b.sleepStageTimes.constBegin(); it != b.sleepStageTimes.constEnd(); ++it) {
            if (it.key() == kWake)
                wake = it.value();
            else if (it.key() == kN1)
                n1 = it.value();
            else if (it.key() == kN2)
                n2 = it.value();
            else if (it.key() == kN3)
                n3 = it.value();
            else if (it.key() == kREM)
                rem = it.value();
            else if (it.key() == kMissingData)
                missing = it.value();
            else {
                // An unknown stage undoes the whole store, including the deletion and the bouts
                // already inserted.
                qCritical().noquote() << "NoctiscanDatabase::storeNewNocturalData - An internal error happened, unknown sleep stage.";
                rollback();
                return false;
            }
        }
        int key = -1;
        if (!connection.executeInsertQuery(QStringLiteral("vireonix_nocturnalSleeps"), false, QString(), fields,
                                           {sleepSessionWorkUpID.toInt(), b.onsetTime, b.offsetTime, wake, rem, n1, n2, n3, missing}, key,
                                           error))
            return failRolledBack(QString(), error);
    }
    return commitLogged();
}

// Applies the rule of adaptMarkerEndTimeToPatientEnd() to a bout: with the patient's end at 06:00,
// an offset of 06:20 becomes 06:00 and one of 05:40 stays.
bool NoctiscanDatabase::adaptNocturnalDataEndTimeToPatientEnd(nocturalSleepInfo& bout)
{
    try {
        const pt::ptime offset = readTime(bout.offsetTime);
        if (!patientEnd.is_not_a_date_time() && patientEnd < offset)
            bout.offsetTime = timeText(patientEnd);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanDatabase::adaptNocturnalDataEndTimeToPatientEnd - caught exception.";
        return false;
    }
    return true;
}

// Writes the stage of each marker to the row with its markerID. All rows change or none does, as
// the first failure rolls back the earlier updates.
bool NoctiscanDatabase::addSleepStageToSeizureMarkers(QList<seizureMarkerInfo>& markers)
{
    if (!beginLogged())
        return false;
    for (const seizureMarkerInfo& m : qAsConst(markers)) {
        QString error;
        if (!MarkerStore(connection).setColumn(m.markerID, QStringLiteral("sleepStageAlgorithm"), m.sleepStage, error))
            return failRolledBack(QString(), error);
    }
    return commitLogged();
}

// Writes the current time into the patient's session row of the plugin that belongs to the mode.
// As a write it also ends the reads' transaction, so the next read takes a new snapshot.
bool NoctiscanDatabase::updateStillAliveTimeStamp(QString mode)
{
    const QString now = localNowText();
    // An empty text means that no current time could be had; the stored time stamp is then left
    // alone.
    if (now.isEmpty()) {
        qCritical().noquote() << "NoctiscanWorker::updateStillAliveTimeStamp - caught exception.";
        return false;
    }
    QString plugin;
    // The mode is checked before the transaction begins, so an unknown one leaves the open reads
    // undisturbed.
    if (mode == QLatin1String("sleep"))
        plugin = kSleepPlugin;
    else if (mode == QLatin1String("seizure"))
        plugin = kSeizurePlugin;
    else {
        qCritical().noquote() << "NoctiscanDatabase::updateStillAliveTimeStamp - Received unknown mode: " + mode;
        return false;
    }
    if (!beginLogged())
        return false;
    QString error;
    if (!connection.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                                                    {now}, QStringLiteral("WHERE patientID = ? AND pluginName = ?"),
                                                    {patientNumber, plugin}, error))
        return failRolledBack(QString(), error);
    return commitLogged();
}
