#pragma once

#include <migrationcore/DatabaseReader_2_0.h>

// Layout 2.1: patients carry seizureTypes; the metadata offset column is timeSeriesOffset.
class DatabaseReader_2_1 : public DatabaseReader_2_0
{
public:
    using DatabaseReader_2_0::DatabaseReader_2_0;

    std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> createSessionsWorkedUp() override;
    // Needs a patient record of layout 2.1 or later.
    int readPatient(s_Vireonix_Patient_2_0& patient) override;
    int readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result) override;

protected:
    // Runs the named-column metadata select of layout 2.1 (extra columns after timeSeriesOffset).
    int readNamedTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                    bool withDefaultValue);
};
