#pragma once

#include <QProcess>

#include <spawn.h>

namespace vx {

// Every child our programs start begins with SIGTERM and SIGINT unblocked and at their default
// action, whatever its parent blocked (the programs block both in main(), see StopSignals.h) or
// ignored: a child that is not one of ours ends on them, and one of ours blocks them again itself.

// In the child between fork and exec; async-signal-safe.
void restoreStopSignalsInChild();

// The same for posix_spawn, added to `attributes` (their other flags, defaults and mask stay;
// the mask is the calling thread's less the two). Call it after the attributes' own flags are
// set. False when the attributes cannot be changed.
bool restoreStopSignalsOnSpawn(posix_spawnattr_t* attributes);

// A QProcess whose children start so (start and open). Qt 5 starts a detached child without the
// hook, so detached starts go through startDetachedClean (DetachedProcess.h) instead.
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(QObject* parent = nullptr);
    bool startDetached(qint64* pid = nullptr) = delete;

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif
};

} // namespace vx
