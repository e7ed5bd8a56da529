#pragma once

// Per patient, where the user left off in the review: the marker selected in the marker list and
// the begin of the EEG page. Kept in the group "UserPatientSessions" of the per-user settings
// file "Vireonix_Viewer_V2_2", one child group "1", "2", ... per patient, each value in the
// stored-password form (encryptStoredPassword). The trending widget offers the stored position
// once after construction or a store when "UserSettings/General/sessionCheckBox" is on.
// GUI thread only.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QObject>
#include <QString>

#include <map>

class ViewerStateCache : public QObject
{
    Q_OBJECT

public:
    ViewerStateCache();

    // Adds the records of the settings file's groups to the map (groups whose patient id is no
    // number above 0 are skipped; a later group of a patient wins).
    void loadFromSettings();
    // Sets the patient's record and writes it to the settings file.
    void storeSessionState(int patientID, int markerID, boost::posix_time::ptime eegTime);
    // Writes the patient's record into its group (the last one of its id), or into a new one.
    void writeSessionToSettings(int patientID);
    // "UserSettings/General/sessionCheckBox", read at each call; false when missing.
    bool isSessionRestoreEnabled() const;
    // False once after construction or a store, true afterwards.
    bool restoreAlreadyDone();
    // -1 for a patient without a record.
    int storedMarkerId(int patientID) const;
    // not-a-date-time for a patient without a record.
    boost::posix_time::ptime storedEegTime(int patientID) const;

    // The settings file (userSettingsFilePath of "Vireonix_Viewer_V2_2").
    static QString settingsFilePath();
    // ISO basic form ("20260105T143712", ".500000" when the time has a fraction) and back;
    // "not-a-date-time" for a special time, and not-a-date-time for a text of another form.
    static QString timeText(const boost::posix_time::ptime& time);
    static boost::posix_time::ptime parseTimeText(const QString& text);

private:
    struct SessionState
    {
        int markerId = -1;
        boost::posix_time::ptime eegTime{boost::posix_time::not_a_date_time};
    };
    std::map<int, SessionState> sessionStates;
    bool restoreDone = false;
};
