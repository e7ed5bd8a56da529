#pragma once

// The analysis sessions (vireonix_SessionsWorkedUp) of the patient the viewer has open, polled
// every 1000 ms while the connection is open and a patient is set. Publishes the rows, the
// processed begin and end and the last-result time; clears the calculating mark of sessions
// whose liveness stamp is more than 90 s old; writes a session's last-result stamp on request.

#include <dbwatcher/DBWatcher.h>

#include <QMetaType>
#include <QMutex>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <vector>

class QTimer;

// One session row as published.
struct s_sessionWorkedUpInfo
{
    int sessionWorkUpID = -1;
    boost::posix_time::ptime processedBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime processedEnd{boost::posix_time::not_a_date_time};
    QString pluginName;
    QString referenceElectrode;

    bool operator==(const s_sessionWorkedUpInfo& other) const;
    bool operator!=(const s_sessionWorkedUpInfo& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(s_sessionWorkedUpInfo)

class DBSessionsWorkedUpWatcher : public DBWatcher
{
    Q_OBJECT

public:
    // Sessions whose liveness stamp is older than this count as stale (seconds).
    static constexpr int StaleAfterSeconds = 90;

    explicit DBSessionsWorkedUpWatcher(QObject* parent = nullptr);

    virtual bool init();

    int getPatientID() const;
    boost::posix_time::ptime getProcessedBeginTime() const { return m_processedBegin.load(); }
    boost::posix_time::ptime getProcessedEndTime() const { return m_processedEnd.load(); }
    // The first session whose plug-in name equals pluginName (any case); a default record
    // (id -1) when there is none.
    s_sessionWorkedUpInfo getSessionInfoByPluginName(const QString& pluginName) const;
    std::vector<s_sessionWorkedUpInfo> getSessionsWorkedUpInfos() const;

signals:
    void sig_processedEndTimeChanged() const;
    void sig_lastResultTimeChanged() const;
    void sig_sessionsWorkedUpInfosChanged() const;
    void sig_PatientIDChanged(int patientID) const;
    void sig_setPatientID(int patientID);
    void sig_updateLastResultTimeStamp(int sessionWorkUpID, boost::posix_time::ptime lastResultTimeStamp);

private slots:
    void slot_setPatientID(int patientID);
    void slot_resetValues();
    void slot_updateLastResultTimeStamp(int sessionWorkUpID, boost::posix_time::ptime lastResultTimeStamp);
    void slot_updateValues();

private:
    // The time of a column text; not-a-date-time (with a warning) for one that does not parse.
    static boost::posix_time::ptime readTime(const QVariant& value, int sessionWorkUpID, const char* column);

    int m_patientID = -1;
    mutable QMutex m_patientIDMutex;
    QTimer* m_timer = nullptr;
    std::atomic<boost::posix_time::ptime> m_processedBegin{boost::posix_time::ptime(boost::posix_time::not_a_date_time)};
    std::atomic<boost::posix_time::ptime> m_processedEnd{boost::posix_time::ptime(boost::posix_time::not_a_date_time)};
    std::atomic<boost::posix_time::ptime> m_lastResultTime{boost::posix_time::ptime(boost::posix_time::not_a_date_time)};
    std::vector<s_sessionWorkedUpInfo> m_sessions;
    mutable QMutex m_sessionsMutex;
    bool m_force = false;
};
