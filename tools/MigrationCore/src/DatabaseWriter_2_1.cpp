#include <migrationcore/DatabaseWriter_2_1.h>

int DatabaseWriter_2_1::writePatient(s_Vireonix_Patient_2_0* patient)
{
    if (!patient) {
        errorText = QStringLiteral("Can't write the patient because the patient structure is not version 2.0 or higher.");
        return -1;
    }
    const auto* later = dynamic_cast<const s_Vireonix_Patient_2_1*>(patient);
    int key = -1;
    if (!insert(QStringLiteral("vireonix_patients"),
                {QStringLiteral("GUID"), QStringLiteral("treatingPhysicianID"), QStringLiteral("patientLabel"),
                 QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("birthDate"),
                 QStringLiteral("sex"), QStringLiteral("recordingStartDate"), QStringLiteral("connectionState"),
                 QStringLiteral("patientErrorState"), QStringLiteral("comment"), QStringLiteral("updateTimeStamp"),
                 QStringLiteral("isFinished"), QStringLiteral("seizureTypes")},
                {patient->GUID, patient->treatingPhysician->treatingPhysicianID, patient->patientLabel,
                 patient->firstName, patient->lastName, patient->birthDate, patient->sex, patient->recordingStartDate,
                 patient->connectionState, patient->patientErrorState, patient->comment, patient->updateTimeStamp,
                 patient->isFinished, later ? later->seizureTypes : QString("")},
                QStringLiteral("patientID"), &key))
        return -1;
    patient->patientID = key;
    return 0;
}

int DatabaseWriter_2_1::writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    return writeNamedTimeSeriesMetaData(session, result, false);
}

int DatabaseWriter_2_1::writeNamedTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                     s_Vireonix_Result_2_0& result, bool withDefaultValue)
{
    QStringList fields{QStringLiteral("sessionWorkUpID"), QStringLiteral("lastRecordIndex"), QStringLiteral("startTime"),
                       QStringLiteral("channelLabels"),   QStringLiteral("samplingRate"),    QStringLiteral("scaling"),
                       QStringLiteral("timeSeriesOffset")};
    if (withDefaultValue)
        fields << QStringLiteral("defaultValue");
    fields << QStringLiteral("samplesPerRecord") << QStringLiteral("storageDataType") << QStringLiteral("rowMajor")
           << QStringLiteral("timeIsHorizontal") << QStringLiteral("appSpecificInfo");
    for (const auto& meta : heldSession(session, result).timeSeriesMetaData) {
        if (!meta) {
            if (!withDefaultValue)
                continue;
            errorText = QStringLiteral("Can't write the time series meta data because a time series meta data "
                                       "structure is not version 2.0 or higher.");
            return -1;
        }
        QList<QVariant> values{session.sessionWorkUpID, meta->lastRecordIndex, meta->startTime, meta->channelLabels,
                               meta->samplingRate,      meta->scaling,         meta->timeSeriesOffset};
        if (withDefaultValue) {
            const auto* latest = dynamic_cast<const s_Vireonix_timeSeriesMetaData_2_2*>(meta.get());
            values << (latest ? latest->defaultValue : 0.0);
        }
        values << meta->samplesPerRecord << meta->storageDataType << meta->rowMajor << meta->timeIsHorizontal
               << meta->appSpecificInfo;
        if (!insert(QStringLiteral("vireonix_timeSeriesMetaData"), fields, values))
            return -1;
    }
    return 0;
}
