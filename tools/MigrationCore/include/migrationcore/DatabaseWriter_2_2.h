#pragma once

#include <migrationcore/DatabaseWriter_2_1.h>

// Layout 2.2: the deep-sleep sessions with their sleep result blocks and nocturnal sleeps, and
// the columns of 2.2 (their empty defaults for records of earlier layouts).
class DatabaseWriter_2_2 : public DatabaseWriter_2_1
{
public:
    using DatabaseWriter_2_1::DatabaseWriter_2_1;

    int writeSessions(s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps, MigrationProgress progress) override;
    int writeFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress) override;
    int writeMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps,
                     MigrationProgress progress) override;
    int writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result) override;

    virtual int writeSleepSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                  s_PatientIdMaps& idMaps, MigrationProgress progress);
    virtual int writeSleepResultBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                       MigrationProgress progress);
    virtual int writeNocturnalSleeps(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     MigrationProgress progress);

protected:
    int deleteWholeSession(int sessionWorkUpID) override;
    // The held session: null with the refusal for none or layout 2.0; *sleep the 2.2 record or
    // null for layout 2.1 (nothing to write).
    bool sleepSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                      s_Vireonix_SessionsWorkedUp_2_2** sleep);
};
