/*
 * Copies patients, their montages, marker types and file associations, plus global settings, from
 * a source database of schema 2.0 or 2.1 into a 2.1 target; a move then deletes the patients from
 * the source. initialize must come first: it opens both connections and picks readers and writers
 * by source version. preparePatients then checks every requested patient and fills patientPlans
 * and the merged ID maps, and migrate writes within one transaction per database. The ID maps link
 * the two phases: planning enters -1 for an item the target does not have, and the run replaces it
 * with the newly written ID. Failures leave their message in errorText.
 */
#include <migrationcore/DatabaseMigrator_2_1.h>

#include <migrationcore/DatabaseReader_2_1.h>
#include <migrationcore/DatabaseWriter_2_1.h>

#include <databasecreator/DatabaseCreator.h>
#include <viewercommon/CommonViewerFunctions.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <new>

namespace {

// Beginning of a sentence that the callers finish with " patients." or " the specified patient.",
// so it is not a complete message by itself.
const QString kNothingToMigrate = QStringLiteral("Source database specified seems not to contain");
// Qt keeps database connections by name, so source and target need different names to be open at
// the same time. countProgressSteps uses a third name for the same reason.
const QString kSourceConnection = QStringLiteral("SourceConnectionVireonix");
const QString kTargetConnection = QStringLiteral("TargetConnectionVireonix");

// Puts the detail on a second line. An empty detail still leaves the trailing line break.
QString withDetail(const QString& text, const QString& detail)
{
    return text + QLatin1Char('\n') + detail;
}

} // namespace

// Sets nothing itself, so the initial member values come from their declarations. The reader and
// writer pointers have to start as null there, because the destructor deletes them even if
// initialize never ran or stopped early.
DatabaseMigrator_2_1::DatabaseMigrator_2_1() = default;

// Owns the four readers and writers. They hold pointers to the two connection members, which are
// destroyed only after this body has run, so a reader or writer never outlives its connection.
DatabaseMigrator_2_1::~DatabaseMigrator_2_1()
{
    delete sourceReader;
    delete sourceWriter;
    delete targetReader;
    delete targetWriter;
}

// Compared as an exact string with the version read from the source; a match selects the source
// layout classes in initialize.
QString DatabaseMigrator_2_1::getSourceSchemaVersion() const
{
    return QStringLiteral("2.0");
}

// Besides being compared with the versions read from both databases, this string tells
// DatabaseCreator which layout to create in an empty target.
QString DatabaseMigrator_2_1::getTargetSchemaVersion() const
{
    return QStringLiteral("2.1");
}

// Used for a source that still has the older schema. The nothrow form returns null when memory
// runs out, which initialize turns into an error message instead of an exception. The caller owns
// the object.
DatabaseReader_2_0* DatabaseMigrator_2_1::createSourceLayoutReader(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseReader_2_0(connection);
}

DatabaseWriter_2_0* DatabaseMigrator_2_1::createSourceLayoutWriter(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseWriter_2_0(connection);
}

// Returns the 2.1 reader through its 2.0 base type, so the rest of the class works with one
// pointer type for either layout. Also used for the source when that is already at the target
// version.
DatabaseReader_2_0* DatabaseMigrator_2_1::createTargetLayoutReader(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseReader_2_1(connection);
}

DatabaseWriter_2_0* DatabaseMigrator_2_1::createTargetLayoutWriter(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseWriter_2_1(connection);
}

// The record has the target's type even when the source is older, since the same object is filled
// by the source reader and then handed to the target writer. Ownership passes to the caller, which
// deletes it through the 2.0 base pointer, so the base needs a virtual destructor.
s_Vireonix_Patient_2_0* DatabaseMigrator_2_1::createPatientRecord()
{
    return new (std::nothrow) s_Vireonix_Patient_2_1();
}

// Hook that migrate calls after all rows are written but before the target is committed. Returning
// false rolls back the whole run; this version has nothing to do and succeeds.
bool DatabaseMigrator_2_1::postProcessing(DatabaseConn& target)
{
    (void)target;
    return true;
}

// Entries must be lower case: checkSessionsCarried lowers the stored plug-in name and then looks
// it up here with a case-sensitive comparison.
QStringList DatabaseMigrator_2_1::carriedPluginNames() const
{
    return {QStringLiteral("corvanevireonix"), QStringLiteral("vireonixplugin")};
}

// Opens source before target, because connectTarget decides by sourceLayoutState whether a filled
// target is acceptable. Returns false with errorText set on failure.
bool DatabaseMigrator_2_1::initialize(const MigrationParameters& runParameters)
{
    parameters = runParameters;
    if (!connectSource(parameters.source) || !connectTarget(parameters.target))
        return false;
    // connectSource has already refused any other version, so the else branch means state 2, a
    // source that has the target layout.
    if (sourceLayoutState == 1) {
        sourceReader = createSourceLayoutReader(&sourceConnection);
        sourceWriter = createSourceLayoutWriter(&sourceConnection);
    } else {
        sourceReader = createTargetLayoutReader(&sourceConnection);
        sourceWriter = createTargetLayoutWriter(&sourceConnection);
    }
    if (sourceReader && sourceWriter) {
        targetReader = createTargetLayoutReader(&targetConnection);
        targetWriter = createTargetLayoutWriter(&targetConnection);
    }
    // Also catches the target pair that was not attempted because a source allocation failed.
    if (!sourceReader || !sourceWriter || !targetReader || !targetWriter) {
        errorText = QStringLiteral("Internal error - bad allocation.");
        return false;
    }
    return true;
}

// Opens the source and records its layout in sourceLayoutState: 1 for the older schema, 2 for the
// target schema, 0 for an unsupported one. In the last case the connection is closed again and the
// message names the version found.
bool DatabaseMigrator_2_1::connectSource(const DBConnectionArgs& args)
{
    if (!sourceConnection.openDatabase(args, kSourceConnection, false)) {
        errorText = QStringLiteral("Could not connect to source database");
        return false;
    }
    const QString version = sourceConnection.readDBVersion();
    if (version == getSourceSchemaVersion()) {
        sourceLayoutState = 1;
        return true;
    }
    if (version == getTargetSchemaVersion()) {
        sourceLayoutState = 2;
        return true;
    }
    sourceLayoutState = 0;
    sourceConnection.closeDatabase();
    errorText = QStringLiteral("Source database has schema version is ") + version
                + QStringLiteral(". Supported versions are ") + getSourceSchemaVersion() + QStringLiteral(" and ")
                + getTargetSchemaVersion();
    return false;
}

// Accepts an empty target, in which it creates the layout, or a filled one of the target version
// if the source has that version too. Each other result of checkDB ends in false with its own
// message. Needs sourceLayoutState, so connectSource has to run first.
bool DatabaseMigrator_2_1::connectTarget(const DBConnectionArgs& args)
{
    if (!targetConnection.openDatabase(args, kTargetConnection, false)) {
        errorText = QStringLiteral("Could not connect to target database");
        return false;
    }
    switch (targetConnection.checkDB()) {
    case DatabaseConn::CheckEmpty:
        // The layout is created through the connection arguments and not through this connection,
        // so it is closed first and opened again afterwards under the same name to work on the new
        // tables.
        targetConnection.closeDatabase();
        if (DatabaseCreator::createDatabaseLayout(getTargetSchemaVersion(), args, errorText) != 0)
            return false;
        if (!targetConnection.openDatabase(args, kTargetConnection, false)) {
            errorText = QStringLiteral("Could not connect to target database");
            return false;
        }
        return true;
    // Merging into existing data is allowed only between databases of equal schema. A 2.0 source
    // therefore always needs an empty target.
    case DatabaseConn::CheckCurrent:
        if (sourceLayoutState == 2 && targetConnection.readDBVersion() == getTargetSchemaVersion())
            return true;
        errorText = QStringLiteral("Target database has to be empty if migrating from an older schema version");
        return false;
    case DatabaseConn::CheckOtherVersion: {
        const QString version = targetConnection.readDBVersion();
        if (version == getTargetSchemaVersion())
            errorText = QStringLiteral("Temporary target database has to be empty if migrating from an older schema version");
        else
            errorText = QStringLiteral("Target database has schema version ") + version
                        + QStringLiteral(" but has to be schema version ") + getTargetSchemaVersion();
        return false;
    }
    case DatabaseConn::CheckForeign:
        errorText = QStringLiteral("Target database is from a different program");
        return false;
    case DatabaseConn::CheckNotOpen:
        errorText = QStringLiteral("Could not read the target database");
        return false;
    default:
        errorText = QStringLiteral("Unknown database check error code");
        return false;
    }
}

// Estimates the number of progress steps without touching the members, so it can run before
// initialize. A negative patientID counts all patients. The result is 5 for the run plus, for each
// patient, the reader's count and 5 more: two patients with 10 and 20 steps give 5 + 15 + 25 = 45.
// Returns -1 if the database cannot be opened or queried; no matching patient gives 5.
int DatabaseMigrator_2_1::countProgressSteps(const MigrationParameters& countParameters)
{
    DatabaseConn connection;
    if (!connection.openDatabase(countParameters.source, QStringLiteral("DatabaseMigratorProgressCnt"), false))
        return -1;
    QSqlQuery query(connection.database);
    QString error;
    const bool selected =
        countParameters.patientID < 0
            ? connection.executeSelectQuery(QStringLiteral("SELECT patientID FROM vireonix_patients"), query, error)
            : connection.executePreparedSelectQuery(QStringLiteral("SELECT patientID FROM vireonix_patients WHERE patientID = ?"),
                                                    {countParameters.patientID}, query, error);
    if (!selected)
        return -1;
    // The IDs are collected and the query is finished before the reader starts its own queries on
    // the same connection.
    std::vector<int> ids;
    while (query.next())
        ids.push_back(query.value(0).toInt());
    query.finish();
    DatabaseReader_2_0 reader(&connection);
    int count = 5;
    for (const int id : ids)
        count += reader.countPatientProgressSteps(id) + 5;
    return count;
}

// ---- planning ----

bool DatabaseMigrator_2_1::preparePatients()
{
    // A negative patientID means all patients of the source. One patient that fails its checks
    // stops the whole preparation, so a run never starts with only some of the requested patients.
    if (parameters.patientID < 0) {
        std::vector<int> ids;
        if (!sourceReader->readPatientIDs(ids)) {
            errorText = withDetail(QStringLiteral("Error while reading the source database."), sourceReader->errorText);
            return false;
        }
        if (ids.empty()) {
            errorText = kNothingToMigrate + QStringLiteral(" patients.\n");
            return false;
        }
        for (const int id : ids)
            if (!preparePatient(id))
                return false;
    } else if (!preparePatient(parameters.patientID)) {
        return false;
    }
    // Merges the maps of the plans so that an item shared by several patients is written once.
    // insert keeps an existing entry, which loses nothing: the target is not written while
    // planning, so the same source ID gets the same value in each plan.
    for (const auto& plan : patientPlans) {
        montageIdMap.insert(plan->idMaps->montageIdMap.begin(), plan->idMaps->montageIdMap.end());
        markerTypeIdMap.insert(plan->idMaps->markerTypeIdMap.begin(), plan->idMaps->markerTypeIdMap.end());
    }
    return true;
}

// Runs the checks that can refuse a patient and then builds its plan. The plan is appended only at
// the end, so patientPlans never holds a patient whose checks or mappings failed.
bool DatabaseMigrator_2_1::preparePatient(int patientID)
{
    if (!findPatientInTarget(patientID) || !checkFileAssociationsUnique(patientID))
        return false;
    // Only a move deletes source rows, so only a move has to be refused for sessions that would
    // not reach the target. A copy goes on without them.
    if (parameters.move && !checkSessionsCarried(patientID))
        return false;
    QString patientIDString;
    if (!sourceReader->readPatientIDString(patientID, patientIDString)) {
        errorText = withDetail(QStringLiteral("Error while reading the source database."), sourceReader->errorText);
        return false;
    }
    // A patient without an analysis session has no markers to map: its own rows go alone.
    auto maps = std::make_unique<s_PatientIdMaps>();
    maps->patientIDString = patientIDString;
    if (!mapMontages(patientIDString, maps->montageIdMap, maps->maxTargetMontageOrder)) {
        errorText = withDetail(QStringLiteral("Internal montage error on check for existing montages."),
                               sourceReader->errorText);
        return false;
    }
    if (!mapMarkerTypes(patientIDString, maps->markerTypeIdMap)) {
        errorText = withDetail(QStringLiteral("Internal markertype error on check for existing markertypes."),
                               sourceReader->errorText);
        return false;
    }
    auto plan = std::make_unique<s_PatientMigrationPlan>();
    plan->sourcePatientID = patientID;
    plan->idMaps = std::move(maps);
    patientPlans.push_back(std::move(plan));
    return true;
}

// Returns true when the patient may be migrated, that is, when it exists in the source and is not
// yet in the target. Finding it in the target is a failure. The match uses label, names and birth
// date, because patient IDs of two databases are unrelated.
bool DatabaseMigrator_2_1::findPatientInTarget(int patientID)
{
    QString label, firstName, lastName, birthDate;
    bool found = false;
    if (!sourceReader->readPatientIdentity(patientID, label, firstName, lastName, birthDate, found)) {
        errorText = withDetail(QStringLiteral("Error while reading the source database."), sourceReader->errorText);
        return false;
    }
    if (!found) {
        errorText = kNothingToMigrate + QStringLiteral(" the specified patient.\n");
        return false;
    }
    int targetID = -1;
    bool exists = false;
    if (!targetReader->findPatient(label, firstName, lastName, birthDate, targetID, exists)) {
        errorText = withDetail(QStringLiteral("Error while reading the target database."), targetReader->errorText);
        return false;
    }
    if (exists) {
        errorText = withDetail(QStringLiteral("The target database contains already a patient with the same patient attributes."),
                               targetReader->errorText);
        return false;
    }
    return true;
}

// Swaps a leading directory and returns an empty string when the path does not lie under the
// prefix; callers then keep the path as it is. With prefix "/data/eeg/" and target "/mnt",
// "/data/eeg/a/b.edf" becomes "/mnt/a/b.edf". The prefix is compared without regard to case.
QString DatabaseMigrator_2_1::replacedPathPrefix(const QString& path, const QString& sourcePathPrefix,
                                                 const QString& targetPathPrefix)
{
    QString prefix = sourcePathPrefix;
    // Trailing slashes go, so that "/data/eeg/" and "/data/eeg" act alike. The size check keeps a
    // lone "/" as a valid root prefix.
    while (prefix.size() > 1 && prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (prefix.isEmpty() || !path.startsWith(prefix, Qt::CaseInsensitive))
        return QString();
    // The prefix has to end at a directory border: "/data/eeg" must not match "/data/eeg2/x". A
    // lone "/" already is such a border, so no further slash is expected after it.
    const bool boundary = prefix == QLatin1String("/") || path.size() == prefix.size()
                          || path.at(prefix.size()) == QLatin1Char('/');
    if (!boundary)
        return QString();
    // cleanPath folds the double slash that arises when the remainder itself begins with one.
    return QDir::cleanPath(targetPathPrefix + QLatin1Char('/') + path.mid(prefix.size()));
}

// Refuses a patient if one of its files is already registered in the target. Paths are compared in
// the form they will have after the prefix replacement, since a file that is distinct in the
// source can collide once its directory is swapped. A patient without files passes without reading
// the target.
bool DatabaseMigrator_2_1::checkFileAssociationsUnique(int patientID)
{
    QList<QFileInfo> files;
    // Success is 0 for this reader call, whereas others such as readPatientIDs return true; the
    // tests in this class differ accordingly.
    if (sourceReader->readFilePathsOfPatient(patientID, files) != 0) {
        errorText = withDetail(QStringLiteral("Could not obtain file associations for patient %1.").arg(patientID),
                               sourceReader->errorText);
        return false;
    }
    if (files.isEmpty())
        return true;
    QStringList paths;
    for (const QFileInfo& file : files) {
        QString path = file.absoluteFilePath();
        if (parameters.replacePathPrefix) {
            const QString replaced =
                replacedPathPrefix(path, parameters.sourcePathPrefix, parameters.targetPathPrefix);
            if (!replaced.isEmpty())
                path = QFileInfo(replaced).absoluteFilePath();
        }
        paths << path;
    }
    QStringList cleanPaths;
    QString cleanError;
    if (CommonViewerFunctions().obtainNetworkCleanPaths(paths, cleanPaths, cleanError) < 0) {
        errorText = withDetail(QStringLiteral("Could not obtain file associations."), cleanError);
        return false;
    }
    QList<QFileInfo> targetFiles;
    if (targetReader->readAllFilePaths(targetFiles) != 0) {
        errorText = withDetail(QStringLiteral("Could not obtain file associations without error."),
                               targetReader->errorText);
        return false;
    }
    for (const QString& path : cleanPaths) {
        const QString own = QFileInfo(path).absoluteFilePath();
        for (const QFileInfo& target : targetFiles) {
            // Ignoring case treats two spellings of a path as the same file, even on a file system
            // that tells them apart.
            if (own.compare(target.absoluteFilePath(), Qt::CaseInsensitive) == 0) {
                errorText = QStringLiteral("Patient with patientID: %1 cannot be moved as file associations must be unique.")
                                .arg(patientID);
                return false;
            }
        }
    }
    return true;
}

// Makes sure that a move loses no session: each must belong to a carried plug-in, and there may be
// only one per plug-in. Stops at the first session that breaks this and names it in errorText.
bool DatabaseMigrator_2_1::checkSessionsCarried(int patientID)
{
    // Sorting by session ID makes the outcome repeatable. With sessions 11 and 12 of the same
    // carried plug-in, 11 passes and 12 is the one reported.
    QSqlQuery query(sourceConnection.database);
    QString error;
    if (!sourceConnection.executePreparedSelectQuery(
            QStringLiteral("SELECT sessionWorkUpID, pluginName FROM vireonix_SessionsWorkedUp WHERE patientID = ? "
                           "ORDER BY sessionWorkUpID"),
            {patientID}, query, error)) {
        errorText = withDetail(QStringLiteral("Error while reading the source database."),
                               QStringLiteral("Select query failed.\nError: ") + error);
        return false;
    }
    const QStringList carried = carriedPluginNames();
    QStringList seen;
    while (query.next()) {
        const int sessionID = query.value(0).toInt();
        const QString pluginName = query.value(1).toString();
        // Lower case for both tests, so that names differing only in case count as the same
        // plug-in.
        const QString key = pluginName.toLower();
        QString reason;
        if (!carried.contains(key))
            reason = QStringLiteral("its plug-in is not migrated into schema version ") + getTargetSchemaVersion();
        else if (seen.contains(key))
            reason = QStringLiteral("the patient has another session of this plug-in");
        seen << key;
        if (!reason.isEmpty()) {
            errorText = QStringLiteral("Patient with patientID: %1 cannot be moved as its session %2 (%3) would be "
                                       "lost: %4.")
                            .arg(patientID)
                            .arg(sessionID)
                            .arg(pluginName, reason);
            return false;
        }
    }
    return true;
}

// Matches montages by exact name and stores source ID to target ID, with -1 for those still to be
// written. If the source has "A" as 4 and "B" as 5, and the target has only "A" as 9, the map gets
// 4 to 9 and 5 to -1. Also returns the highest montage order of the target, from which
// migrateMontages numbers new ones.
bool DatabaseMigrator_2_1::mapMontages(QString patientIDString, std::map<int, int>& idMap, int& maxTargetMontageOrder)
{
    std::map<QString, int> sourceByName;
    std::map<QString, int> targetByName;
    // An empty patient ID string skips the source query and leaves no montages to map. The target
    // is still read, because its highest order is needed in any case.
    if (!patientIDString.isEmpty() && sourceReader->readMontagesOfPatientMarkers(patientIDString, sourceByName) != 0)
        return false;
    if (targetReader->readAllMontages(targetByName, maxTargetMontageOrder) != 0)
        return false;
    for (const auto& entry : sourceByName) {
        const auto match = targetByName.find(entry.first);
        idMap[entry.second] = match == targetByName.end() ? -1 : match->second;
    }
    // Lets a source montage ID of -1 map to itself. migrateMontages has to skip this key, since
    // its value looks like a montage still to be written.
    idMap[-1] = -1;
    return true;
}

// Works like mapMontages, matching by exact name with -1 for a missing type, but there is no order
// to track and no entry for the key -1.
bool DatabaseMigrator_2_1::mapMarkerTypes(QString patientIDString, std::map<int, int>& idMap)
{
    std::map<QString, int> sourceByName;
    std::map<QString, int> targetByName;
    if (!patientIDString.isEmpty() && sourceReader->readMarkerTypesOfPatientMarkers(patientIDString, sourceByName) != 0)
        return false;
    if (targetReader->readAllMarkerTypes(targetByName) != 0)
        return false;
    for (const auto& entry : sourceByName) {
        const auto match = targetByName.find(entry.first);
        idMap[entry.second] = match == targetByName.end() ? -1 : match->second;
    }
    return true;
}

// ---- the run ----

bool DatabaseMigrator_2_1::migrateMontages()
{
    if (patientPlans.empty())
        return true;
    // Used only in error messages; it names the first planned patient, whichever patient needs the
    // montage.
    const QString resultName = patientPlans.front()->idMaps->patientIDString;
    // Each plan read this value from the same unwritten target, so the first one serves for all.
    int order = patientPlans.front()->idMaps->maxTargetMontageOrder;
    for (auto& entry : montageIdMap) {
        if (entry.first == -1 || entry.second != -1)
            continue;
        s_Vireonix_montage_2_0 montage;
        if (sourceReader->readMontage(entry.first, montage) != 0) {
            errorText = withDetail(QStringLiteral("Reading of result ") + resultName + QStringLiteral(" failed."),
                                   sourceReader->errorText);
            return false;
        }
        // New montages are placed behind the existing ones: with a highest target order of 7 they
        // get 8, 9 and so on.
        montage.montageOrder = ++order;
        int newID = -1;
        if (targetWriter->writeMontages(newID, montage) != 0) {
            errorText = withDetail(QStringLiteral("Migration failed for result ") + resultName, targetWriter->errorText);
            return false;
        }
        entry.second = newID;
        // The writer receives a single plan and not the merged map, so the new ID must also
        // replace the -1 in each plan that refers to this montage.
        for (auto& plan : patientPlans) {
            auto held = plan->idMaps->montageIdMap.find(entry.first);
            if (held != plan->idMaps->montageIdMap.end())
                held->second = newID;
        }
    }
    return true;
}

// Counterpart of migrateMontages for marker types: one write per missing type, after which the
// merged map and each plan that holds the type get the new ID. Here -1 as a value is the only mark
// of a pending entry.
bool DatabaseMigrator_2_1::migrateMarkerTypes()
{
    if (patientPlans.empty())
        return true;
    const QString resultName = patientPlans.front()->idMaps->patientIDString;
    for (auto& entry : markerTypeIdMap) {
        if (entry.second != -1)
            continue;
        s_Vireonix_markerType_2_0 markerType;
        if (sourceReader->readMarkerType(entry.first, markerType) != 0) {
            errorText = withDetail(QStringLiteral("Reading of result ") + resultName + QStringLiteral(" failed."),
                                   sourceReader->errorText);
            return false;
        }
        int newID = -1;
        if (targetWriter->writeMarkerTypes(newID, markerType) != 0) {
            errorText = withDetail(QStringLiteral("Migration failed for result ") + resultName, targetWriter->errorText);
            return false;
        }
        entry.second = newID;
        for (auto& plan : patientPlans) {
            auto held = plan->idMaps->markerTypeIdMap.find(entry.first);
            if (held != plan->idMaps->markerTypeIdMap.end())
                held->second = newID;
        }
    }
    return true;
}

// Ends a failed run. Rolling back affects only uncommitted work, so once the target has been
// committed its rows stay and only the source changes are undone. Both connections are closed
// afterwards, so the object cannot simply retry.
void DatabaseMigrator_2_1::rollbackAndClose()
{
    sourceConnection.database.rollback();
    targetConnection.database.rollback();
    sourceConnection.closeDatabase();
    targetConnection.closeDatabase();
}

// Counts all markers in the patient's source sessions, including those the reader leaves out;
// migrate needs the difference. Returns -1 with errorText set on failure, which keeps an error
// distinct from a true count of 0.
int DatabaseMigrator_2_1::countSourceMarkers(int patientID)
{
    QSqlQuery query(sourceConnection.database);
    QString error;
    if (!sourceConnection.executePreparedSelectQuery(
            QStringLiteral("SELECT COUNT(*) FROM vireonix_markers WHERE sessionWorkUpID IN (SELECT sessionWorkUpID "
                           "FROM vireonix_SessionsWorkedUp WHERE patientID = ?)"),
            {patientID}, query, error)
        || !query.next()) {
        errorText = withDetail(QStringLiteral("Error while reading the source database."),
                               QStringLiteral("Select query failed.\nError: ") + error);
        return -1;
    }
    return query.value(0).toInt();
}

// Counts the target rows of each migrated patient and compares them with the numbers recorded by
// the writer. It compares row counts, not contents. The first mismatch is described in difference,
// which stays untouched on success.
bool DatabaseMigrator_2_1::targetHoldsWhatWasWritten(QString& difference)
{
    // Has the same single placeholder as the direct patient condition, so each check can bind just
    // the target patient ID.
    const QString ofSessions = QStringLiteral(" WHERE sessionWorkUpID IN (SELECT sessionWorkUpID FROM "
                                              "vireonix_SessionsWorkedUp WHERE patientID = ?)");
    struct Check
    {
        const char* table;
        QString condition;
        bool always; // also counted when the run wrote none (the table is in every layout)
    };
    const Check checks[] = {
        {"vireonix_patients", QStringLiteral(" WHERE patientID = ?"), true},
        {"vireonix_SessionsWorkedUp", QStringLiteral(" WHERE patientID = ?"), true},
        {"vireonix_markers", ofSessions, true},
        {"vireonix_Freqtrend", ofSessions, true},
        {"vireonix_aEEGResults", ofSessions, true},
        {"vireonix_sleepResults", ofSessions, false},
    };
    for (const CarriedPatient& patient : carriedPatients) {
        for (const Check& check : checks) {
            const auto written = patient.writtenRows.find(QLatin1String(check.table));
            // A table the writer did not record counts as 0 expected rows, so unexpected rows in
            // it are reported too if the table is always checked.
            const int expected = written == patient.writtenRows.end() ? 0 : written->second;
            // Skips a table that may not exist in the target; querying it without need would turn
            // a good run into a failure.
            if (!check.always && expected == 0)
                continue;
            QSqlQuery query(targetConnection.database);
            QString error;
            if (!targetConnection.executePreparedSelectQuery(QStringLiteral("SELECT COUNT(*) FROM ")
                                                                 + QLatin1String(check.table) + check.condition,
                                                             {patient.targetPatientID}, query, error)
                || !query.next()) {
                difference = QStringLiteral("the rows of patient %1 cannot be read back from the target: %2")
                                 .arg(patient.sourcePatientID)
                                 .arg(error);
                return false;
            }
            const int found = query.value(0).toInt();
            if (found != expected) {
                difference = QStringLiteral("patient %1 (%2 in the target): %3 rows of %4 written, %5 found")
                                 .arg(patient.sourcePatientID)
                                 .arg(patient.targetPatientID)
                                 .arg(expected)
                                 .arg(QLatin1String(check.table))
                                 .arg(found);
                return false;
            }
        }
    }
    return true;
}

// Writes the planned patients and the global information, commits the target, verifies it, and
// only then deletes from the source in a move. Needs a successful initialize and preparePatients.
// Both connections are closed on return, whether it succeeds or fails.
bool DatabaseMigrator_2_1::migrate(MigrationProgress progress)
{
    // An empty progress callback is allowed and simply drops the messages.
    auto report = [&progress](const QString& text) {
        if (progress)
            progress(text);
    };
    // Every failure leaves through here so that both transactions are rolled back and both
    // connections closed. The message is built before the call, while the reader, writer and
    // driver errors it quotes are still those of the failed step.
    auto fail = [this](const QString& text) {
        errorText = text;
        rollbackAndClose();
        return false;
    };
    if (!targetConnection.database.transaction() || !sourceConnection.database.transaction())
        return fail(QStringLiteral("Could not begin the transactions of the migration."));

    carriedPatients.clear();
    for (auto& plan : patientPlans) {
        const QString id = QString::number(plan->sourcePatientID);
        report(QStringLiteral("Start to migrate patient ") + id + QStringLiteral(" ..."));
        std::unique_ptr<s_Vireonix_Patient_2_0> record(createPatientRecord());
        if (!record)
            return fail(QStringLiteral("Internal error - bad allocation."));
        // Holds the source ID for reading. After writePatientData the same field is taken as the
        // ID in the target, which is why the source ID is kept separately in carried.
        record->patientID = plan->sourcePatientID;
        if (sourceReader->readFullPatient(*record, progress) != 0)
            return fail(withDetail(QStringLiteral("Read in of patient ") + id + QStringLiteral(" failed."),
                                   sourceReader->errorText));
        CarriedPatient carried;
        carried.sourcePatientID = plan->sourcePatientID;
        if (parameters.move) {
            // The reader leaves out markers it cannot carry (no marker type): they stay in the source.
            const int inSource = countSourceMarkers(plan->sourcePatientID);
            if (inSource < 0)
                return fail(errorText);
            int read = 0;
            // A session entry without an object counts as no markers.
            for (const auto& session : record->result->sessions)
                read += session.second ? int(session.second->markers.size()) : 0;
            // With 12 markers in the source and 10 read, 2 are left, and the patient will later
            // not be deleted. The lower bound of 0 keeps a larger read count from giving a
            // negative number.
            carried.markersLeft = std::max(0, inSource - read);
        }
        // Has to precede writePatientData: the plan handed to the writer must hold real target IDs
        // in place of -1.
        if (!migrateMontages() || !migrateMarkerTypes())
            return fail(errorText);
        report(QStringLiteral("Patient ") + id + QStringLiteral(" successfully read in."));

        if (parameters.replacePathPrefix) {
            for (auto& file : record->fileAssociations) {
                // Applies the same replacement as checkFileAssociationsUnique, so the path stored
                // is the one whose uniqueness was checked. Files outside the prefix keep their
                // path.
                const QString replaced = replacedPathPrefix(QFileInfo(file->filepath).absoluteFilePath(),
                                                            parameters.sourcePathPrefix, parameters.targetPathPrefix);
                if (replaced.isEmpty())
                    continue;
                QStringList cleanPaths;
                QString cleanError;
                if (CommonViewerFunctions().obtainNetworkCleanPaths({QFileInfo(replaced).absoluteFilePath()}, cleanPaths,
                                                                    cleanError)
                        < 0
                    || cleanPaths.isEmpty())
                    return fail(withDetail(QStringLiteral("Could not obtain file associations."), cleanError));
                file->filepath = cleanPaths.front();
            }
        }

        report(QStringLiteral("Start writing patient ") + id + QStringLiteral("..."));
        // Starts the row counts afresh, so that insertedRows covers this patient alone; otherwise
        // the rows of earlier patients would make the later comparison with the target fail.
        targetWriter->insertedRows.clear();
        if (targetWriter->writePatientData(*record, *plan, progress) != 0)
            return fail(withDetail(QStringLiteral("Migration failed for result ") + id, targetWriter->errorText));
        carried.targetPatientID = record->patientID;
        carried.writtenRows = targetWriter->insertedRows;
        carriedPatients.push_back(std::move(carried));
        report(QStringLiteral("Patient ") + id + QStringLiteral(" successfully written."));
        report(QStringLiteral("Migration of patient ") + id + QStringLiteral(" successfully finished."));
    }

    report(QStringLiteral("Migration of specified patients was successful."));
    report(QStringLiteral("Migration of global information started (transaction logs and global settings)."));
    s_Vireonix_globalInformation_2_0 global;
    if (sourceReader->readGlobalSettings(global) != 0)
        return fail(withDetail(QStringLiteral("Read in of global settings failed."), sourceReader->errorText));
    bool logEmpty = false;
    // The log is carried over only into an empty one, so entries of two databases are never mixed.
    // Global settings are written in either case.
    if (targetReader->isTransactionLogEmpty(logEmpty) != 0)
        return fail(withDetail(QStringLiteral("Read in of transaction log failed."), targetReader->errorText));
    if (logEmpty) {
        if (sourceReader->readTransactionLogEntries(global.transactionLog) != 0)
            return fail(withDetail(QStringLiteral("Read in of transaction log failed."), sourceReader->errorText));
    } else {
        report(QStringLiteral("Target database seems to contain existing transaction log entries. Therefore "
                              "transaction logs were not migrated."));
    }
    if (targetWriter->writeGlobalSettings(global) != 0)
        return fail(withDetail(QStringLiteral("Write in of global settings failed."), targetWriter->errorText));
    if (logEmpty && targetWriter->writeTransactionLog(global) != 0)
        return fail(withDetail(QStringLiteral("Write in of transaction log failed."), targetWriter->errorText));
    report(QStringLiteral("Migration of global information finished successfully. (transaction logs and global settings)."));
    report(QStringLiteral("Post processing started."));
    if (!postProcessing(targetConnection))
        return fail(withDetail(QStringLiteral("Post processing failed."), targetWriter->errorText));
    report(QStringLiteral("Post processing finished successfully."));

    // The target first; the source is changed only once the target's rows are committed and
    // read back, and a move deletes from it only what the target holds.
    if (!targetConnection.database.commit()) {
        const QString detail = targetConnection.database.lastError().text();
        return fail(withDetail(QStringLiteral("Commit of the target database failed."), detail));
    }
    QString difference;
    if (!targetHoldsWhatWasWritten(difference))
        return fail(QStringLiteral("The target database does not hold what the migration wrote into it: ") + difference
                    + QStringLiteral(". The source database was not changed."));
    const QString sourceKept = QStringLiteral(" The target holds the migrated patients, the source keeps them.");
    // The deletions all run in the one open source transaction. If the third patient fails, the
    // rollback also restores the first two, which is what makes the text in sourceKept true for
    // every patient.
    if (parameters.move) {
        for (const CarriedPatient& patient : carriedPatients) {
            const QString id = QString::number(patient.sourcePatientID);
            // Deleting this patient would destroy markers that exist nowhere else. It is reported
            // but is no error: the loop goes on and the run can still succeed.
            if (patient.markersLeft > 0) {
                const QString note = QStringLiteral("Patient ") + id + QStringLiteral(" stays in the source database: ")
                                     + QString::number(patient.markersLeft)
                                     + QStringLiteral(" of its markers have no marker type and were not migrated. Its "
                                                      "other rows were copied into the target.");
                qWarning().noquote() << note;
                report(note);
                continue;
            }
            // Read again by source ID, since the full record existed only inside the writing loop
            // and carried the target ID by then.
            s_Vireonix_PatientInfo_2_0 info;
            info.patientID = patient.sourcePatientID;
            if (sourceReader->readPatientInfo(info) != 0)
                return fail(withDetail(QStringLiteral("Deletion of patient ") + id + QStringLiteral(" from source failed.")
                                           + sourceKept,
                                       sourceReader->errorText));
            if (sourceWriter->deletePatientData(info) != 0)
                return fail(withDetail(QStringLiteral("Migration failed for patient ") + id + QLatin1Char('.') + sourceKept,
                                       sourceWriter->errorText));
        }
    }
    // Also ends the source transaction of a plain copy, in which nothing was deleted. If it fails
    // after a move, the patients are present in both databases.
    if (!sourceConnection.database.commit()) {
        const QString detail = sourceConnection.database.lastError().text();
        return fail(withDetail(QStringLiteral("Commit of the source database failed; the target holds the "
                                              "migrated patients, the source keeps them."),
                               detail));
    }
    sourceConnection.closeDatabase();
    targetConnection.closeDatabase();
    return true;
}
