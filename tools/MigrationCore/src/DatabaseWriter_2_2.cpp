/*
 * Writes the parts of a migration result that belong to layout 2.2. Sessions are routed by plug-in
 * name to a writer of their own, and a sleep session passes through a fixed chain that ends with
 * its nights. The sleep data are fetched again from the result and cast to the 2.2 structure, so
 * an older session simply contributes none. Writers return 0 on success and stop at the first
 * failure with -1, leaving rows already inserted to the caller. Deleting a session clears the two
 * sleep tables before handing over to the 2.1 writer.
 */
#include <migrationcore/DatabaseWriter_2_2.h>

#include "MigrationSupport.h"

using vx::migration::sameName;

namespace {

// References to function-local statics, which are built on their first call, so it does not matter
// in which order the source files initialise their globals.
const QString& kCorvane = vx::migration::viewerSessionName();
const QString& kPlugin = vx::migration::pluginSessionName();
const QString& kSomnograph = vx::migration::sleepSessionName();

void reportPosition(const MigrationProgress& progress, const char* text, int position)
{
    // Position 0 is a multiple of 100 too, so a list reports its first row, then rows 100, 200 and
    // so on. An empty callback reports nothing.
    vx::migration::reportEveryHundred(progress, text, position);
}

} // namespace

int DatabaseWriter_2_2::writeSessions(s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps,
                                      MigrationProgress progress)
{
    for (auto& entry : result.sessions) {
        if (!entry.second)
            continue;
        s_Vireonix_SessionsWorkedUp_2_0& session = *entry.second;
        // Stays 0 when no plug-in name below matches: such a session is passed over without an
        // error, and the loop goes on to the next.
        int written = 0;
        if (sameName(session.pluginName, kCorvane))
            written = writeCorvaneVireonixSession(session, result, idMaps);
        else if (sameName(session.pluginName, kPlugin))
            written = writeVireonixPluginSession(session, result, idMaps, progress);
        else if (sameName(session.pluginName, kSomnograph))
            written = writeSleepSession(session, result, idMaps, progress);
        if (written != 0)
            return -1;
    }
    return 0;
}

int DatabaseWriter_2_2::writeFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress)
{
    int i = 0;
    for (auto& file : patient.fileAssociations) {
        // An empty entry fails the whole patient here, while an empty night in
        // writeNocturnalSleeps() is skipped.
        if (!file) {
            errorText = QStringLiteral(
                "Can't write the file association because a file association structure is not version 2.0 or higher.");
            return -1;
        }
        // The row is tied to the ID the patient holds at this moment, not to the one the file
        // association was read with. The structure in memory is changed as well.
        file->patientID = patient.patientID;
        // Null for a file association of an older structure. The two fields that need the 2.2
        // structure are then written as an empty text and 0.
        const auto* latest = dynamic_cast<const s_Vireonix_fileassociation_2_2*>(file.get());
        // Columns and values are paired by position, sixteen of each. A new column needs its value
        // at the same place in the second list.
        if (!insert(QStringLiteral("vireonix_fileassociations"),
                    {QStringLiteral("patientID"), QStringLiteral("filepath"), QStringLiteral("startTime"),
                     QStringLiteral("modality"), QStringLiteral("samplingRate"), QStringLiteral("numberOfSamples"),
                     QStringLiteral("channelLabels"), QStringLiteral("channelTypes"), QStringLiteral("referenceLabels"),
                     QStringLiteral("isManuallyImported"), QStringLiteral("importHostName"),
                     QStringLiteral("unavailableForHost"), QStringLiteral("cacheState"),
                     QStringLiteral("calculationState"), QStringLiteral("calculationStateSleep"),
                     QStringLiteral("numberHTTPPackages")},
                    {file->patientID, file->filepath, file->startTime, file->modality, file->samplingRate,
                     file->numberOfSamples, file->channelLabels, file->channelTypes, file->referenceLabels,
                     file->isManuallyImported, file->importHostName, latest ? latest->unavailableForHost : QString(""),
                     file->cacheState, file->calculationState, latest ? latest->calculationStateSleep : 0,
                     file->numberHTTPPackages}))
            return -1;
        reportPosition(progress, "Written file associations ", i);
        ++i;
    }
    return 0;
}

int DatabaseWriter_2_2::writeMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     s_PatientIdMaps& idMaps, MigrationProgress progress)
{
    return writeMarkerRows(session, result, idMaps, progress, true);
}

int DatabaseWriter_2_2::writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                s_Vireonix_Result_2_0& result)
{
    return writeNamedTimeSeriesMetaData(session, result, true);
}

int DatabaseWriter_2_2::writeSleepSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                          s_PatientIdMaps& idMaps, MigrationProgress progress)
{
    // The session's own row comes first, because the sleep blocks and nights written later carry
    // session.sessionWorkUpID. The || chain skips the remaining writers once one has failed.
    if (writeSessionsWorkedUp(session, result) != 0 || writeMarkers(session, result, idMaps, progress) != 0
        || writeSleepResultBlocks(session, result, progress) != 0 || writeTimeSeriesMetaData(session, result) != 0
        || writeNocturnalSleeps(session, result, progress) != 0)
        return -1;
    return 0;
}

// Has three outcomes: false with errorText when the session is missing or older than 2.1, true
// with a null pointer for a 2.1 session, and true with the pointer for a 2.2 session. The pointer
// refers into result, which keeps ownership.
bool DatabaseWriter_2_2::sleepSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                      s_Vireonix_SessionsWorkedUp_2_2** sleep)
{
    *sleep = nullptr;
    // The session is found by its plug-in name as map key, so the key in result.sessions has to
    // agree with session.pluginName.
    const auto it = result.sessions.find(session.pluginName);
    auto* held = it == result.sessions.end() ? nullptr : dynamic_cast<s_Vireonix_SessionsWorkedUp_2_1*>(it->second.get());
    if (!held) {
        errorText = QStringLiteral(
            "Can't write the sleep results because sessionsWorkedUp structure is not version 2.1 or higher.");
        return false;
    }
    *sleep = dynamic_cast<s_Vireonix_SessionsWorkedUp_2_2*>(held);
    return true;
}

int DatabaseWriter_2_2::writeSleepResultBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                               MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_2* sleep = nullptr;
    if (!sleepSession(session, result, &sleep))
        return -1;
    if (!sleep)
        return 0; // a session of layout 2.1 has no sleep results
    return writeBlocks("vireonix_sleepResults", session.sessionWorkUpID, sleep->sleepResultBlocks, progress,
                       "Written sleep blocks ");
}

int DatabaseWriter_2_2::writeNocturnalSleeps(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                             MigrationProgress progress)
{
    s_Vireonix_SessionsWorkedUp_2_2* sleep = nullptr;
    if (!sleepSession(session, result, &sleep))
        return -1;
    if (!sleep)
        return 0;
    int i = 0;
    // The counter moves only for nights that were inserted, so the progress text counts rows and
    // not list positions.
    for (const auto& night : sleep->nocturnalSleeps) {
        if (!night)
            continue;
        if (!insert(QStringLiteral("vireonix_nocturnalSleeps"),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("onsetTime"), QStringLiteral("offsetTime"),
                     QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"), QStringLiteral("N2"),
                     QStringLiteral("N3"), QStringLiteral("missingData0to6")},
                    {session.sessionWorkUpID, night->onsetTime, night->offsetTime, night->Wake, night->REM, night->N1,
                     night->N2, night->N3, night->missingData0to6}))
            return -1;
        reportPosition(progress, "Written nocturnal sleeps ", i);
        ++i;
    }
    return 0;
}

int DatabaseWriter_2_2::deleteWholeSession(int sessionWorkUpID)
{
    // The sleep rows go first, while the base class has not yet touched the session they refer to.
    // If either delete fails, the base class is not called.
    for (const char* table : {"vireonix_sleepResults", "vireonix_nocturnalSleeps"}) {
        const QString name = QLatin1String(table);
        if (!deleteRows(name, QStringLiteral("sessionWorkUpID = ?"), {sessionWorkUpID}))
            return -1;
    }
    return DatabaseWriter_2_1::deleteWholeSession(sessionWorkUpID);
}
