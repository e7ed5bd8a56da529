/*
 * Classifies paths by the kind of mount that holds them, as told by the mount table kept in the
 * object. One method answers yes or no for a whole list, the other turns the list into clean
 * absolute paths and reports what it met on the way.
 */
#include <viewercommon/CommonViewerFunctions.h>

#include <QDir>
#include <QFileInfo>

CommonViewerFunctions::CommonViewerFunctions()
    : m_mounts(vx::MountTable::system())
{
}

CommonViewerFunctions::CommonViewerFunctions(const vx::MountTable& mounts)
    : m_mounts(mounts)
{
}

bool CommonViewerFunctions::arePathsOnNetworkDrives(QStringList paths) const
{
    for (const QString& path : paths) {
        const vx::DriveKind kind = m_mounts.kindOf(QFileInfo(path).absoluteFilePath());
        // A path that no mount holds counts as network here, so only a known local or unsupported
        // drive gives false.
        if (kind != vx::DriveKind::None && kind != vx::DriveKind::Remote)
            return false;
    }
    return true;
}

int CommonViewerFunctions::obtainNetworkCleanPaths(QStringList paths, QStringList& cleanPaths,
                                                   QString& errorText) const
{
    errorText.clear();
    bool removable = false;
    // The caller's list may already hold entries, so its size cannot tell whether this call added
    // any.
    bool appended = false;
    for (const QString& path : paths) {
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        switch (m_mounts.kindOf(absolute)) {
        case vx::DriveKind::Removable:
            removable = true;
            break;
        case vx::DriveKind::Fixed:
        case vx::DriveKind::Remote: // the mount point resolves the share already
        case vx::DriveKind::None:   // held by no mount: taken as it is
            break;
        case vx::DriveKind::Unsupported:
            errorText = QStringLiteral("CommonViewerFunctions::obtainNetworkCleanPaths - Unsupported Drive Type.\n");
            // Ends the loop at once; a removable drive seen earlier is no longer reported.
            return -1;
        }
        cleanPaths.append(absolute);
        appended = true;
    }
    if (!appended) {
        errorText = QStringLiteral("CommonViewerFunctions::obtainNetworkCleanPaths - No output generated.\n");
        return -1;
    }
    return removable ? 1 : 0;
}
