#pragma once

#include <QString>

namespace vx {

// Name of the embedded engine's configuration file beside the programs.
constexpr const char* EmbeddedFirebirdConfigFile = "firebird.conf";

// Name of our own lock file in the engine's lock folder; see EmbeddedFirebirdAttachLock.
constexpr const char* EmbeddedFirebirdAttachLockFile = "vireonix_attach.lock";

// Makes the embedded Firebird engine of this process read our firebird.conf beside the
// programs (shared server mode, so that several processes can hold one database file at once):
// sets FIREBIRD to the program folder when that file lies there. Without the file an inherited
// FIREBIRD stays as it is. Must run before the first attachment in the process (the engine reads
// its configuration once); every program reaches it through the database connector and the test
// support calls it first. Runs once per process; later calls answer the same. Returns the folder
// FIREBIRD names afterwards (empty: the engine's own default configuration, logged once).
QString useSharedEmbeddedFirebird();

// The engine keeps each database's lock table in a file that all processes on the database map,
// guarded by process-shared mutexes that the engine as packaged here creates without robustness.
// Our programs make every process-shared mutex robust (src/SharedMutexRecovery.cpp): a process
// that ends while holding one (SIGKILL, a crash) no longer blocks the others for good; the next
// lock takes it over, and the engine repairs a queue change the dead process left half done (not
// every change: a death elsewhere in a lock operation can still leave the table broken). The
// number of such take-overs in this process.
int sharedMutexTakeOvers();

// The engine's lock folder: FIREBIRD_LOCK, else the engine's default "/tmp/firebird".
QString embeddedFirebirdLockFolder();

// Serialises every attach and detach of an embedded Firebird database by our processes. The
// engine removes a database's lock file by name when the last process of its lock table detaches;
// a process attaching in that instant keeps the removed file and ends up on a lock table of its
// own (it sees none of the others' commits, and its own detach later removes the others' file).
// An exclusive flock on EmbeddedFirebirdAttachLockFile in the lock folder, held for the life of
// this object, keeps attaches out of that instant. Nests within a process (threads wait for each
// other; a holder may take it again). Blocks until the lock is free; a lock file that cannot be
// opened is logged and the attach goes ahead unserialised.
class EmbeddedFirebirdAttachLock
{
public:
    EmbeddedFirebirdAttachLock();
    ~EmbeddedFirebirdAttachLock();
    EmbeddedFirebirdAttachLock(const EmbeddedFirebirdAttachLock&) = delete;
    EmbeddedFirebirdAttachLock& operator=(const EmbeddedFirebirdAttachLock&) = delete;
};

// The first engine lock file ("fb_lock_*") this process holds whose name was removed (empty when
// none): the sign of a private lock table.
QString removedEmbeddedFirebirdLockFile();

// To be called under EmbeddedFirebirdAttachLock right after an attach succeeded. The first call
// registers the exit handler that takes the attach lock and keeps it while the client library
// detaches what is still open at exit. Then checks that no lock file of the process was removed;
// if one was, logs the fault as critical, returns false with the reason in `error` and marks the
// process: the caller must keep the attachment (its detach would remove the others' lock file),
// and at exit the process ends without the client library's clean-up.
bool checkEmbeddedFirebirdAttachment(QString* error = nullptr);

} // namespace vx
