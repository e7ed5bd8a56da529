#pragma once

#include <platform/MountTable.h>

#include <QString>
#include <QStringList>

// Path operations of the viewer over the machine's mounts. A path's drive is the mount that
// holds it; network mounts are "network drives". Mount points resolve already, so converted
// paths stay as they are, in absolute form.
class CommonViewerFunctions
{
public:
    CommonViewerFunctions(); // on the system's mount table, read now
    explicit CommonViewerFunctions(const vx::MountTable& mounts);

    // True when no path lies on a drive that is not a network drive (an empty list: true).
    bool arePathsOnNetworkDrives(QStringList paths) const;

    // Appends the clean absolute form of each path to `cleanPaths` (not cleared). 0; 1 when a path
    // lay on a removable device or an optical disc; -1 with `errorText` for a path on a
    // pseudo or memory file system ("... - Unsupported Drive Type.\n", the paths before it
    // stay appended) or for an empty list ("... - No output generated.\n").
    int obtainNetworkCleanPaths(QStringList paths, QStringList& cleanPaths, QString& errorText) const;

private:
    vx::MountTable m_mounts;
};
