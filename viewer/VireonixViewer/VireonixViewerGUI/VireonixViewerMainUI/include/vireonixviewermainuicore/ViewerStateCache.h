#pragma once

// Per patient, where the user left off in the review: the marker selected in the marker list and
// the begin of the EEG page. Kept in memory for now; nothing is read from or written to the user's
// settings file yet, so session restoring stays off.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QObject>

#include <map>

class ViewerStateCache : public QObject
{
    Q_OBJECT

public:
    ViewerStateCache();

    void loadFromSettings();
    void storeSessionState(int patientID, int markerID, boost::posix_time::ptime eegTime);
    bool isSessionRestoreEnabled() const;
    // False once after construction or a store, true afterwards.
    bool restoreAlreadyDone();
    // -1 for a patient without a record.
    int storedMarkerId(int patientID) const;
    // not-a-date-time for a patient without a record.
    boost::posix_time::ptime storedEegTime(int patientID) const;

private:
    struct SessionState
    {
        int markerId = -1;
        boost::posix_time::ptime eegTime{boost::posix_time::not_a_date_time};
    };
    std::map<int, SessionState> sessionStates;
    bool restoreDone = false;
};
