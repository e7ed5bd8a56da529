#pragma once

#include <migrationcore/DatabaseWriter_2_0.h>

// Layout 2.1: patients with seizureTypes (empty for an older record); the metadata offset
// column is timeSeriesOffset.
class DatabaseWriter_2_1 : public DatabaseWriter_2_0
{
public:
    using DatabaseWriter_2_0::DatabaseWriter_2_0;

    int writePatient(s_Vireonix_Patient_2_0* patient) override;
    int writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result) override;

protected:
    // The named-column metadata insert of layouts 2.1 and 2.2 (defaultValue after
    // timeSeriesOffset when asked for); a missing record is refused when refuseMissing.
    int writeNamedTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     bool withDefaultValue);
};
