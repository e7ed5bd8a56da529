#include <flowbase/Profiler.h>

#include <QMutexLocker>

void Profiler::setActive()
{
    QMutexLocker lock(&m_mutex);
    m_active = true;
}

void Profiler::setInactive()
{
    QMutexLocker lock(&m_mutex);
    m_active = false;
}

bool Profiler::isActive() const
{
    QMutexLocker lock(&m_mutex);
    return m_active;
}

void Profiler::add(const QString& path, const boost::posix_time::time_duration& d)
{
    QMutexLocker lock(&m_mutex);
    if (!m_active)
        return;
    Entry& e = m_entries[path];
    e.total += d;
    e.millis.push_back(d.total_milliseconds());
}

void Profiler::addDuration(const QString& parentTask, const QString& task, const boost::posix_time::time_duration& d)
{
    add(parentTask + QLatin1Char('/') + task, d);
}

void Profiler::addDuration(const QString& parentTask, const QString& task, const QString& subTask,
                           const boost::posix_time::time_duration& d)
{
    add(parentTask + QLatin1Char('/') + task + QLatin1Char('/') + subTask, d);
}

boost::posix_time::time_duration Profiler::totalDuration(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(path);
    return it == m_entries.constEnd() ? boost::posix_time::time_duration(0, 0, 0) : it->total;
}

std::vector<qint64> Profiler::durationsMs(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(path);
    return it == m_entries.constEnd() ? std::vector<qint64>() : it->millis;
}
