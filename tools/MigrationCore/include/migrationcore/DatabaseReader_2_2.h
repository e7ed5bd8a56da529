#pragma once

#include <migrationcore/DatabaseReader_2_1.h>

// Layout 2.2: the deep-sleep sessions ("Somnograph") with their sleep result blocks and
// nocturnal sleeps, and the columns unavailableForHost, calculationStateSleep,
// sleepStageAlgorithm, sleepStageUser and defaultValue. Creates records of layout 2.2.
class DatabaseReader_2_2 : public DatabaseReader_2_1
{
public:
    using DatabaseReader_2_1::DatabaseReader_2_1;

    int readSessionsWorkedUp(s_Vireonix_Result_2_0& result, MigrationProgress progress) override;
    int countPatientProgressSteps(int patientID) override;
    std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> createSessionsWorkedUp() override;
    int readFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress) override;
    int readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result) override;
    int readMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                    MigrationProgress progress = MigrationProgress()) override;

    virtual int readSleepSessionResults(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                        MigrationProgress progress);
    virtual int readSleepResultBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                      MigrationProgress progress);
    virtual int readNocturnalSleeps(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                    MigrationProgress progress);
    virtual int countSleepResultBlocks(int sessionWorkUpID);
    virtual int countNocturnalSleeps(int sessionWorkUpID);

protected:
    int readOtherSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                         const MigrationProgress& progress) override;
    // The session held under session.pluginName when it is of layout 2.2, else null with the
    // read refusal in errorText.
    s_Vireonix_SessionsWorkedUp_2_2* heldSleepSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                      s_Vireonix_Result_2_0& result);
};
