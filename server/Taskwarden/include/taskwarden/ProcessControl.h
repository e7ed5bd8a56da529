#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace vx::taskwarden {

// One process as /proc shows it.
struct ProcessId
{
    pid_t pid = 0;
    unsigned long long startTime = 0; // clock ticks after boot (field 22 of /proc/<pid>/stat)
};

// Starts `program` (absolute path) detached in its own session: no descriptor of the caller
// beyond standard input, output and error, which lead to /dev/null. False when it could not be
// started; `started` then stays empty.
bool startDetachedClean(const QString& program, const QStringList& arguments, const QString& workingFolder,
                        ProcessId* started);

// The process's start time, or 0 when it does not exist (or is not this user's).
unsigned long long processStartTime(pid_t pid);
// The executable of a live process of this user ("" when unknown).
QString processExecutable(pid_t pid);
// Live processes of this user whose parent is `parent`.
std::vector<ProcessId> childProcesses(pid_t parent);
// Whether `id` still names the same live process.
bool isSameProcess(const ProcessId& id);

// Distributors this program started, remembered in a file of the machine data folder so that a
// new instance knows them too.
class DistributorRegistry
{
public:
    static QString filePath();
    static void add(const ProcessId& id);
    static std::vector<ProcessId> live(); // entries that still name their process; drops the rest
    static void remove(const ProcessId& id);
};

} // namespace vx::taskwarden
