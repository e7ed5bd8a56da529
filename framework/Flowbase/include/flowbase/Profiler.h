#pragma once

#include <flowbase/api.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <vector>

// Collects computing durations per task while recording is on. Modules and filters hold a
// pointer to their engine's profiler (not owned, possibly empty).
// This is the part that the connectors and filters use; switching it on from the command line
// and writing the report file are completed together with the engine.
class FLOWBASE_API Profiler
{
public:
    Profiler() = default;

    void setActive();
    void setInactive();
    bool isActive() const;

    void addDuration(const QString& parentTask, const QString& task, const boost::posix_time::time_duration& d);
    void addDuration(const QString& parentTask, const QString& task, const QString& subTask,
                     const boost::posix_time::time_duration& d);

    // Summed duration and the recorded whole milliseconds of an entry ("parent/task[/sub]").
    boost::posix_time::time_duration totalDuration(const QString& path) const;
    std::vector<qint64> durationsMs(const QString& path) const;

private:
    struct Entry
    {
        boost::posix_time::time_duration total = boost::posix_time::time_duration(0, 0, 0);
        std::vector<qint64> millis;
    };
    void add(const QString& path, const boost::posix_time::time_duration& d);

    mutable QMutex m_mutex;
    bool m_active = false;
    QMap<QString, Entry> m_entries;
};
