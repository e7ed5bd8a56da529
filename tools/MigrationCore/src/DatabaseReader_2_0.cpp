/*
 * Reads a database of layout 2.0 into in-memory records, from single lookups up to a whole patient
 * with files, sessions, result blocks and markers. Statements run through select, which turns a
 * missing connection or a driver error into errorText. The bool methods return false on failure
 * and the int methods -1, so the result, not errorText, tells success. readFullPatient leads to
 * readSessionsWorkedUp, which creates the sessions and then fills each according to its plug-in
 * name. The flag noSessionRows separates a patient without sessions from a failed read.
 */
#include <migrationcore/DatabaseReader_2_0.h>

#include <databaseconnector/DatabaseConn.h>

#include "MigrationSupport.h"

#include <QSqlQuery>

using vx::migration::sameName;

// A null connection is accepted: VX_QUERY then builds its query on a default QSqlDatabase, and
// select fails with "Database invalid." before that query is used.
DatabaseReader_2_0::DatabaseReader_2_0(DatabaseConn* connection)
    : connection(connection)
{
}

DatabaseReader_2_0::~DatabaseReader_2_0() = default;

// The single gate for running statements. The caller owns the query and steps through it after a
// true result. errorText is written only on failure and not cleared on success, so an older text
// can still be there after a good read.
bool DatabaseReader_2_0::select(QSqlQuery& query, const QString& statement, const QList<QVariant>& values)
{
    QString driverText;
    bool ok = false;
    if (connection)
        ok = connection->executePreparedSelectQuery(statement, values, query, driverText);
    else
        driverText = QStringLiteral("Database invalid.");
    if (ok)
        return true;
    errorText = vx::migration::failureText("Select query failed.", driverText);
    return false;
}

// Looks up the session that the result holds under the same plug-in name, or gives nullptr. The
// callers then fall back to the session passed in, so rows land in the result when it has such a
// session and in the caller's own object otherwise. The returned pointer stays owned by the
// result.
s_Vireonix_SessionsWorkedUp_2_0* DatabaseReader_2_0::heldSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                                 s_Vireonix_Result_2_0& result)
{
    const auto it = result.sessions.find(session.pluginName);
    return it == result.sessions.end() ? nullptr : it->second.get();
}

void DatabaseReader_2_0::reportHundreds(const MigrationProgress& progress, const char* text, int count)
{
    vx::migration::reportEveryHundred(progress, text, count);
}

// Declares a query on the member connection, so it works only inside methods of this class. The
// null test has to be here because the database is needed before select gets its chance to reject
// a missing connection.
#define VX_QUERY(name)                                                                                 \
    QSqlQuery name(connection ? connection->database : QSqlDatabase())

// Replaces the content of ids, unlike the file path readers below, which append to the list they
// are given.
bool DatabaseReader_2_0::readPatientIDs(std::vector<int>& ids)
{
    ids.clear();
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT patientID FROM vireonix_patients")))
        return false;
    while (query.next())
        ids.push_back(query.value(0).toInt());
    return true;
}

// Takes the string from the sessions table, not from the patients table. A patient without
// sessions therefore gives an empty string and still true; with several sessions the first
// returned row decides.
bool DatabaseReader_2_0::readPatientIDString(int patientID, QString& patientIDString)
{
    patientIDString.clear();
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT patientIDString FROM vireonix_SessionsWorkedUp WHERE patientID = ?"),
                {patientID}))
        return false;
    if (query.next())
        patientIDString = query.value(0).toString();
    return true;
}

// Returns true when the search itself worked, so found has to be checked separately. patientID is
// written only on a match, and the first matching row ends the search.
bool DatabaseReader_2_0::findPatient(QString patientLabel, QString firstName, QString lastName, QString birthDate,
                                     int& patientID, bool& found)
{
    found = false;
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT patientID, patientLabel, firstName, lastName, birthDate FROM vireonix_patients")))
        return false;
    while (query.next()) {
        const QString label = query.value(1).toString();
        bool match = false;
        // When both sides have a label, the label alone decides: labels "A1" and "B7" do not match
        // even if names and birth date are equal. Names are compared only when at least one label
        // is empty.
        if (!label.isEmpty() && !patientLabel.isEmpty()) {
            match = sameName(label, patientLabel);
        } else {
            // First and last name must be non-empty, otherwise records with blank names would
            // match each other. The birth date has no such test, so two empty dates count as
            // equal.
            match = !firstName.isEmpty() && sameName(firstName, query.value(2).toString()) && !lastName.isEmpty()
                    && sameName(lastName, query.value(3).toString())
                    && sameName(birthDate, query.value(4).toString());
        }
        if (match) {
            patientID = query.value(0).toInt();
            found = true;
            return true;
        }
    }
    return true;
}

// The four texts are written only if the row exists; with found false they keep what the caller
// had in them.
bool DatabaseReader_2_0::readPatientIdentity(int patientID, QString& patientLabel, QString& firstName,
                                             QString& lastName, QString& birthDate, bool& found)
{
    found = false;
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT patientLabel, firstName, lastName, birthDate FROM vireonix_patients WHERE patientID = ?"),
                {patientID}))
        return false;
    if (query.next()) {
        patientLabel = query.value(0).toString();
        firstName = query.value(1).toString();
        lastName = query.value(2).toString();
        birthDate = query.value(3).toString();
        found = true;
    }
    return true;
}

int DatabaseReader_2_0::readMontagesOfPatientMarkers(QString patientIDString, std::map<QString, int>& montageIDByName)
{
    return readNamesOfPatientMarkers("montageid", "SELECT montageID, montageName FROM vireonix_montages", patientIDString,
                                     montageIDByName);
}

// Shared by montages and marker types: first the ids used by the patient's markers, then the whole
// name table filtered by them. With used ids 3 and 7 and rows 3 "A", 5 "B", 7 "C", the map
// receives A=3 and C=7. namesSelect must return the id first and the name second. The map is not
// cleared, and of two rows with the same name the later one wins.
int DatabaseReader_2_0::readNamesOfPatientMarkers(const char* column, const char* namesSelect, const QString& patientIDString,
                                                  std::map<QString, int>& idByName)
{
    std::set<int> used;
    if (readIdsOfPatientMarkers(column, patientIDString, used) != 0)
        return -1;
    VX_QUERY(query);
    if (!select(query, QLatin1String(namesSelect)))
        return -1;
    while (query.next())
        if (used.count(query.value(0).toInt()))
            idByName[query.value(1).toString()] = query.value(0).toInt();
    return 0;
}

// Markers carry no patient, so they are reached through their session's patientIDString. The
// column name is joined into the text because a placeholder can stand only for a value; it has to
// be a column of vireonix_markers.
int DatabaseReader_2_0::readIdsOfPatientMarkers(const char* column, const QString& patientIDString, std::set<int>& ids)
{
    // The distinct ids alone: a row per marker would fetch its name (a text blob) every time.
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT DISTINCT mark.") + QLatin1String(column)
                    + QStringLiteral(" FROM vireonix_markers mark INNER JOIN vireonix_SessionsWorkedUp s ON "
                                     "mark.sessionWorkUpId = s.sessionWorkUpID WHERE s.patientIDString = ?"),
                {patientIDString}))
        return -1;
    while (query.next())
        ids.insert(query.value(0).toInt());
    return 0;
}

// Adds to the map without clearing it. maxMontageOrder becomes the highest order found, or -1 for
// an empty table, and stays untouched when the select fails.
int DatabaseReader_2_0::readAllMontages(std::map<QString, int>& montageIDByName, int& maxMontageOrder)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT mon.montageID, mon.montageName, mon.montageOrder FROM vireonix_montages as mon")))
        return -1;
    int maximum = -1;
    bool any = false;
    while (query.next()) {
        montageIDByName[query.value(1).toString()] = query.value(0).toInt();
        const int order = query.value(2).toInt();
        // The first row sets the maximum directly, so the starting -1 never competes with real
        // values: a single order of -5 gives -5, and orders 4, 9, 2 give 9.
        maximum = any ? std::max(maximum, order) : order;
        any = true;
    }
    maxMontageOrder = any ? maximum : -1;
    return 0;
}

int DatabaseReader_2_0::readMarkerTypesOfPatientMarkers(QString patientIDString,
                                                        std::map<QString, int>& markerTypeIDByName)
{
    return readNamesOfPatientMarkers("markertypeid", "SELECT markertypeid, markerTypeName FROM vireonix_markerTypes",
                                     patientIDString, markerTypeIDByName);
}

int DatabaseReader_2_0::readAllMarkerTypes(std::map<QString, int>& markerTypeIDByName)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT markertypeid, markerTypeName FROM vireonix_markerTypes")))
        return -1;
    while (query.next())
        markerTypeIDByName[query.value(1).toString()] = query.value(0).toInt();
    return 0;
}

// Appends to files. The inner join drops associations whose patient row does not exist, and the
// path is the second selected column, hence index 1.
int DatabaseReader_2_0::readFilePathsOfPatient(int patientID, QList<QFileInfo>& files)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT p.patientID, f.filepath FROM vireonix_fileassociations f "
                               "INNER JOIN vireonix_patients p ON p.patientID = f.patientID WHERE p.patientID = ?"),
                {patientID}))
        return -1;
    while (query.next())
        files.append(QFileInfo(query.value(1).toString()));
    return 0;
}

// Without the join to the patients, this also lists files whose association points to no existing
// patient. The two patient-based readers leave such files out.
int DatabaseReader_2_0::readAllFilePaths(QList<QFileInfo>& files)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT filepath FROM vireonix_fileassociations")))
        return -1;
    while (query.next())
        files.append(QFileInfo(query.value(0).toString()));
    return 0;
}

int DatabaseReader_2_0::readFilePathsOfOtherPatients(int patientID, QList<QFileInfo>& files)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT p.patientID, f.filepath FROM vireonix_fileassociations f "
                               "INNER JOIN vireonix_patients p ON p.patientID = f.patientID WHERE p.patientID <> ?"),
                {patientID}))
        return -1;
    while (query.next())
        files.append(QFileInfo(query.value(1).toString()));
    return 0;
}

// Reads by position, so the indexes must follow the column list in readSessionsWorkedUp.
// patientIDString is not among those columns; the caller sets it from the value it searched by.
void DatabaseReader_2_0::fillSession(s_Vireonix_SessionsWorkedUp_2_0& session, const QSqlQuery& query)
{
    session.sessionWorkUpID = query.value(0).toInt();
    session.patientID = query.value(1).toInt();
    session.pluginName = query.value(2).toString();
    session.processedBegin = query.value(3).toString();
    session.processedEnd = query.value(4).toString();
    session.isCalculating = query.value(5).toInt();
    session.stillAliveTimeStamp = query.value(6).toString();
    session.lastResultTimeStamp = query.value(7).toString();
    session.referenceElectrode = query.value(8).toString();
    session.pluginInfoVersionID = query.value(9).toString();
    session.parameterBlocks = query.value(10).toString();
}

// Needs result.patientIDString to be set. It returns -1 both on a failure and when no session row
// exists; only noSessionRows tells the two apart, which is why it is reset before the first query.
int DatabaseReader_2_0::readSessionsWorkedUp(s_Vireonix_Result_2_0& result, MigrationProgress progress)
{
    noSessionRows = false;
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID, patientID, pluginName, processedBegin, processedEnd, "
                               "isCalculating, stillAliveTimeStamp, lastResultTimeStamp, referenceElectrode, "
                               "pluginInfoVersionID, parameterBlocks FROM vireonix_SessionsWorkedUp "
                               "WHERE patientIDString = ?"),
                {result.patientIDString}))
        return -1;
    bool any = false;
    while (query.next()) {
        any = true;
        std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> session = createSessionsWorkedUp();
        fillSession(*session, query);
        session->patientIDString = result.patientIDString;
        const QString name = session->pluginName;
        // Sessions are keyed by plug-in name, so a second row with the same name replaces the
        // first. All rows are stored before any contents are read, because heldSession searches
        // this map.
        result.sessions[name] = std::move(session);
    }
    if (!any) {
        noSessionRows = true;
        return -1;
    }
    return readSessionContents(result, progress);
}

// Chooses how much to read by the plug-in name: markers only for the viewer session, all result
// tables for the main plug-in session, and readOtherSession for the rest. The first failure stops
// the loop and leaves the sessions read so far in the result.
int DatabaseReader_2_0::readSessionContents(s_Vireonix_Result_2_0& result, const MigrationProgress& progress)
{
    for (auto& entry : result.sessions) {
        s_Vireonix_SessionsWorkedUp_2_0& session = *entry.second;
        if (sameName(entry.first, vx::migration::viewerSessionName())) {
            // A default progress object is passed instead of the caller's, so the viewer's markers
            // are not reported to it. countPatientProgressSteps leaves them out of its sum as
            // well.
            if (readMarkers(session, result, MigrationProgress()) != 0)
                return -1;
        } else if (sameName(entry.first, vx::migration::pluginSessionName())) {
            if (readSessionResults(session, result, progress) != 0)
                return -1;
        } else if (readOtherSession(session, result, progress) != 0) {
            return -1;
        }
    }
    return 0;
}

// The light counterpart of readSessionsWorkedUp: only the session ids by plug-in name. It uses the
// same noSessionRows signal and needs info.patientIDString set beforehand.
int DatabaseReader_2_0::readResultInfo(s_Vireonix_ResultInfo_2_0& info)
{
    noSessionRows = false;
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID, pluginName FROM vireonix_SessionsWorkedUp WHERE patientIDString = ?"),
                {info.patientIDString}))
        return -1;
    bool any = false;
    while (query.next()) {
        any = true;
        info.sessionIDsByPluginName[query.value(1).toString()] = query.value(0).toInt();
    }
    if (!any) {
        noSessionRows = true;
        errorText = QStringLiteral("Result info not found.");
        return -1;
    }
    return 0;
}

// Needs patient.patientID set and the sub-objects treatingPhysician, implant, report and result
// already allocated, since they are dereferenced without a test.
int DatabaseReader_2_0::readFullPatient(s_Vireonix_Patient_2_0& patient, MigrationProgress progress)
{
    // readPatient has to come first: it supplies the treatingPhysicianID by which
    // readTreatingPhysicianName searches.
    if (readPatient(patient) != 0 || readImplants(patient) != 0 || readTreatingPhysicianName(patient) != 0)
        return -1;
    if (readReports(patient) != 0 || readSystemReportFiles(patient) != 0 || readFileAssociations(patient, progress) != 0)
        return -1;
    // Sessions are searched by the decimal text of the patient id, so patient 17 is looked up as
    // "17". This must be set before the sessions are read.
    patient.result->patientIDString = QString::number(patient.patientID);
    if (readSessionsWorkedUp(*patient.result, progress) != 0)
        return noSessionRows ? 0 : -1; // a patient without sessions is read whole
    return 0;
}

// Collects just the ids that belong to a patient. Unlike readResultInfo's missing sessions, a
// missing patient row is an error here. fileAssocIDs is appended to, so info should start empty.
int DatabaseReader_2_0::readPatientInfo(s_Vireonix_PatientInfo_2_0& info)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT patientID FROM vireonix_patients WHERE patientID = ?"), {info.patientID}))
        return -1;
    if (!query.next()) {
        errorText = QStringLiteral("Patient info not found.");
        return -1;
    }
    auto resultInfo = std::make_unique<s_Vireonix_ResultInfo_2_0>();
    resultInfo->patientIDString = QString::number(info.patientID);
    // A patient without sessions adds no result info and reading goes on. errorText then still
    // holds "Result info not found." although the method can return 0.
    if (readResultInfo(*resultInfo) == 0)
        info.resultInfos.push_back(std::move(resultInfo));
    else if (!noSessionRows)
        return -1; // a patient without sessions has no result info to remove
    VX_QUERY(files);
    if (!select(files, QStringLiteral("SELECT fileassocid FROM vireonix_fileassociations WHERE patientID = ?"),
                {info.patientID}))
        return -1;
    while (files.next())
        info.fileAssocIDs.push_back(files.value(0).toInt());
    return 0;
}

// Reads the montage row, its references, its signal types and its chains, in that order, because
// the chains are resolved against the references. A montage needs at least one signal type and one
// chain, while having no references is accepted. On failure the montage may be partly filled.
int DatabaseReader_2_0::readMontage(int montageID, s_Vireonix_montage_2_0& montage)
{
    VX_QUERY(row);
    if (!select(row,
                QStringLiteral("SELECT montageOrder, montageDeleted, montageName, montageDescription, montageEnabled "
                               "FROM vireonix_montages WHERE montageID = ?"),
                {montageID}))
        return -1;
    if (!row.next()) {
        errorText = QStringLiteral("Montage entry not found.");
        return -1;
    }
    montage.montageOrder = row.value(0).toInt();
    montage.montageDeleted = row.value(1).toInt();
    montage.montageName = row.value(2).toString();
    montage.montageDescription = row.value(3).toString();
    montage.montageEnabled = row.value(4).toInt();

    VX_QUERY(references);
    if (!select(references,
                QStringLiteral("SELECT referenceID, referenceDeleted, referenceName, referenceType, referenceElectrodes "
                               "FROM vireonix_montageReferences WHERE montageID = ?"),
                {montageID}))
        return -1;
    while (references.next()) {
        auto reference = std::make_shared<s_Vireonix_montagereferences_2_0>();
        reference->referenceID = references.value(0).toInt();
        reference->referenceDeleted = references.value(1).toInt();
        reference->referenceName = references.value(2).toString();
        reference->referenceType = references.value(3).toString();
        reference->referenceElectrodes = references.value(4).toString();
        // Both maps share one object, so a change made through the id is also seen through the
        // name. If two references have the same name, the name map keeps the later one while the
        // id map keeps both.
        montage.referencesByID[reference->referenceID] = reference;
        montage.referencesByName[reference->referenceName] = reference;
    }

    VX_QUERY(signalTypes);
    if (!select(signalTypes,
                QStringLiteral("SELECT signalTypeDeleted, signalType, scaling FROM vireonix_signalTypes WHERE montageID = ?"),
                {montageID}))
        return -1;
    bool anySignalType = false;
    while (signalTypes.next()) {
        anySignalType = true;
        auto signalType = std::make_unique<s_Vireonix_signalType_2_0>();
        signalType->signalTypeDeleted = signalTypes.value(0).toInt();
        signalType->signalType = signalTypes.value(1).toString();
        signalType->scaling = signalTypes.value(2).toDouble();
        // The name is copied out as the map key; the record itself moves into the map, and a
        // repeated signal type name replaces the earlier entry.
        const QString name = signalType->signalType;
        montage.signalTypesByName[name] = std::move(signalType);
    }
    if (!anySignalType) {
        errorText = QStringLiteral("No signal types found.");
        return -1;
    }

    // The join replaces the stored signal type id by its name, matched within the same montage. A
    // chain whose signal type does not exist there drops out of the rows, so a montage with only
    // such chains ends in the "No montage chains found" error.
    VX_QUERY(chains);
    if (!select(chains,
                QStringLiteral("SELECT monch.montageChainOrder, monch.montageChainDeleted, monch.montageChainType, "
                               "monch.montageChainElectrodes, monch.montageChainReference, sig.signalType, "
                               "monch.montageChainColor FROM vireonix_montageChains monch "
                               "INNER JOIN vireonix_signalTypes sig ON monch.montageID = sig.montageID "
                               "AND monch.montageChainSignalType = sig.signalTypesID WHERE monch.montageID = ?"),
                {montageID}))
        return -1;
    bool anyChain = false;
    while (chains.next()) {
        anyChain = true;
        auto chain = std::make_unique<s_Vireonix_montageChain_2_0>();
        chain->montageChainOrder = chains.value(0).toInt();
        chain->montageChainDeleted = chains.value(1).toInt();
        chain->montageChainType = chains.value(2).toString();
        chain->montageChainElectrodes = chains.value(3).toString();
        chain->montageChainReference = chains.value(4).toInt();
        chain->signalType = chains.value(5).toString();
        chain->montageChainColor = chains.value(6).toString();
        // Resolves the reference id to a name using the map filled above. An id without a
        // reference is reset to 0 with an empty name, so no chain keeps an id that leads nowhere.
        // With references 4 and 5, a chain pointing to 9 ends up with 0.
        const auto reference = montage.referencesByID.find(chain->montageChainReference);
        if (reference != montage.referencesByID.end()) {
            chain->referenceName = reference->second->referenceName;
        } else {
            chain->referenceName.clear();
            chain->montageChainReference = 0;
        }
        montage.chains.push_back(std::move(chain));
    }
    if (!anyChain) {
        errorText = QStringLiteral("No montage chains found for montage.");
        return -1;
    }
    return 0;
}

// Exactly one row is expected, so a missing id is an error with its own text, and markerType stays
// unchanged in that case.
int DatabaseReader_2_0::readMarkerType(int markertypeid, s_Vireonix_markerType_2_0& markerType)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT markerTypeName, isDefaultUndefined, color, selectionType FROM vireonix_markerTypes "
                               "WHERE markertypeid = ?"),
                {markertypeid}))
        return -1;
    if (!query.next()) {
        errorText = QStringLiteral("Marker type not found.");
        return -1;
    }
    markerType.markerTypeName = query.value(0).toString();
    markerType.isDefaultUndefined = query.value(1).toInt();
    markerType.color = query.value(2).toString();
    markerType.selectionType = query.value(3).toString();
    return 0;
}

int DatabaseReader_2_0::readGlobalSettings(s_Vireonix_globalInformation_2_0& info)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT settingKey, settingValue FROM vireonix_globalSettings")))
        return -1;
    while (query.next()) {
        auto setting = std::make_unique<s_Vireonix_globalSetting_2_0>();
        setting->settingKey = query.value(0).toString();
        setting->settingValue = query.value(1).toString();
        info.globalSettings.push_back(std::move(setting));
    }
    return 0;
}

// Appends to entries in the order the database returns, as the statement sets no sorting. The
// patient id is kept as text here, while the other records hold it as a number.
int DatabaseReader_2_0::readTransactionLogEntries(
    std::vector<std::unique_ptr<s_Vireonix_transactionLogEntry_2_0>>& entries)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT patientID, logTimeStamp, logWindowsUser, logMsg FROM vireonix_transactionLog")))
        return -1;
    while (query.next()) {
        auto entry = std::make_unique<s_Vireonix_transactionLogEntry_2_0>();
        entry->patientID = query.value(0).toString();
        entry->logTimeStamp = query.value(1).toString();
        entry->logWindowsUser = query.value(2).toString();
        entry->logMsg = query.value(3).toString();
        entries.push_back(std::move(entry));
    }
    return 0;
}

// One step to the first row is enough to answer, so the log is not read through. empty is written
// only when the select worked.
int DatabaseReader_2_0::isTransactionLogEmpty(bool& empty)
{
    VX_QUERY(query);
    if (!select(query, QStringLiteral("SELECT * FROM vireonix_transactionLog")))
        return -1;
    empty = !query.next();
    return 0;
}

// Counts in units of a hundred rows, the same step at which the read loops report. With 450 files,
// 1200 Freqtrend blocks, 300 AEEG blocks and 250 markers the sum is 4 + 12 + 3 + 2 = 21, and the
// method returns 42. Without a main plug-in session only the files count.
int DatabaseReader_2_0::countPatientProgressSteps(int patientID)
{
    int n = countFileAssociations(patientID);
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND pluginName = ?"),
                {patientID, vx::migration::pluginSessionName()}))
        return -1;
    if (query.next()) {
        const int s = query.value(0).toInt();
        n += countFreqtrendBlocks(s) + countAEEGBlocks(s) + countMarkers(s);
    }
    return 2 * n;
}

int DatabaseReader_2_0::readOtherSession(s_Vireonix_SessionsWorkedUp_2_0&, s_Vireonix_Result_2_0&,
                                         const MigrationProgress&)
{
    return 0; // layout 2.0 reads only the row of sessions of other plug-ins
}

// readSessionsWorkedUp takes its session objects from here and fills them through the 2.0 base
// type, so the choice of record type stays in one place.
std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> DatabaseReader_2_0::createSessionsWorkedUp()
{
    return std::make_unique<s_Vireonix_SessionsWorkedUp_2_0>();
}

// Serves two column lists. The fields that exist only in layout 2.2 are skipped here, not stored.
// A relative path is made absolute against the current working directory.
void DatabaseReader_2_0::fillFileAssociation(s_Vireonix_fileassociation_2_0& file, const QSqlQuery& query,
                                             bool layout22)
{
    // fileassocid, patientID, filepath, startTime, modality, samplingRate, numberOfSamples,
    // channelLabels, channelTypes, referenceLabels, isManuallyImported, importHostName,
    // [unavailableForHost], cacheState, calculationState, [calculationStateSleep], numberHTTPPackages
    file.fileassocid = query.value(0).toInt();
    file.patientID = query.value(1).toInt();
    file.filepath = QFileInfo(query.value(2).toString()).absoluteFilePath();
    file.startTime = query.value(3).toString();
    file.modality = query.value(4).toString();
    file.samplingRate = query.value(5).toString();
    file.numberOfSamples = query.value(6).toInt();
    file.channelLabels = query.value(7).toString();
    file.channelTypes = query.value(8).toString();
    file.referenceLabels = query.value(9).toString();
    file.isManuallyImported = query.value(10).toInt();
    file.importHostName = query.value(11).toString();
    // The first extra column sits before cacheState and the second before numberHTTPPackages,
    // hence one shift and then two. Layout 2.0 reads 12, 13 and 14; layout 2.2 reads 13, 14 and
    // 16. Any change to a select list has to be matched here.
    const int shift = layout22 ? 1 : 0;
    file.cacheState = query.value(12 + shift).toInt();
    file.calculationState = query.value(13 + shift).toInt();
    file.numberHTTPPackages = query.value(14 + 2 * shift).toInt();
}

// The column order is the contract with fillFileAssociation, and false selects its list without
// the two extra columns. Rows are appended to the patient's list.
int DatabaseReader_2_0::readFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT fileassocid, patientID, filepath, startTime, modality, samplingRate, "
                               "numberOfSamples, channelLabels, channelTypes, referenceLabels, isManuallyImported, "
                               "importHostName, cacheState, calculationState, numberHTTPPackages "
                               "FROM vireonix_fileassociations WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    int count = 0;
    while (query.next()) {
        auto file = std::make_unique<s_Vireonix_fileassociation_2_0>();
        fillFileAssociation(*file, query, false);
        patient.fileAssociations.push_back(std::move(file));
        reportHundreds(progress, "Read file associations ", ++count);
    }
    return 0;
}

// Stops at the first part that fails; the parts read before it stay in the session.
int DatabaseReader_2_0::readSessionResults(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                           MigrationProgress progress)
{
    if (readACNSMarkers(session, result) != 0 || readFreqtrendBlocks(session, result, progress) != 0
        || readAEEGBlocks(session, result, progress) != 0 || readTimeSeriesMetaData(session, result) != 0
        || readMarkers(session, result, progress) != 0)
        return -1;
    return 0;
}

// Gathers in a few session-wide queries what storeMarker later attaches marker by marker: type
// names, montage names and images. Each run starts from empty extras. A failure among the types,
// image infos, pictures or spectrograms is returned as -1.
int DatabaseReader_2_0::readMarkerExtras(int sessionWorkUpID, MarkerExtras& extras)
{
    extras = MarkerExtras();
    // Each marker's type name from one read of the types, not a text blob fetched per marker.
    VX_QUERY(types);
    if (!select(types, QStringLiteral("SELECT markertypeid, markerTypeName FROM vireonix_markerTypes")))
        return -1;
    while (types.next())
        extras.markerTypeNames[types.value(0).toInt()] = types.value(1).toString();
    // A failed montage read leaves the names empty and its error text; the markers are read on.
    VX_QUERY(montages);
    if (select(montages, QStringLiteral("SELECT montageID, montageName FROM vireonix_montages")))
        while (montages.next())
            extras.montageNames[montages.value(0).toInt()] = montages.value(1).toString();

    // A marker with several image infos keeps the last; each info its pictures and the marker's
    // first spectrogram.
    const QString sessionMarkers =
        QStringLiteral(" INNER JOIN vireonix_markers m ON m.markerid = i.markerID WHERE m.sessionWorkUpID = ?");
    VX_QUERY(infos);
    if (!select(infos,
                QStringLiteral("SELECT i.markerID, i.eegImageInfoID, i.filterNotch, i.filterHP, i.filterLP, i.montageName, "
                               "i.xEEGResolution, i.yEEGResolution FROM vireonix_EEGImageInfos i")
                    + sessionMarkers + QStringLiteral(" ORDER BY i.markerID, i.eegImageInfoID"),
                {sessionWorkUpID}))
        return -1;
    // Finds an image info by its own id, while extras.images is keyed by marker. The pointers do
    // not own anything; they stay valid because moving the unique_ptr into extras does not move
    // the object it holds.
    std::map<int, s_Vireonix_EEGImageInfo_2_0*> byInfo;
    while (infos.next()) {
        auto info = std::make_unique<s_Vireonix_EEGImageInfo_2_0>();
        info->markerID = infos.value(0).toInt();
        info->eegImageInfoID = infos.value(1).toInt();
        info->filterNotch = infos.value(2).toString();
        info->filterHP = infos.value(3).toString();
        info->filterLP = infos.value(4).toString();
        info->montageName = infos.value(5).toString();
        info->xEEGResolution = infos.value(6).toString();
        info->yEEGResolution = infos.value(7).toString();
        std::unique_ptr<s_Vireonix_EEGImageInfo_2_0>& held = extras.images[info->markerID];
        // The earlier info is about to be destroyed, so its entry must go first or it would
        // dangle. If marker 8 has infos 20 and 21, the sorting delivers 20 first, then 21 removes
        // and replaces it.
        if (held)
            byInfo.erase(held->eegImageInfoID);
        byInfo[info->eegImageInfoID] = info.get();
        held = std::move(info);
    }
    // Pictures and spectrograms are stored inside an image info, so without any info there is
    // nothing they could be attached to and both queries are saved.
    if (byInfo.empty())
        return 0;
    VX_QUERY(pictures);
    if (!select(pictures,
                QStringLiteral("SELECT p.eegImageInfoID, p.orderIdx, p.image FROM vireonix_EEGImages p "
                               "INNER JOIN vireonix_EEGImageInfos i ON i.eegImageInfoID = p.eegImageInfoID")
                    + sessionMarkers + QStringLiteral(" ORDER BY p.eegImageInfoID, p.imageID"),
                {sessionWorkUpID}))
        return -1;
    while (pictures.next()) {
        const auto info = byInfo.find(pictures.value(0).toInt());
        // Pictures of a replaced info still come out of the query and are skipped here; in the
        // example above those of info 20.
        if (info == byInfo.end())
            continue;
        auto image = std::make_unique<s_Vireonix_EEGImage_2_0>();
        image->orderIdx = pictures.value(1).toInt();
        image->image = pictures.value(2).toByteArray();
        info->second->eegImages.push_back(std::move(image));
    }
    VX_QUERY(spectrograms);
    if (!select(spectrograms,
                QStringLiteral("SELECT i.markerID, i.image FROM vireonix_spectrogramImages i") + sessionMarkers
                    + QStringLiteral(" ORDER BY i.markerID, i.spectrogramImageID"),
                {sessionWorkUpID}))
        return -1;
    int previous = -1;
    // The flag is needed beside previous, because the starting value -1 would otherwise make a
    // first marker with id -1 look like a repetition.
    bool first = true;
    while (spectrograms.next()) {
        const int marker = spectrograms.value(0).toInt();
        // Rows are sorted by marker and then by image id, so the first row of each marker has its
        // lowest id. The following rows of that marker are passed over before their image data is
        // fetched from the query.
        if (!first && marker == previous)
            continue;
        first = false;
        previous = marker;
        const auto info = extras.images.find(marker);
        // A spectrogram of a marker without an image info has no place to go and is dropped.
        if (info != extras.images.end())
            info->second->spectrogramImage = spectrograms.value(1).toByteArray();
    }
    return 0;
}

// Fills the patient's own columns for the given patientID. A missing row is a failure here,
// whereas missing implant, physician or report rows are accepted by the methods that follow.
int DatabaseReader_2_0::readPatient(s_Vireonix_Patient_2_0& patient)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT GUID, treatingPhysicianID, patientLabel, firstName, lastName, birthDate, sex, "
                               "recordingStartDate, connectionState, patientErrorState, comment, updateTimeStamp, "
                               "isFinished FROM vireonix_patients WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    if (!query.next())
        return -1;
    patient.GUID = query.value(0).toString();
    patient.treatingPhysician->treatingPhysicianID = query.value(1).toInt();
    patient.patientLabel = query.value(2).toString();
    patient.firstName = query.value(3).toString();
    patient.lastName = query.value(4).toString();
    patient.birthDate = query.value(5).toString();
    patient.sex = query.value(6).toInt();
    patient.recordingStartDate = query.value(7).toString();
    patient.connectionState = query.value(8).toInt();
    patient.patientErrorState = query.value(9).toInt();
    patient.comment = query.value(10).toString();
    patient.updateTimeStamp = query.value(11).toString();
    patient.isFinished = query.value(12).toInt();
    return 0;
}

// Takes one row only; without a row the implant keeps its initial values and the result is still
// 0.
int DatabaseReader_2_0::readImplants(s_Vireonix_Patient_2_0& patient)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT implantIDHalden, startTimeOfFileLastReceived, usedUntilDateTime, implantLocation, "
                               "implantOrientation FROM vireonix_implants WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    if (query.next()) {
        patient.implant->implantIDHalden = query.value(0).toString();
        patient.implant->startTimeOfFileLastReceived = query.value(1).toString();
        patient.implant->usedUntilDateTime = query.value(2).toString();
        patient.implant->implantLocation = query.value(3).toInt();
        patient.implant->implantOrientation = query.value(4).toInt();
    }
    return 0;
}

// Depends on the treatingPhysicianID that readPatient has stored. An id without a row leaves the
// name as it was and is not an error.
int DatabaseReader_2_0::readTreatingPhysicianName(s_Vireonix_Patient_2_0& patient)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT treatingPhysicianName FROM vireonix_treatingPhysicians WHERE treatingPhysicianID = ?"),
                {patient.treatingPhysician->treatingPhysicianID}))
        return -1;
    if (query.next())
        patient.treatingPhysician->treatingPhysicianName = query.value(0).toString();
    return 0;
}

// At most one report is read per patient. Its patientID is set only when a row exists, so a report
// without a row stays as it was created.
int DatabaseReader_2_0::readReports(s_Vireonix_Patient_2_0& patient)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT referencePeriodBegin, referencePeriodEnd, currentPeriodBegin, currentPeriodEnd, "
                               "reportedBy, indicationForTesting, summaryOfFinding, diagnosticSignificance, "
                               "clinicalComments FROM vireonix_Reports WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    if (query.next()) {
        s_Vireonix_Report_2_0& report = *patient.report;
        report.patientID = patient.patientID;
        report.referencePeriodBegin = query.value(0).toString();
        report.referencePeriodEnd = query.value(1).toString();
        report.currentPeriodBegin = query.value(2).toString();
        report.currentPeriodEnd = query.value(3).toString();
        report.reportedBy = query.value(4).toString();
        report.indicationForTesting = query.value(5).toString();
        report.summaryOfFinding = query.value(6).toString();
        report.diagnosticSignificance = query.value(7).toString();
        report.clinicalComments = query.value(8).toString();
    }
    return 0;
}

// Appends one record per row, and no rows is a normal outcome. The path is kept exactly as stored,
// unlike in fillFileAssociation, where it is made absolute.
int DatabaseReader_2_0::readSystemReportFiles(s_Vireonix_Patient_2_0& patient)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT patientID, filepath, downloadTime, cacheState, numberHTTPPackages "
                               "FROM vireonix_systemreportfiles WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    while (query.next()) {
        auto file = std::make_unique<s_Vireonix_systemreportfile_2_0>();
        file->patientID = query.value(0).toInt();
        file->filepath = query.value(1).toString();
        file->downloadTime = query.value(2).toString();
        file->cacheState = query.value(3).toInt();
        file->numberHTTPPackages = query.value(4).toInt();
        patient.systemReportFiles.push_back(std::move(file));
    }
    return 0;
}

// Markers are keyed by textmarkerID within the session, so a repeated id replaces the earlier
// marker. The key is taken before the record is moved into the map.
int DatabaseReader_2_0::readACNSMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    if (!held)
        held = &session;
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID, textmarkerID, beginTime, endTime, ACNSMT2 FROM vireonix_ACNSMarkers "
                               "WHERE sessionWorkUpID = ?"),
                {session.sessionWorkUpID}))
        return -1;
    while (query.next()) {
        auto marker = std::make_unique<s_Vireonix_ACNSMarker_2_0>();
        marker->sessionWorkUpID = query.value(0).toInt();
        marker->textmarkerID = query.value(1).toInt();
        marker->beginTime = query.value(2).toDouble();
        marker->endTime = query.value(3).toDouble();
        marker->ACNSMT2 = query.value(4).toInt();
        const int key = marker->textmarkerID;
        held->acnsMarkers[key] = std::move(marker);
    }
    return 0;
}

// Common loop for the two block tables, which share the same three columns. The table name is
// joined into the text, since a name cannot be bound, and comes from literals in this class.
// Sorting by timeIdx puts the blocks into the vector in time index order.
int DatabaseReader_2_0::readBlocks(const char* table, int sessionWorkUpID,
                                   std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>>& blocks,
                                   const MigrationProgress& progress, const char* progressText)
{
    VX_QUERY(query);
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID, timeIdx, result FROM ") + QLatin1String(table)
                    + QStringLiteral(" WHERE sessionWorkUpID = ? ORDER BY timeIdx"),
                {sessionWorkUpID}))
        return -1;
    int count = 0;
    while (query.next()) {
        auto block = std::make_unique<s_Vireonix_resultBlock_2_0>();
        block->sessionWorkUpID = query.value(0).toInt();
        block->timeIdx = query.value(1).toInt();
        block->result = query.value(2).toByteArray();
        blocks.push_back(std::move(block));
        reportHundreds(progress, progressText, ++count);
    }
    return 0;
}

int DatabaseReader_2_0::readFreqtrendBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                            MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    // The target vector belongs to the held session if there is one and otherwise to the session
    // passed in, while the query uses the id of the passed session in both cases.
    return readBlocks("vireonix_Freqtrend", session.sessionWorkUpID, (held ? held : &session)->freqtrendBlocks,
                      progress, "Read Freqtrend blocks ");
}

int DatabaseReader_2_0::readAEEGBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                       MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    return readBlocks("vireonix_aEEGResults", session.sessionWorkUpID, (held ? held : &session)->aeegBlocks,
                      progress, "Read AEEG blocks ");
}

int DatabaseReader_2_0::readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    if (!held)
        held = &session;
    VX_QUERY(query);
    // SELECT * makes the indexes below depend on the order of the table's columns, so a column
    // added before the last one read would shift the values. Index 0, the entry id, is not taken
    // over.
    if (!select(query, QStringLiteral("SELECT * FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ?"),
                {session.sessionWorkUpID}))
        return -1;
    while (query.next()) {
        // entryID, sessionWorkUpID, lastRecordIndex, startTime, channelLabels, samplingRate,
        // scaling, offset, samplesPerRecord, storageDataType, rowMajor, timeIsHorizontal, appSpecificInfo
        auto meta = std::make_unique<s_Vireonix_timeSeriesMetaData_2_0>();
        meta->sessionWorkUpID = query.value(1).toInt();
        meta->lastRecordIndex = query.value(2).toInt();
        meta->startTime = query.value(3).toString();
        meta->channelLabels = query.value(4).toString();
        meta->samplingRate = query.value(5).toDouble();
        meta->scaling = query.value(6).toDouble();
        meta->timeSeriesOffset = query.value(7).toDouble();
        meta->samplesPerRecord = query.value(8).toInt();
        meta->storageDataType = query.value(9).toString();
        meta->rowMajor = query.value(10).toInt();
        meta->timeIsHorizontal = query.value(11).toInt();
        meta->appSpecificInfo = query.value(12).toString();
        held->timeSeriesMetaData.push_back(std::move(meta));
    }
    return 0;
}

namespace {

// The common marker columns that are text blobs, by their index in markerSelect's list.
constexpr int kCommonTextColumns[] = {6, 9};
// Has to equal the number of entries in kCommonTextColumns, because textColumn uses it as the
// border between the common and the extra texts.
constexpr int kCommonTexts = 2;
// Texts up to this many characters come inline (a Firebird blob is otherwise fetched by calls of
// its own, per row and column); longer ones, and every text on other back ends, as they are.
constexpr int kInlineTextLength = 1024;

// The index in markerSelect's list of its text number `text` (the common texts, then the extra ones).
int textColumn(int text)
{
    return text < kCommonTexts ? kCommonTextColumns[text] : DatabaseReader_2_0::kCommonMarkerColumns + text - kCommonTexts;
}

} // namespace

// The order of this list is the contract with fillMarker, and the two text columns must stay at
// the places named in kCommonTextColumns. Extra texts follow directly after the common columns, so
// kCommonMarkerColumns has to match the 15 entries listed here.
QString DatabaseReader_2_0::markerSelect(const QStringList& extraTexts) const
{
    QStringList columns = QStringLiteral("m.markertypeid, mt.markertypeid, m.montageid, m.sessionWorkUpID, m.beginTime, m.endTime, "
                                         "m.comment, m.visible, m.deleted, m.channelInfo, m.creationTimeStamp, m.markerid, "
                                         "m.isFromFile, m.rating, m.selectionTimeDuration")
                              .split(QStringLiteral(", "));
    columns << extraTexts;
    if (connection && connection->isFirebird) {
        for (int text = 0; text < kCommonTexts + extraTexts.size(); ++text) {
            QString& column = columns[textColumn(text)];
            columns << QStringLiteral("CASE WHEN CHAR_LENGTH(%1) > %2 THEN %1 END").arg(column).arg(kInlineTextLength);
            column = QStringLiteral("CASE WHEN CHAR_LENGTH(%1) <= %2 THEN CAST(%1 AS VARCHAR(%2)) END").arg(column).arg(kInlineTextLength);
        }
    }
    // The inner join leaves out markers whose type has no row in the type table. The one
    // placeholder is the session id.
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
           + QStringLiteral(" FROM vireonix_markers m INNER JOIN vireonix_markerTypes mt ON m.markertypeid = mt.markertypeid "
                            "WHERE m.sessionWorkUpID = ?");
}

// extraTexts must be the number of extra texts given to markerSelect for this query, because it
// sets where the later columns begin. A value that is null everywhere comes back as an empty
// string.
QString DatabaseReader_2_0::markerText(const QSqlQuery& query, int text, int extraTexts) const
{
    const QVariant inlined = query.value(textColumn(text));
    if (!(connection && connection->isFirebird) || !inlined.isNull())
        return inlined.toString();
    // Null inline: a long text in its whole form's column (after the selected ones), or none.
    return query.value(kCommonMarkerColumns + extraTexts + text).toString();
}

// Index 1 repeats the type id from the joined table and is skipped. extraTexts is needed only to
// locate the two texts; the extra texts themselves are not read here.
void DatabaseReader_2_0::fillMarker(s_Vireonix_markers_2_0& marker, const QSqlQuery& query, int extraTexts) const
{
    // m.markertypeid, mt.markertypeid, m.montageid, m.sessionWorkUpID, m.beginTime, m.endTime,
    // m.comment, m.visible, m.deleted, m.channelInfo, m.creationTimeStamp, m.markerid,
    // m.isFromFile, m.rating, m.selectionTimeDuration (the type's name comes from storeMarker)
    marker.markertypeid = query.value(0).toInt();
    marker.montageid = query.value(2).toInt();
    marker.sessionWorkUpID = query.value(3).toInt();
    marker.beginTime = query.value(4).toString();
    marker.endTime = query.value(5).toString();
    marker.comment = markerText(query, 0, extraTexts);
    marker.visible = query.value(7).toInt();
    marker.deleted = query.value(8).toInt();
    marker.channelInfo = markerText(query, 1, extraTexts);
    marker.creationTimeStamp = query.value(10).toString();
    marker.markerid = query.value(11).toInt();
    marker.isFromFile = query.value(12).toInt();
    marker.rating = query.value(13).toInt();
    marker.selectionTimeDuration = query.value(14).toDouble();
}

// Completes a marker with names and images and passes it to its session. It takes ownership of the
// marker and moves the images out of extras, so extras can serve each marker id once.
void DatabaseReader_2_0::storeMarker(std::unique_ptr<s_Vireonix_markers_2_0> marker,
                                     s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     MarkerExtras& extras)
{
    const auto type = extras.markerTypeNames.find(marker->markertypeid);
    marker->markerTypeName = type == extras.markerTypeNames.end() ? QString() : type->second;
    const auto name = extras.montageNames.find(marker->montageid);
    // A montageid of -1 gives an empty name without regard to the table, and so does an id with no
    // known name.
    marker->montageName = marker->montageid == -1 || name == extras.montageNames.end() ? QString() : name->second;
    const auto images = extras.images.find(marker->markerid);
    if (images != extras.images.end())
        marker->images = std::move(images->second);
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    if (!held)
        held = &session;
    // The id is copied first because the marker is moved in the next statement. A marker with an
    // id already present replaces the earlier one.
    const int key = marker->markerid;
    held->markers[key] = std::move(marker);
}

// Runs the marker select, loads the extras once for the whole session, and only then steps through
// the rows, so there is no extra query for each marker.
int DatabaseReader_2_0::readMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                    MigrationProgress progress)
{
    VX_QUERY(query);
    if (!select(query, markerSelect({}), {session.sessionWorkUpID}))
        return -1;
    MarkerExtras extras;
    if (readMarkerExtras(session.sessionWorkUpID, extras) != 0)
        return -1;
    int count = 0;
    while (query.next()) {
        auto marker = std::make_unique<s_Vireonix_markers_2_0>();
        // The 0 matches the empty list given to markerSelect above; the two have to change
        // together.
        fillMarker(*marker, query, 0);
        storeMarker(std::move(marker), session, result, extras);
        reportHundreds(progress, "Read markers ", ++count);
    }
    return 0;
}

// Returns full hundreds, not rows: the integer division turns 99 rows into 0 and 250 into 2. The
// statement needs a single placeholder for value and the count in its first column.
int DatabaseReader_2_0::executeCountQuery(QString statement, QVariant value)
{
    VX_QUERY(query);
    if (!select(query, statement, {value}))
        return -1;
    return query.next() ? query.value(0).toInt() / 100 : 0;
}

// Builds the statement from names that are literals in the four counters below and binds only the
// id, so they differ just in table and column.
int DatabaseReader_2_0::countRowsOf(const char* table, const char* column, int id)
{
    return executeCountQuery(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ")
                                 + QLatin1String(column) + QStringLiteral(" = ?"),
                             id);
}

int DatabaseReader_2_0::countFileAssociations(int patientID)
{
    return countRowsOf("vireonix_fileassociations", "patientID", patientID);
}

int DatabaseReader_2_0::countFreqtrendBlocks(int sessionWorkUpID)
{
    return countRowsOf("vireonix_Freqtrend", "sessionWorkUpID", sessionWorkUpID);
}

int DatabaseReader_2_0::countAEEGBlocks(int sessionWorkUpID)
{
    return countRowsOf("vireonix_aEEGResults", "sessionWorkUpID", sessionWorkUpID);
}

int DatabaseReader_2_0::countMarkers(int sessionWorkUpID)
{
    return countRowsOf("vireonix_markers", "sessionWorkUpID", sessionWorkUpID);
}
