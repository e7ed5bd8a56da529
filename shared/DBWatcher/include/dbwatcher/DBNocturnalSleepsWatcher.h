#pragma once

// The nocturnal sleep bouts (vireonix_nocturnalSleeps) of the current patient's sessions. Does
// not poll: reloads when its connection opens and when the sessions watcher reports a new
// last-result time; follows the sessions watcher's patient.

#include <dbwatcher/DBWatcher.h>

#include <QMetaType>
#include <QMutex>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;

struct s_NocturnalSleepResult
{
    int resultID = -1;
    int sessionWorkUpID = -1;
    boost::posix_time::ptime onsetTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime offsetTime{boost::posix_time::not_a_date_time};
    int Wake = 0;
    int REM = 0;
    int N1 = 0;
    int N2 = 0;
    int N3 = 0;
    int missingData0to6 = 0;

    bool operator==(const s_NocturnalSleepResult& other) const;
    bool operator!=(const s_NocturnalSleepResult& other) const { return !(*this == other); }
};

typedef std::vector<s_NocturnalSleepResult> NocturnalSleepResults;

Q_DECLARE_METATYPE(s_NocturnalSleepResult)
Q_DECLARE_METATYPE(NocturnalSleepResults)

class DBNocturnalSleepsWatcher : public DBWatcher
{
    Q_OBJECT

public:
    explicit DBNocturnalSleepsWatcher(QObject* parent = nullptr);

    bool init(DBPatientsWatcher* patientsWatcher, DBSessionsWorkedUpWatcher* sessionsWatcher);

    // Bouts that end within the processed period (all of them with the test setting
    // "Algorithm"); with a valid window those with onset < end and begin < offset (overlapping)
    // or begin < onset (not overlapping). Any thread.
    NocturnalSleepResults getNocturnalSleeps(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                             bool overlapping) const;

signals:
    void sig_nocturnalSleepsChanged(int patientID) const;

protected slots:
    void slot_resetValues();
    void slot_clearValues();
    void slot_updateValues();
    void slot_setPatientID(int patientID);

private:
    DBPatientsWatcher* m_patientsWatcher = nullptr;
    DBSessionsWorkedUpWatcher* m_sessionsWatcher = nullptr;
    int m_patientID = -1;
    NocturnalSleepResults m_nocturnalSleeps;
    mutable QMutex m_nocturnalSleepsMutex;
    bool m_forceUpdate = false;
};
