#include <migrationcore/DatabaseReader_2_2.h>

#include <databaseconnector/DatabaseConn.h>

#include <QSqlQuery>

#include "MigrationSupport.h"

namespace {

const QString& kSomnograph = vx::migration::sleepSessionName();

} // namespace

int DatabaseReader_2_2::readSessionsWorkedUp(s_Vireonix_Result_2_0& result, MigrationProgress progress)
{
    // The rows are selected by equality as in every layout here; the walk adds "Somnograph".
    return DatabaseReader_2_1::readSessionsWorkedUp(result, std::move(progress));
}

int DatabaseReader_2_2::readOtherSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                         const MigrationProgress& progress)
{
    if (session.pluginName.compare(kSomnograph, Qt::CaseInsensitive) != 0)
        return 0;
    return readSleepSessionResults(session, result, progress);
}

int DatabaseReader_2_2::countPatientProgressSteps(int patientID)
{
    const int n = DatabaseReader_2_1::countPatientProgressSteps(patientID);
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND pluginName = ?"),
                {patientID, kSomnograph}))
        return -1;
    if (!query.next())
        return n;
    const int s = query.value(0).toInt();
    return n + 2 * countSleepResultBlocks(s) + 2 * countMarkers(s) + 2 * countNocturnalSleeps(s);
}

std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> DatabaseReader_2_2::createSessionsWorkedUp()
{
    return std::make_unique<s_Vireonix_SessionsWorkedUp_2_2>();
}

int DatabaseReader_2_2::readFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress)
{
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query,
                QStringLiteral("SELECT fileassocid, patientID, filepath, startTime, modality, samplingRate, "
                               "numberOfSamples, channelLabels, channelTypes, referenceLabels, isManuallyImported, "
                               "importHostName, unavailableForHost, cacheState, calculationState, "
                               "calculationStateSleep, numberHTTPPackages FROM vireonix_fileassociations "
                               "WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    int count = 0;
    while (query.next()) {
        auto file = std::make_unique<s_Vireonix_fileassociation_2_2>();
        fillFileAssociation(*file, query, true);
        file->unavailableForHost = query.value(12).toString();
        file->calculationStateSleep = query.value(15).toInt();
        patient.fileAssociations.push_back(std::move(file));
        reportHundreds(progress, "Read file associations ", ++count);
    }
    return 0;
}

int DatabaseReader_2_2::readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    return readNamedTimeSeriesMetaData(session, result, true);
}

int DatabaseReader_2_2::readMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                    MigrationProgress progress)
{
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query, markerSelect({QStringLiteral("m.sleepStageAlgorithm"), QStringLiteral("m.sleepStageUser")}),
                {session.sessionWorkUpID}))
        return -1;
    MarkerExtras extras;
    if (readMarkerExtras(session.sessionWorkUpID, extras) != 0)
        return -1;
    int count = 0;
    while (query.next()) {
        auto marker = std::make_unique<s_Vireonix_markers_2_2>();
        fillMarker(*marker, query, 2);
        marker->sleepStageAlgorithm = markerText(query, 2, 2);
        marker->sleepStageUser = markerText(query, 3, 2);
        storeMarker(std::move(marker), session, result, extras);
        reportHundreds(progress, "Read markers ", ++count);
    }
    return 0;
}

int DatabaseReader_2_2::readSleepSessionResults(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                s_Vireonix_Result_2_0& result, MigrationProgress progress)
{
    if (readNocturnalSleeps(session, result, progress) != 0 || readSleepResultBlocks(session, result, progress) != 0
        || readTimeSeriesMetaData(session, result) != 0 || readMarkers(session, result, progress) != 0)
        return -1;
    return 0;
}

s_Vireonix_SessionsWorkedUp_2_2* DatabaseReader_2_2::heldSleepSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                                      s_Vireonix_Result_2_0& result)
{
    auto* held = dynamic_cast<s_Vireonix_SessionsWorkedUp_2_2*>(heldSession(session, result));
    if (!held)
        errorText = QStringLiteral(
            "Can't read the sleep results because the sessionsWorkedUp structure is not version 2.2 or higher.");
    return held;
}

int DatabaseReader_2_2::readSleepResultBlocks(s_Vireonix_SessionsWorkedUp_2_0& session,
                                              s_Vireonix_Result_2_0& result, MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_2* held = heldSleepSession(session, result);
    if (!held)
        return -1;
    return readBlocks("vireonix_sleepResults", session.sessionWorkUpID, held->sleepResultBlocks, progress,
                      "Read sleep blocks ");
}

int DatabaseReader_2_2::readNocturnalSleeps(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                            MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_2* held = heldSleepSession(session, result);
    if (!held)
        return -1;
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query,
                QStringLiteral("SELECT resultID, sessionWorkUpID, onsetTime, offsetTime, Wake, REM, N1, N2, N3, "
                               "missingData0to6 FROM vireonix_nocturnalSleeps WHERE sessionWorkUpID = ?"),
                {session.sessionWorkUpID}))
        return -1;
    int count = 0;
    while (query.next()) {
        auto sleep = std::make_unique<s_Vireonix_nocturnalSleep_2_2>();
        sleep->resultID = query.value(0).toInt();
        sleep->sessionWorkUpID = query.value(1).toInt();
        sleep->onsetTime = query.value(2).toString();
        sleep->offsetTime = query.value(3).toString();
        sleep->Wake = query.value(4).toInt();
        sleep->REM = query.value(5).toInt();
        sleep->N1 = query.value(6).toInt();
        sleep->N2 = query.value(7).toInt();
        sleep->N3 = query.value(8).toInt();
        sleep->missingData0to6 = query.value(9).toInt();
        held->nocturnalSleeps.push_back(std::move(sleep));
        reportHundreds(progress, "Read nocturnal sleeps ", ++count);
    }
    return 0;
}

int DatabaseReader_2_2::countSleepResultBlocks(int sessionWorkUpID)
{
    return countRowsOf("vireonix_sleepResults", "sessionWorkUpID", sessionWorkUpID);
}

int DatabaseReader_2_2::countNocturnalSleeps(int sessionWorkUpID)
{
    return countRowsOf("vireonix_nocturnalSleeps", "sessionWorkUpID", sessionWorkUpID);
}
