#include <migrationcore/DatabaseReader_2_1.h>

#include <databaseconnector/DatabaseConn.h>

#include <QSqlQuery>

std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> DatabaseReader_2_1::createSessionsWorkedUp()
{
    return std::make_unique<s_Vireonix_SessionsWorkedUp_2_1>();
}

int DatabaseReader_2_1::readPatient(s_Vireonix_Patient_2_0& patient)
{
    auto* later = dynamic_cast<s_Vireonix_Patient_2_1*>(&patient);
    if (!later) {
        errorText = QStringLiteral("The patient structure is not version 2.1 or higher.");
        return -1;
    }
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    if (!select(query,
                QStringLiteral("SELECT GUID, treatingPhysicianID, patientLabel, firstName, lastName, birthDate, sex, "
                               "recordingStartDate, connectionState, patientErrorState, comment, updateTimeStamp, "
                               "isFinished, seizureTypes FROM vireonix_patients WHERE patientID = ?"),
                {patient.patientID}))
        return -1;
    if (!query.next())
        return -1;
    later->GUID = query.value(0).toString();
    later->treatingPhysician->treatingPhysicianID = query.value(1).toInt();
    later->patientLabel = query.value(2).toString();
    later->firstName = query.value(3).toString();
    later->lastName = query.value(4).toString();
    later->birthDate = query.value(5).toString();
    later->sex = query.value(6).toInt();
    later->recordingStartDate = query.value(7).toString();
    later->connectionState = query.value(8).toInt();
    later->patientErrorState = query.value(9).toInt();
    later->comment = query.value(10).toString();
    later->updateTimeStamp = query.value(11).toString();
    later->isFinished = query.value(12).toInt();
    later->seizureTypes = query.value(13).toString();
    return 0;
}

int DatabaseReader_2_1::readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result)
{
    return readNamedTimeSeriesMetaData(session, result, false);
}

int DatabaseReader_2_1::readNamedTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                    s_Vireonix_Result_2_0& result, bool withDefaultValue)
{
    s_Vireonix_SessionsWorkedUp_2_0* held = heldSession(session, result);
    if (!held)
        held = &session;
    QSqlQuery query(connection ? connection->database : QSqlDatabase());
    const QString defaultColumn = withDefaultValue ? QStringLiteral("defaultValue, ") : QString();
    if (!select(query,
                QStringLiteral("SELECT sessionWorkUpID, lastRecordIndex, startTime, channelLabels, samplingRate, "
                               "scaling, timeSeriesOffset, ")
                    + defaultColumn
                    + QStringLiteral("samplesPerRecord, storageDataType, rowMajor, timeIsHorizontal, appSpecificInfo "
                                     "FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ?"),
                {session.sessionWorkUpID}))
        return -1;
    const int shift = withDefaultValue ? 1 : 0;
    while (query.next()) {
        std::unique_ptr<s_Vireonix_timeSeriesMetaData_2_0> meta;
        if (withDefaultValue) {
            auto latest = std::make_unique<s_Vireonix_timeSeriesMetaData_2_2>();
            latest->defaultValue = query.value(7).toDouble();
            meta = std::move(latest);
        } else {
            meta = std::make_unique<s_Vireonix_timeSeriesMetaData_2_0>();
        }
        meta->sessionWorkUpID = query.value(0).toInt();
        meta->lastRecordIndex = query.value(1).toInt();
        meta->startTime = query.value(2).toString();
        meta->channelLabels = query.value(3).toString();
        meta->samplingRate = query.value(4).toDouble();
        meta->scaling = query.value(5).toDouble();
        meta->timeSeriesOffset = query.value(6).toDouble();
        meta->samplesPerRecord = query.value(7 + shift).toInt();
        meta->storageDataType = query.value(8 + shift).toString();
        meta->rowMajor = query.value(9 + shift).toInt();
        meta->timeIsHorizontal = query.value(10 + shift).toInt();
        meta->appSpecificInfo = query.value(11 + shift).toString();
        held->timeSeriesMetaData.push_back(std::move(meta));
    }
    return 0;
}
