#pragma once

#include <QMetaType>
#include <QString>

// A patient's pairing state with the host service (connectionState).
enum PatientConnectionState : int { UNREGISTERED = 5, REGISTERED = 10, PASSCODE_ISSUED = 15, CONNECTED = 30 };

// One patient as the viewer shows and edits it.
struct s_patientGUIData
{
    int patientID = 0;
    int connectionState = 0;
    QString GUID;
    QString patientLabel;
    QString lastName;
    QString firstName;
    QString birthDate;
    int sex = 0;
    QString treatingPhysicianName;
    QString implantIDHalden;
    int implantLocation = 0;
    int implantOrientation = 0;
    QString comment;
    QString updateTimeStamp;
    QString seizureTypes;

    // Every field but updateTimeStamp.
    bool operator==(const s_patientGUIData& other) const;
    bool operator!=(const s_patientGUIData& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(s_patientGUIData)
