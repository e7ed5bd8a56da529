/*
 * Collects durations in a tree of named tasks and writes it as an indented text report. Recording
 * and reporting do nothing unless the command line switched the profiler on. Durations come in
 * either by task names, which are looked up on each call, or by a node fetched once and passed
 * back. Adding and querying lock the same mutex while they use the tree. The report measures the
 * whole run from the start time to the moment of writing and sets that as the root's duration.
 */
#include <flowbase/Profiler.h>

#include <flowbase/LocalClock.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <sstream>

namespace {

boost::posix_time::ptime localNow()
{
    return flowbase::localTimeNow();
}

// Writes the subtasks of the given task, not the task itself, and calls itself one tab deeper for
// each. Percentages relate to the direct parent: 250 ms under a parent of 1000 ms prints 25 %.
void writeTaskTree(std::ostream& out, const ProfilerTask& task, int depth)
{
    const std::string indent(static_cast<size_t>(depth), '\t');
    std::vector<const ProfilerTask*> children;
    for (const auto& e : task.subTasks)
        children.push_back(&e.second);
    // Longest first; equal durations keep the container's order. Pointers are sorted, so no
    // subtree is copied.
    std::stable_sort(children.begin(), children.end(),
                     [](const ProfilerTask* a, const ProfilerTask* b) { return a->duration > b->duration; });
    // Whole milliseconds. A parent below 1 ms, or one that never got a duration of its own, gives
    // 0, and its children then print 0 % instead of dividing by zero.
    const qint64 parentMs = task.duration.total_milliseconds();
    for (const ProfilerTask* c : children) {
        const size_t n = c->pieces.size();
        qint64 sum = 0;
        for (int p : c->pieces)
            sum += p;
        const float average = n ? static_cast<float>(sum) / static_cast<float>(n) : 0.0f;
        const double percent = parentMs ? static_cast<double>(c->duration.total_milliseconds()) * 100.0 / parentMs : 0.0;
        out << '\n' << indent << "Task " << c->name.toStdString() << '\n';
        out << indent << percent << " % ( " << c->duration << " ) Ave-Piece=" << average << " (N=" << n << ")" << '\n';
        writeTaskTree(out, *c, depth + 1);
    }
}

} // namespace

// The application object must exist first, otherwise the arguments cannot be read. The keyword is
// matched in any case, so "PROFILER run.log" activates the profiler with run.log as report file.
// The scan goes on after a match, and a later one overrides it.
Profiler::Profiler() : startTime(localNow()), fileName(QStringLiteral("./Profiler.log"))
{
    if (!QCoreApplication::instance()) {
        qCritical() << "QCoreApplication::instance() returned NULL.";
        return;
    }
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i).toLower() != QLatin1String("profiler"))
            continue;
        if (i + 1 < args.size()) {
            active = true;
            fileName = args.at(i + 1);
        } else {
            qCritical() << "Profiler error: a file name must be specified after command line argument PROFILER. Profiler "
                           "deactivated.";
            active = false;
        }
    }
}

// Moves just the start of the measured run; durations collected so far stay in the tree.
void Profiler::reset()
{
    startTime = localNow();
}

// Creates missing nodes along the path and books the duration on the last one; parents are not
// increased. The path must hold at least one name, because last is dereferenced after the loop.
void Profiler::add(std::initializer_list<const QString*> path, const boost::posix_time::time_duration& d)
{
    if (!active)
        return;
    QMutexLocker lock(&mutex);
    ProfilerTask* node = &taskWholeRun;
    const QString* last = nullptr;
    for (const QString* p : path) {
        node = &node->subTasks[*p];
        last = p;
    }
    node->name = *last;
    addTo(*node, d);
}

void Profiler::addTo(ProfilerTask& node, const boost::posix_time::time_duration& d)
{
    node.duration += d;
    // Pieces are cut to whole milliseconds while the duration keeps full precision: 2700
    // microseconds is stored as piece 2.
    node.pieces.push_back(static_cast<int>(d.total_microseconds() / 1000));
}

// Gives callers a node for repeated use with addDuration, which saves the lookup by name. The path
// is created even while the profiler is inactive.
ProfilerTask* Profiler::taskNode(std::initializer_list<QString> path)
{
    if (path.size() == 0)
        return nullptr;
    QMutexLocker lock(&mutex);
    ProfilerTask* node = &taskWholeRun;
    for (const QString& p : path)
        node = &node->subTasks[p];
    node->name = *(path.end() - 1); // as add() names it: the last node only
    return node;
}

void Profiler::addDuration(ProfilerTask* node, const boost::posix_time::time_duration& d)
{
    // A null node is accepted, so the result of taskNode for an empty path can be passed on
    // unchecked.
    if (!active || !node)
        return;
    QMutexLocker lock(&mutex);
    addTo(*node, d);
}

void Profiler::addDuration(const QString& task, const boost::posix_time::time_duration& d)
{
    add({&task}, d);
}

void Profiler::addDuration(const QString& task, const QString& subTask, const boost::posix_time::time_duration& d)
{
    add({&task, &subTask}, d);
}

void Profiler::addDuration(const QString& task, const QString& subTask, const QString& subSubTask,
                           const boost::posix_time::time_duration& d)
{
    add({&task, &subTask, &subSubTask}, d);
}

// Takes no lock; the callers hold the mutex. "A/B" finds B below A, so a name containing a slash
// cannot be reached. An empty path looks for a subtask with an empty name and does not return the
// root.
const ProfilerTask* Profiler::find(const QString& path) const
{
    const ProfilerTask* node = &taskWholeRun;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        const auto it = node->subTasks.find(part);
        if (it == node->subTasks.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

boost::posix_time::time_duration Profiler::totalDuration(const QString& path) const
{
    QMutexLocker lock(&mutex);
    const ProfilerTask* t = find(path);
    return t ? t->duration : boost::posix_time::time_duration(0, 0, 0);
}

std::vector<int> Profiler::durationsMs(const QString& path) const
{
    // The result is copied while the lock is held, so later additions do not affect it.
    QMutexLocker lock(&mutex);
    const ProfilerTask* t = find(path);
    return t ? t->pieces : std::vector<int>();
}

int Profiler::writeReport()
{
    if (!active)
        return 0;
    const boost::posix_time::ptime end = localNow();
    // Gives the top-level tasks their reference: a task of 2 s in a run of 10 s prints 20 %.
    taskWholeRun.duration = end - startTime;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << "Failed to open file for profiling.";
        return -1;
    }
    std::ostringstream out;
    out << "Start time: " << startTime << '\n';
    out << "End time: " << end << '\n';
    out << "Total profiling duration: " << taskWholeRun.duration << '\n' << '\n';
    writeTaskTree(out, taskWholeRun, 0);
    const std::string text = out.str();
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    return 0;
}
