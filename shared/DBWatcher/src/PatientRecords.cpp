/*
 * Compares two patient records field by field, so a difference in the label or the connection
 * state alone makes them unequal; a field left out here would go unnoticed.
 */
#include <dbwatcher/PatientRecords.h>

bool s_patientGUIData::operator==(const s_patientGUIData& o) const
{
    return patientID == o.patientID && connectionState == o.connectionState && GUID == o.GUID
        && patientLabel == o.patientLabel && lastName == o.lastName && firstName == o.firstName
        && birthDate == o.birthDate && sex == o.sex && treatingPhysicianName == o.treatingPhysicianName
        && implantIDHalden == o.implantIDHalden && implantLocation == o.implantLocation
        && implantOrientation == o.implantOrientation && comment == o.comment && seizureTypes == o.seizureTypes;
}
