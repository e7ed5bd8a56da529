#include <fetchwell/HaldenSpyDatabaseHandler.h>

#include <markerstore/MarkerStore.h>

#include <fetchwell/RecordingStates.h>

#include <commonconfig/CommonConfig.h>
#include <databasetools/DatabasePreparation.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <vireonixservercommon/CommonServerFunctions.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

const char* const HaldenSpyDatabaseHandler::kConnectionName = "HaldenSpy";
const char* const HaldenSpyDatabaseHandler::kEventMarkerType = "Patient-reported event (App)";

namespace {

const char* const kReportTitle = "Halden spy database handler";
const char* const kDatabaseErrorReport = "A database error has occured in HaldenSpy.";

QString localTimeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

void fetchAll(QSqlQueryModel& model)
{
    while (model.canFetchMore())
        model.fetchMore();
}

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

HaldenSpyDatabaseHandler::HaldenSpyDatabaseHandler(const DBConnectionArgs& args, const QString& fileCachePath)
    : connectionArgs(args)
    , fileCachePath(fileCachePath)
{
    errorSender = HTTPErrorSender::getInstance(true);
    if (!errorSender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), errorSender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning("HaldenSpyDatabaseHandler - unable to connect signal sig_sendHTTPError.");
}

HaldenSpyDatabaseHandler::~HaldenSpyDatabaseHandler() { dbConnection.closeDatabase(); }

void HaldenSpyDatabaseHandler::report(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kReportTitle), message,
                           QLatin1String(kReportTitle));
}

bool HaldenSpyDatabaseHandler::beginTransaction()
{
    if (dbConnection.driver && dbConnection.driver->hasFeature(QSqlDriver::Transactions))
        return dbConnection.driver->beginTransaction();
    return true;
}

void HaldenSpyDatabaseHandler::endTransaction(bool success)
{
    if (!dbConnection.driver || !dbConnection.driver->hasFeature(QSqlDriver::Transactions))
        return;
    if (success)
        dbConnection.driver->commitTransaction();
    else
        dbConnection.driver->rollbackTransaction();
}

QString HaldenSpyDatabaseHandler::resolvedPath(const QString& path)
{
    QStringList resolved;
    QString error;
    bool onLocalDrive = true;
    if (resolveNetworkPaths(QStringList{path}, resolved, error, onLocalDrive) < 0)
        qWarning().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::newFileFromHost - unable to create UNC path from: ")
                                    + path + QStringLiteral(". ") + error;
    return resolved.isEmpty() ? path : resolved.first();
}

bool HaldenSpyDatabaseHandler::liesInFileCache(const QString& path, const QString& cacheRoot) const
{
    const QString root = cleanAbsolute(cacheRoot);
    const QString candidate = cleanAbsolute(path);
    return !root.isEmpty() && candidate.startsWith(root + QLatin1Char('/')) && candidate.size() > root.size() + 1;
}

bool HaldenSpyDatabaseHandler::openDatabase()
{
    QString version;
    const int result = DatabasePreparation::prepareAndVerifyDatabase(connectionArgs, QString(), version, false);
    if (result == DatabasePreparation::NotUsable) {
        qCritical("HaldenSpyDatabaseHandler::openDatabase - Function DatabasePreparation::prepareAndVerifyDatabase() "
                  "returned with error 'Database not reachable'.");
        return false;
    }
    if (result == DatabasePreparation::LayoutMismatch) {
        qCritical().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::openDatabase - The DB layout version: ")
                                     + version + QStringLiteral(" does not match with the required version: ")
                                     + QLatin1String(DatabaseConn::CurrentLayoutVersion);
        return false;
    }
    if (result == DatabasePreparation::UntrustedCertificate) {
        qCritical("HaldenSpyDatabaseHandler::openDatabase - Function DatabasePreparation::prepareAndVerifyDatabase() "
                  "returned with return code 'Untrusted or self-signed server certificate'.");
        return false;
    }
    if (!dbConnection.openDatabase(connectionArgs, QLatin1String(kConnectionName), false)) {
        qWarning("HaldenSpyDatabaseHandler::openDatabase - unable to open database.");
        return false;
    }
    return true;
}

QString HaldenSpyDatabaseHandler::getWorkerHostName()
{
    if (!dbConnection.isOpen && !dbConnection.openDatabase(connectionArgs, QLatin1String(kConnectionName), false)) {
        const QString text = QStringLiteral("HaldenSpyDatabaseHandler::getWorkerHostName - unable to open database.");
        qCritical().noquote() << text;
        report(text);
        return QString();
    }
    QSqlQueryModel model;
    QString error;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey = ?"),
            {QStringLiteral("calculationServer")}, model, error)) {
        const QString text = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
        qCritical().noquote() << text;
        report(text);
        return QString();
    }
    fetchAll(model);
    if (model.rowCount() < 1) {
        const QString local = QHostInfo::localHostName();
        qInfo().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::getWorkerHostName - there is no calculationServer "
                                            "entry in database. LocalHostName will be used instead: ")
                                 + local;
        return local;
    }
    return model.record(0).value(0).toString();
}

bool HaldenSpyDatabaseHandler::newFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages,
                                               QString& errorText)
{
    errorText.clear();
    int packages = 0;
    if (!fetchwell::isValidNotificationIdentifier(GUID) || !fetchwell::isValidNotificationIdentifier(dataIdentifier)
        || !fetchwell::parsePackageCount(numberPackages, packages)) {
        errorText = QStringLiteral("HaldenSpy has received a file with an invalid GUID, data identifier or number of "
                                   "packages. This file shall be thrown.");
        qCritical().noquote() << errorText;
        report(errorText);
        return false;
    }
    pendingFiles[GUID].insert(dataIdentifier, numberPackages);
    if (!openDatabase())
        return false;
    const QString importHost = getWorkerHostName();
    // The network form of the cache folder (the item folders need not exist yet).
    const QString cacheRoot = resolvedPath(fileCachePath);

    while (!pendingFiles.isEmpty()) {
        const QString guid = pendingFiles.firstKey();
        QMap<QString, QString>& identifiers = pendingFiles.first();
        if (identifiers.isEmpty()) {
            pendingFiles.remove(guid);
            continue;
        }
        const QString identifier = identifiers.firstKey();
        const QString count = identifiers.first();
        auto drop = [&] {
            identifiers.remove(identifier);
            if (identifiers.isEmpty())
                pendingFiles.remove(guid);
        };

        const QString path = cacheRoot + QLatin1Char('/') + guid + QLatin1Char('/') + identifier
                             + QLatin1String(fetchwell::kRecordingSuffix);
        if (!liesInFileCache(path, cacheRoot)) {
            drop();
            errorText = QStringLiteral("HaldenSpy has received a file whose path lies outside the file cache. This "
                                       "file shall be thrown.");
            qCritical().noquote() << errorText;
            report(errorText);
            return false;
        }
        if (path.size() > fetchwell::kMaxFilePathLength) {
            drop();
            errorText = QStringLiteral("HaldenSpy has received a file whose path is longer than the database holds. "
                                       "This file shall be thrown.");
            qCritical().noquote() << errorText;
            report(errorText);
            return false;
        }
        QSqlQueryModel patient;
        QString error;
        if (!dbConnection.executePreparedSelectQueryIntoModel(
                QStringLiteral("SELECT patientID, connectionState FROM vireonix_patients WHERE GUID = ?"), {guid},
                patient, error)) {
            errorText = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
            qCritical().noquote() << errorText;
            report(QLatin1String(kDatabaseErrorReport));
            return false;
        }
        fetchAll(patient);
        if (patient.rowCount() < 1) {
            drop();
            errorText = QStringLiteral("HaldenSpy has received a file for a GUID, which patient is not registered in "
                                       "database. This file shall be thrown.");
            qCritical().noquote() << errorText;
            report(errorText);
            return false;
        }
        const QString patientID = patient.record(0).value(0).toString();
        const int connectionState = patient.record(0).value(1).toInt();
        if (connectionState < 10) {
            drop();
            errorText = QStringLiteral("HaldenSpy has received a file for a GUID, which patient is not in status "
                                       "CONNECTED or OPERATIONAL. This file shall be thrown.");
            qCritical().noquote() << errorText;
            report(errorText);
            return false;
        }
        QSqlQueryModel existing;
        if (!dbConnection.executePreparedSelectQueryIntoModel(
                QStringLiteral("SELECT cacheState FROM vireonix_fileassociations WHERE patientID = ? AND filepath = ?"),
                {patientID.toInt(), path}, existing, error)) {
            errorText = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
            qCritical().noquote() << errorText;
            report(errorText);
            return false;
        }
        fetchAll(existing);
        if (existing.rowCount() < 1) {
            if (!insertNewFileIntoDB(patientID, path, importHost, count))
                return false;
        } else if (existing.record(0).value(0).toInt() == fetchwell::kCacheReadingError
                   && !announceAgainAfterLocalFault(patientID, path, count)) {
            return false;
        }
        drop();
    }
    dbConnection.closeDatabase();
    return true;
}

bool HaldenSpyDatabaseHandler::insertNewFileIntoDB(const QString& patientID, const QString& filepath,
                                                   const QString& importHostName,
                                                   const QString& numberHTTPPackages)
{
    beginTransaction();
    int key = -1;
    QString error;
    const bool ok = dbConnection.executeInsertQuery(
        QStringLiteral("vireonix_fileassociations"), false, QString(),
        {QStringLiteral("patientID"), QStringLiteral("filepath"), QStringLiteral("cacheState"),
         QStringLiteral("importHostName"), QStringLiteral("isManuallyImported"), QStringLiteral("numberHTTPPackages")},
        {patientID.toInt(), filepath, fetchwell::kCacheAnnounced, importHostName, 0, numberHTTPPackages.toInt()}, key,
        error);
    return endRecordingWrite(ok, error);
}

bool HaldenSpyDatabaseHandler::endRecordingWrite(bool ok, const QString& error)
{
    endTransaction(ok);
    if (!ok) {
        const QString text = QStringLiteral("databaseError: HaldenSpy - Query failed. - DB Error: ") + error;
        qCritical().noquote() << text;
        report(text);
    }
    return ok;
}

bool HaldenSpyDatabaseHandler::announceAgainAfterLocalFault(const QString& patientID, const QString& filepath,
                                                            const QString& numberHTTPPackages)
{
    beginTransaction();
    QString error;
    const bool ok = dbConnection.executeFullyPreparedUpdateQuery(
        QStringLiteral("vireonix_fileassociations"), {QStringLiteral("cacheState"), QStringLiteral("numberHTTPPackages")},
        {fetchwell::kCacheAnnounced, numberHTTPPackages.toInt()},
        QStringLiteral("WHERE patientID = ? AND filepath = ? AND cacheState = ?"),
        {patientID.toInt(), filepath, fetchwell::kCacheReadingError}, error);
    if (!endRecordingWrite(ok, error))
        return false;
    qInfo().noquote() << "HaldenSpy: the recording " + filepath
                             + " failed here before (writing, unpacking or reading); announced again, it is "
                               "downloaded again.";
    return true;
}

void HaldenSpyDatabaseHandler::deleteOldSystemReports()
{
    if (!openDatabase())
        report(QLatin1String(kDatabaseErrorReport));
    QSqlQueryModel model;
    QString error;
    if (!dbConnection.executeSelectQueryIntoModel(
            QStringLiteral("SELECT downloadTime, filepath FROM vireonix_systemreportfiles"), model, error)) {
        const QString text = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
        qCritical().noquote() << text;
        report(text);
        return;
    }
    fetchAll(model);
    const QDateTime now = QDateTime::currentDateTime();
    const QString cacheRoot = resolvedPath(fileCachePath);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString downloadText = model.record(row).value(0).toString();
        const QString filePath = model.record(row).value(1).toString();
        if (downloadText.isEmpty())
            continue;
        const QDateTime downloadTime = QDateTime::fromString(downloadText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!downloadTime.isValid() || downloadTime.addMonths(1) >= now)
            continue;
        // Only files of the cache are removed; the row's path was written by this handler.
        if (liesInFileCache(filePath, cacheRoot) && QFileInfo(filePath).isFile())
            QFile::remove(filePath);
        QSqlQuery query(dbConnection.database);
        beginTransaction();
        const bool ok = dbConnection.executePreparedDeleteQuery(
            QStringLiteral("DELETE FROM vireonix_systemreportfiles WHERE downloadTime = ?"), {downloadText}, query,
            error);
        endTransaction(ok);
        if (!ok) {
            const QString text = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
            qCritical().noquote() << text;
            report(text);
        }
    }
}

bool HaldenSpyDatabaseHandler::newSystemReportFileFromHost(QString GUID, QString dataIdentifier,
                                                           QString numberPackages)
{
    int packages = 0;
    if (!fetchwell::isValidNotificationIdentifier(GUID) || !fetchwell::isValidNotificationIdentifier(dataIdentifier)
        || !fetchwell::parsePackageCount(numberPackages, packages)) {
        const QString text = QStringLiteral("HaldenSpy has received a system log with an invalid GUID, data "
                                            "identifier or number of packages. This file shall be thrown.");
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    if (!openDatabase())
        return false;
    const QString cacheRoot = resolvedPath(fileCachePath);
    const QString path = cacheRoot + QLatin1Char('/') + QLatin1String(fetchwell::kSystemReportFolder)
                         + QLatin1Char('/') + GUID + QLatin1Char('/') + dataIdentifier
                         + QLatin1String(fetchwell::kSystemReportSuffix);
    if (!liesInFileCache(path, cacheRoot)) {
        const QString text = QStringLiteral("HaldenSpy has received a system log whose path lies outside the file "
                                            "cache. This file shall be thrown.");
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    if (path.size() > fetchwell::kMaxFilePathLength) {
        const QString text = QStringLiteral("HaldenSpy has received a system log whose path is longer than the database "
                                            "holds. This file shall be thrown.");
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    QSqlQueryModel patient;
    QString error;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT patientID, connectionState FROM vireonix_patients WHERE GUID = ?"), {GUID}, patient,
            error)) {
        qCritical().noquote() << QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
        report(QLatin1String(kDatabaseErrorReport));
        return false;
    }
    fetchAll(patient);
    if (patient.rowCount() < 1) {
        const QString text = QStringLiteral("HaldenSpy has received a system log for a GUID, which patient is not "
                                            "registered in database. This file shall be thrown. GUID: ")
                             + GUID;
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    const QString patientID = patient.record(0).value(0).toString();
    QSqlQueryModel requested;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT patientID, filepath FROM vireonix_systemreportfiles WHERE patientID = ? AND "
                           "filepath = ?"),
            {patientID.toInt(), dataIdentifier}, requested, error)) {
        const QString text = QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    fetchAll(requested);
    if (requested.rowCount() < 1) {
        const QString text = QStringLiteral("HaldenSpy has received a system log, which patient is not registered in "
                                            "database. This file shall be thrown. dataIdentifier: ")
                             + dataIdentifier;
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    if (!updateNewSystemReportFileInDB(patientID, dataIdentifier, path, numberPackages))
        return false;
    qInfo("A new system report file has been successfully inserted into the database.");
    return true;
}

bool HaldenSpyDatabaseHandler::updateNewSystemReportFileInDB(const QString& patientID, const QString& dataIdentifier,
                                                             const QString& filePath,
                                                             const QString& numberHTTPPackages)
{
    beginTransaction();
    QString error;
    const bool ok = dbConnection.executeFullyPreparedUpdateQuery(
        QStringLiteral("vireonix_systemreportfiles"),
        {QStringLiteral("cacheState"), QStringLiteral("numberHTTPPackages"), QStringLiteral("filePath"),
         QStringLiteral("downloadTime")},
        {fetchwell::kCacheAnnounced, numberHTTPPackages.toInt(), filePath, localTimeStamp()},
        QStringLiteral("WHERE patientID = ? AND filePath = ?"), {patientID.toInt(), dataIdentifier}, error);
    endTransaction(ok);
    if (!ok)
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
    return ok;
}

void HaldenSpyDatabaseHandler::newEventFromHost(QString GUID, QString eventText)
{
    if (GUID.isEmpty() || eventText.isEmpty()) {
        qCritical().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::slot_newEventFromHost - an event without GUID "
                                                "or time is not stored. GUID: ")
                                     + GUID;
        return;
    }
    if (!openDatabase())
        return;
    QSqlQueryModel patient;
    QString error;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT patientID FROM vireonix_patients WHERE GUID = ?"), {GUID}, patient, error)) {
        qCritical().noquote() << QStringLiteral("databaseError: HaldenSpy - Query failed. Error: ") + error;
        return;
    }
    fetchAll(patient);
    if (patient.rowCount() < 1) {
        qCritical().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::slot_newEventFromHost - Unable to fetch "
                                                "patientID for GUID: ")
                                     + GUID;
        return;
    }
    const QString patientID = patient.record(0).value(0).toString();
    QSqlQueryModel session;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID, processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE "
                           "patientID = ? AND pluginName = ?"),
            {patientID.toInt(), QLatin1String(fetchwell::kSessionPluginName)}, session, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        return;
    }
    fetchAll(session);
    if (session.rowCount() < 1) {
        qCritical().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::slot_newEventFromHost - Unable to fetch "
                                                "sessionsWorkUpID for patientID: ")
                                     + patientID;
        return;
    }
    const int sessionId = session.record(0).value(0).toInt();
    const QString processedBegin = session.record(0).value(1).toString();
    const QString processedEnd = session.record(0).value(2).toString();
    const QString now = localTimeStamp();
    const int markerTypeId = checkMarkerTypeTable(QLatin1String(kEventMarkerType));
    if (markerTypeId < 0) {
        qCritical().noquote() << QStringLiteral("HaldenSpyDatabaseHandler::slot_newEventFromHost - markerTypeID error for "
                                                "patientID: ")
                                     + patientID + QStringLiteral(", event time: ") + eventText
                                     + QStringLiteral(", processedBegin = ") + processedBegin
                                     + QStringLiteral(", processedEnd = ") + processedEnd;
        return;
    }
    MarkerRow row;
    row.markerTypeId = markerTypeId;
    row.sessionWorkUpId = sessionId;
    row.beginTime = eventText;
    row.endTime = eventText;
    row.creationTimeStamp = now;
    row.rating = Locked;
    MarkerStore store(dbConnection);
    const bool stored = store.transact(
        [&](QString& e) {
            int key = -1;
            return store.insert(row, key, e)
                   && dbConnection.executeFullyPreparedUpdateQuery(
                       QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")}, {now},
                       QStringLiteral("WHERE patientID = ? AND pluginName = ?"),
                       {patientID.toInt(), QLatin1String(fetchwell::kSessionPluginName)}, e);
        },
        error);
    if (!stored)
        qCritical().noquote() << QStringLiteral("databaseError: HaldenSpy - Query failed. - DB Error: ") + error;
}

int HaldenSpyDatabaseHandler::getPrimKeyForMarkerTypeString(QString markerTypeName)
{
    markerTypeName.remove(QLatin1Char('*'));
    if (!dbConnection.isOpen)
        return -1;
    QSqlQueryModel model;
    QString error;
    if (!dbConnection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"), {markerTypeName},
            model, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        return -1;
    }
    fetchAll(model);
    return model.rowCount() > 0 ? model.record(0).value(0).toInt() : -1;
}

int HaldenSpyDatabaseHandler::checkMarkerTypeTable(QString markerTypeName)
{
    if (!dbConnection.isOpen) {
        qCritical("HaldenSpyDatabaseHandler::checkMarkerTypeTable - dbMarkerTypesWatcher is NULL.");
        return -1;
    }
    markerTypeName.remove(QLatin1Char('*'));
    const int existing = getPrimKeyForMarkerTypeString(markerTypeName);
    if (existing != -1)
        return existing;

    QList<QVariant> values{markerTypeName};
    QSettings viewer(commonConfigFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    viewer.beginGroup(QStringLiteral("MarkerTypes"));
    const QStringList groups = viewer.childGroups();
    for (const QString& group : groups) {
        const QString colorKey = group + QLatin1Char('/') + markerTypeName + QStringLiteral("/Color");
        if (!viewer.contains(colorKey))
            continue;
        const bool isDefault = markerTypeName == QLatin1String("Undefined")
                               || markerTypeName == QLatin1String("User seizure marker")
                               || markerTypeName == QLatin1String("User patient-reported event");
        values << (isDefault ? 1 : 0) << viewer.value(colorKey).toString()
               << viewer.value(group + QLatin1Char('/') + markerTypeName + QStringLiteral("/SelectionType")).toString();
        break;
    }
    viewer.endGroup();
    beginTransaction();
    int key = -1;
    QString error;
    const bool ok = dbConnection.executeInsertQuery(
        QStringLiteral("vireonix_markerTypes"), true, QStringLiteral("markertypeid"),
        {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
         QStringLiteral("selectionType")},
        values, key, error);
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        return -1;
    }
    return key;
}
