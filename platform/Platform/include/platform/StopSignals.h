#pragma once

#include <functional>

class QObject;

namespace vx {

// SIGTERM (what a service manager sends) and SIGINT as a program's ordinary stop request.
//
// Libraries may install handlers of their own for these signals (the embedded database engine
// does so when it attaches a database, and then takes the database down without ending the
// process). A program that opens the database therefore blocks both signals first thing in
// main(), before any thread exists: every thread started later inherits the block, so no
// handler ever runs, and the program reads the signals through watchStopSignals into its event
// loop. The block would pass through exec to the programs it starts: they start through
// platform/ChildProcess.h, which unblocks both in the child.

// Blocks SIGTERM and SIGINT in the calling thread (and so in every thread it starts later).
// False when the mask cannot be changed.
bool blockStopSignals();

// Undoes blockStopSignals for the calling thread: a signal that is pending or arrives later takes
// its default action (the process ends).
bool unblockStopSignals();

// Calls `onStop` with the signal's number, in the thread of `context` (its event loop, or
// QCoreApplication::processEvents), each time SIGTERM or SIGINT arrives, also for a signal that
// was already pending. Blocks both signals in the calling thread, which must be `context`'s
// thread. The watch ends with `context`. False (logged) when the signal descriptor cannot be made;
// the block is then lifted in the calling thread, so that the signals end the process at once.
bool watchStopSignals(QObject* context, std::function<void(int signalNumber)> onStop);

// "SIGTERM", "SIGINT", else "signal".
const char* stopSignalName(int signalNumber);

} // namespace vx
