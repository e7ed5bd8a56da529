#pragma once

#include <QString>
#include <QStringList>

namespace vx {
class MountTable;
}

// True when more than one process of this user runs the program `imageName` (".exe" dropped)
// of this program folder; the caller is one of them.
bool isApplicationRunning(QString imageName);

// Each path taken as it is, in absolute form (mount points resolve already), appended to
// `resolved` in order. 1: some path lies on a removable device; 0: none does; -1 with
// `errorText`: a path whose folder does not exist ("Directory not existing or not reachable.\n")
// or an empty result ("No output generated.\n"). `onLocalDrive`: some path lies on a local
// (not network) file system.
int resolveNetworkPaths(QStringList paths, QStringList& resolved, QString& errorText, bool& onLocalDrive);
// The same on the given mount table (the system's in the overload above).
int resolveNetworkPaths(QStringList paths, QStringList& resolved, QString& errorText, bool& onLocalDrive,
                        const vx::MountTable& mounts);
