#include <migrationcore/DatabaseWriter_2_0.h>

#include <databaseconnector/DatabaseConn.h>
#include <markerstore/MarkerStore.h>

#include "MigrationSupport.h"

#include <QSqlQuery>

using vx::migration::sameName;

namespace {

const QString& kCorvane = vx::migration::viewerSessionName();
const QString& kPlugin = vx::migration::pluginSessionName();

void reportPosition(const MigrationProgress& progress, const char* text, int position)
{
    vx::migration::reportEveryHundred(progress, text, position);
}

// The markers of session S.
const QString kSessionMarkers = QStringLiteral("SELECT markerid FROM vireonix_markers WHERE sessionWorkUpId = ?");

} // namespace

DatabaseWriter_2_0::DatabaseWriter_2_0(DatabaseConn* connection)
    : connection(connection)
{
}

DatabaseWriter_2_0::~DatabaseWriter_2_0() = default;

bool DatabaseWriter_2_0::insert(const QString& table, const QStringList& fields, const QList<QVariant>& values,
                                const QString& keyColumn, int* key)
{
    QString driverText;
    int newKey = -1;
    bool ok = false;
    if (connection)
        ok = connection->executeInsertQuery(table, key != nullptr, keyColumn, fields, values, newKey, driverText);
    else
        driverText = QStringLiteral("Database invalid.");
    if (ok) {
        if (key)
            *key = newKey;
        ++insertedRows[table];
        return true;
    }
    errorText = vx::migration::failureText("Insert query failed.", driverText);
    return false;
}

bool DatabaseWriter_2_0::written(const QString& table, int count, const QList<int>* keys, const char* failure,
                                 const std::function<bool(QString&)>& write)
{
    QString driverText;
    bool ok = false;
    if (connection)
        ok = write(driverText);
    else
        driverText = QStringLiteral("Database invalid.");
    if (ok && keys && keys->size() != count) {
        ok = false;
        driverText = QStringLiteral("The keys of the inserted rows are not known.");
    }
    if (ok) {
        if (!table.isEmpty())
            insertedRows[table] += count;
        return true;
    }
    errorText = vx::migration::failureText(failure, driverText);
    return false;
}

bool DatabaseWriter_2_0::insertRows(const QString& table, const QStringList& fields, const QList<QList<QVariant>>& rows,
                                    const QString& keyColumn, QList<int>* keys)
{
    return written(table, rows.size(), keys, "Insert query failed.", [&](QString& driverText) {
        return connection->executeInsertRows(table, fields, rows, keyColumn, keys, driverText);
    });
}

bool DatabaseWriter_2_0::select(QSqlQuery& query, const QString& statement, const QList<QVariant>& values)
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

bool DatabaseWriter_2_0::deleteRows(const QString& table, const QString& condition, const QList<QVariant>& values)
{
    return written(QString(), 0, nullptr, "Delete query failed.", [&](QString& driverText) {
        QSqlQuery query(connection->database);
        const QString statement = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + condition;
        return connection->executePreparedDeleteQuery(statement, values, query, driverText);
    });
}

bool DatabaseWriter_2_0::deleteMarkers(int sessionWorkUpID)
{
    return written(QString(), 0, nullptr, "Delete query failed.", [&](QString& driverText) {
        return MarkerStore(*connection).removeSession(sessionWorkUpID, driverText);
    });
}

s_Vireonix_SessionsWorkedUp_2_0& DatabaseWriter_2_0::heldSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                                 s_Vireonix_Result_2_0& result)
{
    const auto it = result.sessions.find(session.pluginName);
    return it == result.sessions.end() || !it->second ? session : *it->second;
}

QString DatabaseWriter_2_0::quotedOffsetColumn() const
{
    if (connection && connection->isFirebird)
        return QStringLiteral("\"OFFSET\"");
    if (connection && connection->isSqlServer)
        return QStringLiteral("[offset]");
    return QStringLiteral("`offset`");
}

// ---- the patient's own rows ----

int DatabaseWriter_2_0::writePatientData(s_Vireonix_Patient_2_0& patient, s_PatientMigrationPlan& plan,
                                         MigrationProgress progress)
{
    int physicianID = -1;
    const QString physicianName = patient.treatingPhysician->treatingPhysicianName;
    if (!findTreatingPhysicianID(physicianName, physicianID))
        return -1;
    if (physicianID == -1 && !writeTreatingPhysician(physicianName, physicianID))
        return -1;
    patient.treatingPhysician->treatingPhysicianID = physicianID;
    if (writePatient(&patient) != 0)
        return -1;
    if (!writeImplants(patient.patientID, *patient.implant))
        return -1;
    if (!updatePatientImplant(patient.patientID, patient.implant->implantID))
        return -1;
    if (writeFileAssociations(patient, progress) != 0 || writeReports(patient) != 0
        || writeSystemReportFiles(patient) != 0)
        return -1;
    const QString idText = QString::number(patient.patientID);
    for (auto& entry : patient.result->sessions) {
        if (!entry.second)
            continue;
        entry.second->patientID = patient.patientID;
        entry.second->patientIDString = idText;
    }
    patient.result->patientIDString = idText;
    s_PatientIdMaps emptyMaps;
    if (writeSessions(*patient.result, plan.idMaps ? *plan.idMaps : emptyMaps, progress) != 0)
        return -1;
    return 0;
}

bool DatabaseWriter_2_0::findTreatingPhysicianID(QString name, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query,
                QStringLiteral("SELECT treatingPhysicianID FROM vireonix_treatingPhysicians WHERE treatingPhysicianName = ?"),
                {name}))
        return false;
    if (query.next())
        treatingPhysicianID = query.value(0).toInt();
    return true;
}

bool DatabaseWriter_2_0::writeTreatingPhysician(QString name, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    int key = -1;
    if (!insert(QStringLiteral("vireonix_treatingPhysicians"), {QStringLiteral("treatingPhysicianName")}, {name},
                QStringLiteral("treatingPhysicianID"), &key))
        return false;
    treatingPhysicianID = key;
    return true;
}

int DatabaseWriter_2_0::writePatient(s_Vireonix_Patient_2_0* patient)
{
    if (!patient) {
        errorText = QStringLiteral("Can't write the patient because the patient structure is not version 2.0 or higher.");
        return -1;
    }
    int key = -1;
    if (!insert(QStringLiteral("vireonix_patients"),
                {QStringLiteral("GUID"), QStringLiteral("treatingPhysicianID"), QStringLiteral("patientLabel"),
                 QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("birthDate"),
                 QStringLiteral("sex"), QStringLiteral("recordingStartDate"), QStringLiteral("connectionState"),
                 QStringLiteral("patientErrorState"), QStringLiteral("comment"), QStringLiteral("updateTimeStamp"),
                 QStringLiteral("isFinished")},
                {patient->GUID, patient->treatingPhysician->treatingPhysicianID, patient->patientLabel,
                 patient->firstName, patient->lastName, patient->birthDate, patient->sex, patient->recordingStartDate,
                 patient->connectionState, patient->patientErrorState, patient->comment, patient->updateTimeStamp,
                 patient->isFinished},
                QStringLiteral("patientID"), &key))
        return -1;
    patient->patientID = key;
    return 0;
}

bool DatabaseWriter_2_0::writeImplants(int patientID, s_Vireonix_implant_2_0& implant)
{
    // The two times are written too: the reader takes them, and a migration must not lose them.
    int key = -1;
    if (!insert(QStringLiteral("vireonix_implants"),
                {QStringLiteral("patientID"), QStringLiteral("implantLocation"), QStringLiteral("ImplantOrientation"),
                 QStringLiteral("implantIDHalden"), QStringLiteral("startTimeOfFileLastReceived"),
                 QStringLiteral("usedUntilDateTime")},
                {patientID, implant.implantLocation, implant.implantOrientation, implant.implantIDHalden,
                 implant.startTimeOfFileLastReceived, implant.usedUntilDateTime},
                QStringLiteral("implantID"), &key))
        return false;
    implant.implantID = key;
    return true;
}

bool DatabaseWriter_2_0::updatePatientImplant(int patientID, int implantID)
{
    QString driverText = QStringLiteral("Database invalid.");
    if (connection
        && connection->executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_patients"), {QStringLiteral("implantID")},
                                                       {implantID}, QStringLiteral("WHERE patientID = ?"), {patientID},
                                                       driverText))
        return true;
    errorText = vx::migration::failureText("Insert query failed.", driverText);
    return false;
}

int DatabaseWriter_2_0::writeFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress)
{
    int i = 0;
    for (auto& file : patient.fileAssociations) {
        if (!file) {
            errorText = QStringLiteral(
                "Can't write the file association because a file association structure is not version 2.0 or higher.");
            return -1;
        }
        file->patientID = patient.patientID;
        if (!insert(QStringLiteral("vireonix_fileassociations"),
                    {QStringLiteral("patientID"), QStringLiteral("filepath"), QStringLiteral("startTime"),
                     QStringLiteral("modality"), QStringLiteral("samplingRate"), QStringLiteral("numberOfSamples"),
                     QStringLiteral("channelLabels"), QStringLiteral("channelTypes"), QStringLiteral("referenceLabels"),
                     QStringLiteral("isManuallyImported"), QStringLiteral("importHostName"),
                     QStringLiteral("cacheState"), QStringLiteral("calculationState"),
                     QStringLiteral("numberHTTPPackages")},
                    {file->patientID, file->filepath, file->startTime, file->modality, file->samplingRate,
                     file->numberOfSamples, file->channelLabels, file->channelTypes, file->referenceLabels,
                     file->isManuallyImported, file->importHostName, file->cacheState, file->calculationState,
                     file->numberHTTPPackages}))
            return -1;
        reportPosition(progress, "Written file associations ", i);
        ++i;
    }
    return 0;
}

int DatabaseWriter_2_0::writeReports(s_Vireonix_Patient_2_0& patient)
{
    s_Vireonix_Report_2_0& report = *patient.report;
    if (report.patientID == -1)
        return 0;
    report.patientID = patient.patientID;
    if (!insert(QStringLiteral("vireonix_Reports"),
                {QStringLiteral("patientID"), QStringLiteral("referencePeriodBegin"), QStringLiteral("referencePeriodEnd"),
                 QStringLiteral("currentPeriodBegin"), QStringLiteral("currentPeriodEnd"), QStringLiteral("reportedBy"),
                 QStringLiteral("indicationForTesting"), QStringLiteral("summaryOfFinding"),
                 QStringLiteral("diagnosticSignificance"), QStringLiteral("clinicalComments")},
                {report.patientID, report.referencePeriodBegin, report.referencePeriodEnd, report.currentPeriodBegin,
                 report.currentPeriodEnd, report.reportedBy, report.indicationForTesting, report.summaryOfFinding,
                 report.diagnosticSignificance, report.clinicalComments}))
        return -1;
    return 0;
}

int DatabaseWriter_2_0::writeSystemReportFiles(s_Vireonix_Patient_2_0& patient)
{
    for (auto& file : patient.systemReportFiles) {
        if (!file)
            continue;
        file->patientID = patient.patientID;
        if (!insert(QStringLiteral("vireonix_systemreportfiles"),
                    {QStringLiteral("patientID"), QStringLiteral("filepath"), QStringLiteral("downloadTime"),
                     QStringLiteral("cacheState"), QStringLiteral("numberHTTPPackages")},
                    {file->patientID, file->filepath, file->downloadTime, file->cacheState, file->numberHTTPPackages}))
            return -1;
    }
    return 0;
}

// ---- sessions and results ----

int DatabaseWriter_2_0::writeSessions(s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps,
                                      MigrationProgress progress)
{
    for (auto& entry : result.sessions) {
        if (!entry.second)
            continue;
        s_Vireonix_SessionsWorkedUp_2_0& session = *entry.second;
        int written = 0;
        if (sameName(session.pluginName, kCorvane))
            written = writeCorvaneVireonixSession(session, result, idMaps);
        else if (sameName(session.pluginName, kPlugin))
            written = writeVireonixPluginSession(session, result, idMaps, progress);
        if (written != 0)
            return -1;
    }
    return 0;
}

int DatabaseWriter_2_0::writeCorvaneVireonixSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                    s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps)
{
    if (writeSessionsWorkedUp(session, result) != 0 || writeMarkers(session, result, idMaps, MigrationProgress()) != 0)
        return -1;
    return 0;
}

int DatabaseWriter_2_0::writeVireonixPluginSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                   s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps,
                                                   MigrationProgress progress)
{
    if (writeSessionsWorkedUp(session, result) != 0 || writeMarkers(session, result, idMaps, progress) != 0
        || writeFreqtrendBlocks(session, result, progress) != 0 || writeAEEGBlocks(session, result, progress) != 0
        || writeTimeSeriesMetaData(session, result) != 0)
        return -1;
    return 0;
}

int DatabaseWriter_2_0::writeSessionsWorkedUp(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    const s_Vireonix_SessionsWorkedUp_2_0& held = heldSession(session, result);
    int key = -1;
    if (!insert(QStringLiteral("vireonix_SessionsWorkedUp"),
                {QStringLiteral("patientID"), QStringLiteral("patientIDString"), QStringLiteral("pluginName"),
                 QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("isCalculating"),
                 QStringLiteral("stillAliveTimeStamp"), QStringLiteral("lastResultTimeStamp"),
                 QStringLiteral("referenceElectrode"), QStringLiteral("pluginInfoVersionID"),
                 QStringLiteral("parameterBlocks")},
                {session.patientID, session.patientIDString, held.pluginName, held.processedBegin, held.processedEnd,
                 held.isCalculating, held.stillAliveTimeStamp, held.lastResultTimeStamp, held.referenceElectrode,
                 held.pluginInfoVersionID, held.parameterBlocks},
                QStringLiteral("sessionWorkUpID"), &key))
        return -1;
    session.sessionWorkUpID = key;
    return 0;
}

QList<QVariant> DatabaseWriter_2_0::markerValues(const s_Vireonix_markers_2_0& marker, int sessionWorkUpID,
                                                 const s_PatientIdMaps& idMaps) const
{
    const auto type = idMaps.markerTypeIdMap.find(marker.markertypeid);
    const auto montage = idMaps.montageIdMap.find(marker.montageid);
    return {type == idMaps.markerTypeIdMap.end() ? 0 : type->second,
            marker.beginTime,
            marker.endTime,
            sessionWorkUpID,
            marker.visible,
            marker.deleted,
            montage == idMaps.montageIdMap.end() ? 0 : montage->second,
            marker.creationTimeStamp,
            marker.comment,
            marker.channelInfo,
            marker.isFromFile,
            marker.rating,
            marker.selectionTimeDuration};
}

int DatabaseWriter_2_0::writeMarkerRows(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                        s_PatientIdMaps& idMaps, const MigrationProgress& progress, bool laterLayout)
{
    s_Vireonix_SessionsWorkedUp_2_0& held = heldSession(session, result);
    QStringList fields{QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                       QStringLiteral("sessionWorkUpID"), QStringLiteral("visible"), QStringLiteral("deleted"),
                       QStringLiteral("montageid"), QStringLiteral("creationtimeStamp"), QStringLiteral("comment"),
                       QStringLiteral("channelInfo"), QStringLiteral("isFromFile"), QStringLiteral("rating"),
                       QStringLiteral("selectionTimeDuration")};
    if (laterLayout)
        fields << QStringLiteral("sleepStageAlgorithm") << QStringLiteral("sleepStageUser");
    // The marker rows in one go, then the images and ACNS rows with the markers' new keys (the
    // keys come in the markers' order, as one insert per marker gave them).
    std::vector<s_Vireonix_markers_2_0*> markers;
    QList<QList<QVariant>> rows;
    for (auto& entry : held.markers) {
        s_Vireonix_markers_2_0* marker = entry.second.get();
        if (!marker) {
            errorText = QStringLiteral("Can't write the marker because a marker structure is not version 2.0 or higher.");
            return -1;
        }
        QList<QVariant> values = markerValues(*marker, session.sessionWorkUpID, idMaps);
        if (laterLayout) {
            const auto* latest = dynamic_cast<const s_Vireonix_markers_2_2*>(marker);
            values << (latest ? latest->sleepStageAlgorithm : QString(""))
                   << (latest ? latest->sleepStageUser : QString(""));
        }
        rows.append(values);
        markers.push_back(marker);
    }
    QList<int> keys;
    if (!rows.isEmpty()
        && !written(QString::fromLatin1(MarkerStore::Table), rows.size(), &keys, "Insert query failed.",
                    [&](QString& driverText) { return MarkerStore(*connection).copyRows(fields, rows, &keys, driverText); }))
        return -1;
    QList<QList<QVariant>> acnsRows;
    for (size_t i = 0; i < markers.size(); ++i) {
        s_Vireonix_markers_2_0* marker = markers[i];
        const int markerKey = keys[int(i)];
        if (marker->images && marker->images->markerID != -1) {
            marker->images->markerID = markerKey;
            if (writeImages(*marker->images) != 0)
                return -1;
        }
        const auto acns = held.acnsMarkers.find(marker->markerid);
        if (acns != held.acnsMarkers.end() && acns->second) {
            s_Vireonix_ACNSMarker_2_0& acnsMarker = *acns->second;
            acnsMarker.textmarkerID = markerKey;
            acnsRows.append({session.sessionWorkUpID, markerKey, acnsMarker.beginTime, acnsMarker.endTime,
                             QString::number(acnsMarker.ACNSMT2)});
        }
        vx::migration::reportEveryHundred(progress, "Written markers ", int(i) + 1);
    }
    if (!acnsRows.isEmpty()
        && !insertRows(QStringLiteral("vireonix_ACNSMarkers"),
                       {QStringLiteral("sessionWorkUpID"), QStringLiteral("textmarkerID"), QStringLiteral("beginTime"),
                        QStringLiteral("endTime"), QStringLiteral("ACNSMT2")},
                       acnsRows))
        return -1;
    return 0;
}

int DatabaseWriter_2_0::writeMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     s_PatientIdMaps& idMaps, MigrationProgress progress)
{
    return writeMarkerRows(session, result, idMaps, progress, false);
}

int DatabaseWriter_2_0::writeImages(s_Vireonix_EEGImageInfo_2_0& images)
{
    int key = -1;
    if (!insert(QStringLiteral("vireonix_EEGImageInfos"),
                {QStringLiteral("markerID"), QStringLiteral("filterNotch"), QStringLiteral("filterHP"),
                 QStringLiteral("filterLP"), QStringLiteral("montageName"), QStringLiteral("xEEGResolution"),
                 QStringLiteral("yEEGResolution")},
                {images.markerID, images.filterNotch, images.filterHP, images.filterLP, images.montageName,
                 images.xEEGResolution, images.yEEGResolution},
                QStringLiteral("eegImageInfoID"), &key))
        return -1;
    images.eegImageInfoID = key;
    for (auto& image : images.eegImages) {
        if (!image)
            continue;
        image->eegImageInfoID = key;
        if (!insert(QStringLiteral("vireonix_EEGImages"),
                    {QStringLiteral("eegImageInfoID"), QStringLiteral("orderIdx"), QStringLiteral("image")},
                    {image->eegImageInfoID, image->orderIdx, image->image}))
            return -1;
    }
    if (!insert(QStringLiteral("vireonix_spectrogramImages"), {QStringLiteral("markerID"), QStringLiteral("image")},
                {images.markerID, images.spectrogramImage}))
        return -1;
    return 0;
}

int DatabaseWriter_2_0::writeBlocks(const char* table, int sessionWorkUpID,
                                    const std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>>& blocks,
                                    const MigrationProgress& progress, const char* progressText)
{
    int i = 0;
    for (const auto& block : blocks) {
        if (!block)
            continue;
        if (!insert(QLatin1String(table),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"), QStringLiteral("result")},
                    {sessionWorkUpID, block->timeIdx, block->result}))
            return -1;
        reportPosition(progress, progressText, i);
        ++i;
    }
    return 0;
}

int DatabaseWriter_2_0::writeFreqtrendBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                             MigrationProgress progress)
{
    return writeBlocks("vireonix_Freqtrend", session.sessionWorkUpID, heldSession(session, result).freqtrendBlocks,
                       progress, "Written Freqtrend blocks ");
}

int DatabaseWriter_2_0::writeAEEGBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                        MigrationProgress progress)
{
    return writeBlocks("vireonix_aEEGResults", session.sessionWorkUpID, heldSession(session, result).aeegBlocks,
                       progress, "Written AEEG blocks ");
}

int DatabaseWriter_2_0::writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                s_Vireonix_Result_2_0& result)
{
    for (const auto& meta : heldSession(session, result).timeSeriesMetaData) {
        if (!meta)
            continue;
        if (!insert(QStringLiteral("vireonix_timeSeriesMetaData"),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("lastRecordIndex"), QStringLiteral("startTime"),
                     QStringLiteral("channelLabels"), QStringLiteral("samplingRate"), QStringLiteral("scaling"),
                     quotedOffsetColumn(), QStringLiteral("samplesPerRecord"), QStringLiteral("storageDataType"),
                     QStringLiteral("rowMajor"), QStringLiteral("timeIsHorizontal"), QStringLiteral("appSpecificInfo")},
                    {session.sessionWorkUpID, meta->lastRecordIndex, meta->startTime, meta->channelLabels,
                     meta->samplingRate, meta->scaling, meta->timeSeriesOffset, meta->samplesPerRecord,
                     meta->storageDataType, meta->rowMajor, meta->timeIsHorizontal, meta->appSpecificInfo}))
            return -1;
    }
    return 0;
}

// ---- montages, marker types and global data ----

int DatabaseWriter_2_0::writeMontages(int& newMontageID, s_Vireonix_montage_2_0& montage)
{
    int montageKey = -1;
    if (!insert(QStringLiteral("vireonix_montages"),
                {QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"), QStringLiteral("montageName"),
                 QStringLiteral("montageDescription"), QStringLiteral("montageEnabled")},
                {montage.montageOrder, montage.montageDeleted, montage.montageName, montage.montageDescription,
                 QString::number(montage.montageEnabled)},
                QStringLiteral("montageID"), &montageKey))
        return -1;
    for (auto& entry : montage.signalTypesByName) {
        s_Vireonix_signalType_2_0& signalType = *entry.second;
        int key = -1;
        if (!insert(QStringLiteral("vireonix_signalTypes"),
                    {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"), QStringLiteral("signalType"),
                     QStringLiteral("scaling")},
                    {montageKey, signalType.signalTypeDeleted, signalType.signalType, signalType.scaling},
                    QStringLiteral("signalTypesID"), &key))
            return -1;
        signalType.signalTypesID = key;
    }
    for (auto& entry : montage.referencesByID) {
        s_Vireonix_montagereferences_2_0& reference = *entry.second;
        int key = -1;
        if (!insert(QStringLiteral("vireonix_montageReferences"),
                    {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"), QStringLiteral("referenceName"),
                     QStringLiteral("referenceType"), QStringLiteral("referenceElectrodes")},
                    {montageKey, reference.referenceDeleted, reference.referenceName, reference.referenceType,
                     reference.referenceElectrodes},
                    QStringLiteral("referenceID"), &key))
            return -1;
        reference.referenceID = key;
    }
    for (const auto& chain : montage.chains) {
        if (!chain)
            continue;
        const auto reference = montage.referencesByName.find(chain->referenceName);
        const int referenceKey =
            chain->referenceName.isEmpty() || reference == montage.referencesByName.end() ? 0 : reference->second->referenceID;
        // A chain whose signal type the montage does not hold (never from the reader) gets 0.
        const auto signalType = montage.signalTypesByName.find(chain->signalType);
        const int signalTypeKey = signalType == montage.signalTypesByName.end() ? 0 : signalType->second->signalTypesID;
        if (!insert(QStringLiteral("vireonix_montageChains"),
                    {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"), QStringLiteral("montageChainDeleted"),
                     QStringLiteral("montageChainType"), QStringLiteral("montageChainElectrodes"),
                     QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType"),
                     QStringLiteral("montageChainColor")},
                    {montageKey, chain->montageChainOrder, chain->montageChainDeleted, chain->montageChainType,
                     chain->montageChainElectrodes, referenceKey, signalTypeKey, chain->montageChainColor}))
            return -1;
    }
    newMontageID = montageKey;
    return 0;
}

int DatabaseWriter_2_0::writeMarkerTypes(int& newMarkerTypeID, s_Vireonix_markerType_2_0& markerType)
{
    int key = -1;
    if (!insert(QStringLiteral("vireonix_markerTypes"),
                {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
                 QStringLiteral("selectionType")},
                {markerType.markerTypeName, markerType.isDefaultUndefined, markerType.color, markerType.selectionType},
                QStringLiteral("markertypeid"), &key))
        return -1;
    markerType.markertypeid = key;
    newMarkerTypeID = key;
    return 0;
}

int DatabaseWriter_2_0::findMarkerTypeID(QString markerTypeName)
{
    markerTypeName.remove(QLatin1Char('*'));
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query, QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                {markerTypeName}))
        return -1;
    return query.next() ? query.value(0).toInt() : -1;
}

int DatabaseWriter_2_0::writeGlobalSettings(s_Vireonix_globalInformation_2_0& globalInformation)
{
    for (const auto& setting : globalInformation.globalSettings) {
        if (!setting)
            continue;
        QSqlQuery query(connection ? connection->database : QSqlDatabase());
        if (!select(query, QStringLiteral("SELECT settingKey FROM vireonix_globalSettings WHERE settingKey = ?"),
                    {setting->settingKey}))
            return -1;
        if (query.next() && !query.value(0).toString().isEmpty())
            continue; // the target keeps its own value
        if (!insert(QStringLiteral("vireonix_globalSettings"), {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                    {setting->settingKey, setting->settingValue}))
            return -1;
    }
    return 0;
}

int DatabaseWriter_2_0::writeTransactionLog(s_Vireonix_globalInformation_2_0& globalInformation)
{
    for (const auto& entry : globalInformation.transactionLog) {
        if (!entry)
            continue;
        if (!insert(QStringLiteral("vireonix_transactionLog"),
                    {QStringLiteral("patientID"), QStringLiteral("logTimeStamp"), QStringLiteral("logWindowsUser"),
                     QStringLiteral("logMsg")},
                    {entry->patientID, entry->logTimeStamp, entry->logWindowsUser, entry->logMsg}))
            return -1;
    }
    return 0;
}

// ---- deletions ----

int DatabaseWriter_2_0::deletePatientData(s_Vireonix_PatientInfo_2_0& patientInfo)
{
    if (deleteFileAssociations(patientInfo.patientID) != 0)
        return -1;
    for (auto& info : patientInfo.resultInfos)
        if (info && deleteSessionData(*info) != 0)
            return -1;
    const QList<QVariant> id{patientInfo.patientID};
    for (const char* table : {"vireonix_implants", "vireonix_Reports", "vireonix_systemreportfiles", "vireonix_patients"}) {
        const QString name = QLatin1String(table);
        if (!deleteRows(name, QStringLiteral("patientID = ?"), id))
            return -1;
    }
    return 0;
}

int DatabaseWriter_2_0::deleteFileAssociations(int patientID)
{
    return deleteRows(QStringLiteral("vireonix_fileassociations"), QStringLiteral("patientID = ?"), {patientID}) ? 0 : -1;
}

int DatabaseWriter_2_0::deleteSessionData(s_Vireonix_ResultInfo_2_0& resultInfo)
{
    if (deleteCorvaneVireonixSession(resultInfo) != 0 || deleteVireonixPluginSession(resultInfo) != 0)
        return -1;
    // Sessions of every other plug-in go too, with all below them: nothing of the patient stays.
    for (const auto& entry : resultInfo.sessionIDsByPluginName) {
        if (entry.first == kCorvane || entry.first == kPlugin)
            continue;
        if (deleteWholeSession(entry.second) != 0)
            return -1;
    }
    return 0;
}

bool DatabaseWriter_2_0::deleteMarkerImages(int sessionWorkUpID)
{
    const QList<QVariant> s{sessionWorkUpID};
    return deleteRows(QStringLiteral("vireonix_EEGImages"),
                      QStringLiteral("eegImageInfoID IN (SELECT eegImageInfoID FROM vireonix_EEGImageInfos WHERE markerID IN (")
                          + kSessionMarkers + QStringLiteral("))"),
                      s)
           && deleteRows(QStringLiteral("vireonix_spectrogramImages"),
                         QStringLiteral("markerID IN (") + kSessionMarkers + QLatin1Char(')'), s)
           && deleteRows(QStringLiteral("vireonix_EEGImageInfos"), QStringLiteral("markerID IN (") + kSessionMarkers + QLatin1Char(')'),
                         s);
}

int DatabaseWriter_2_0::deleteCorvaneVireonixSession(s_Vireonix_ResultInfo_2_0& resultInfo)
{
    const auto it = resultInfo.sessionIDsByPluginName.find(kCorvane);
    if (it == resultInfo.sessionIDsByPluginName.end())
        return 0;
    const QList<QVariant> s{it->second};
    if (!deleteMarkerImages(it->second)
        || !deleteMarkers(it->second)
        || !deleteRows(QStringLiteral("vireonix_SessionsWorkedUp"), QStringLiteral("sessionWorkUpID = ?"), s))
        return -1;
    return 0;
}

int DatabaseWriter_2_0::deleteVireonixPluginSession(s_Vireonix_ResultInfo_2_0& resultInfo)
{
    const auto it = resultInfo.sessionIDsByPluginName.find(kPlugin);
    if (it == resultInfo.sessionIDsByPluginName.end())
        return 0;
    return deleteWholeSession(it->second);
}

int DatabaseWriter_2_0::deleteWholeSession(int sessionWorkUpID)
{
    const QList<QVariant> s{sessionWorkUpID};
    for (const char* table : {"vireonix_aEEGResults", "vireonix_ACNSMarkers", "vireonix_Freqtrend"})
        if (!deleteRows(QLatin1String(table), QStringLiteral("sessionWorkUpID = ?"), s))
            return -1;
    if (!deleteMarkerImages(sessionWorkUpID))
        return -1;
    if (!deleteMarkers(sessionWorkUpID))
        return -1;
    for (const char* table : {"vireonix_timeSeriesMetaData", "vireonix_SessionsWorkedUp"})
        if (!deleteRows(QLatin1String(table), QStringLiteral("sessionWorkUpID = ?"), s))
            return -1;
    return 0;
}
