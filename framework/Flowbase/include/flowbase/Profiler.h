#pragma once

#include <flowbase/api.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QMutex>
#include <QString>

#include <atomic>
#include <map>
#include <vector>

// One node of the profile: the summed duration of a task, its parts and every added piece in
// whole milliseconds.
struct FLOWBASE_API ProfilerTask
{
    QString name;
    boost::posix_time::time_duration duration = boost::posix_time::time_duration(0, 0, 0);
    std::map<QString, ProfilerTask> subTasks;
    std::vector<int> pieces;
};

// Measures where the processing time goes: durations added to a tree of named tasks (three
// levels at most) and written as a text report. Off unless the program's command line holds
// "profiler" (any letter case) followed by the report file name. Each engine holds one and
// hands its modules a pointer (not owned, possibly empty). addDuration may be called from
// any thread; writeReport and the accessors do not lock.
class FLOWBASE_API Profiler
{
public:
    Profiler();

    void setActive() { active = true; }
    void setInactive() { active = false; }
    bool isActive() const { return active; }
    void reset();

    void addDuration(const QString& task, const boost::posix_time::time_duration& d);
    void addDuration(const QString& task, const QString& subTask, const boost::posix_time::time_duration& d);
    void addDuration(const QString& task, const QString& subTask, const QString& subSubTask,
                     const boost::posix_time::time_duration& d);

    // The node of a task path (one to three names), made when absent: a caller that adds to the
    // same task in every cycle finds it once. Nodes live as long as the profiler.
    ProfilerTask* taskNode(std::initializer_list<QString> path);
    // Adds to a node of taskNode (nothing when inactive or for null).
    void addDuration(ProfilerTask* node, const boost::posix_time::time_duration& d);

    // 0 (also when inactive: nothing written), -1 when the file cannot be opened.
    int writeReport();
    ProfilerTask getTaskWholeRun() const { return taskWholeRun; }
    QString getFileName() const { return fileName; }
    void setFileName(const QString& f) { fileName = f; }

    // Summed duration and pieces of the task at "task[/sub[/subsub]]"; empty when absent.
    boost::posix_time::time_duration totalDuration(const QString& path) const;
    std::vector<int> durationsMs(const QString& path) const;

private:
    void add(std::initializer_list<const QString*> path, const boost::posix_time::time_duration& d);
    static void addTo(ProfilerTask& node, const boost::posix_time::time_duration& d);
    const ProfilerTask* find(const QString& path) const;

    boost::posix_time::ptime startTime;
    QString fileName;
    std::atomic<bool> active{false};
    ProfilerTask taskWholeRun;
    mutable QMutex mutex;
};
