#pragma once

#include <QList>
#include <QString>

namespace vx {

// What kind of drive a path lies on, after the mount that holds it.
enum class DriveKind {
    None,        // no mount holds the path (an empty or unreadable table)
    Fixed,       // a local disk
    Removable,   // a removable device (USB stick, card reader) or an optical disc (iso9660, udf)
    Remote,      // a network file system (nfs, cifs, smb3, sshfs, ...)
    Unsupported, // a pseudo or memory file system (proc, sysfs, tmpfs, ...)
};

// One mount of the mount table.
struct MountEntry
{
    QString mountPoint;     // absolute, without a trailing "/" except for the root "/"
    QString fileSystemType; // lower case ("ext4", "cifs", "fuse.sshfs")
    QString device;         // "major:minor"
    QString source;         // "/dev/sdb1", "//srv/share"
};

// The mounts of this machine as /proc/self/mountinfo lists them, classified. A path's drive
// is the mount with the longest mount point that holds it (the later of equal mount points,
// which hides the earlier one). Removable block devices are those whose sysfs entry
// <blockFolder>/<major:minor>/removable (or that of the whole disk above a partition) reads 1.
class MountTable
{
public:
    // The running system's table (/proc/self/mountinfo, /sys/dev/block), read now.
    static MountTable system();
    // Tests: while set (not null), system() gives a copy of `table` instead. Not thread-safe;
    // set and reset it in the thread that uses it, with no other thread asking meanwhile.
    static void setSystemTableForTests(const MountTable* table);
    // A table of the given mountinfo text; `blockFolder` stands for /sys/dev/block.
    static MountTable fromMountInfo(const QString& mountInfoText,
                                    const QString& blockFolder = QStringLiteral("/sys/dev/block"));
    // The same from a file; an unreadable file gives an empty table.
    static MountTable fromFile(const QString& mountInfoPath,
                               const QString& blockFolder = QStringLiteral("/sys/dev/block"));

    const QList<MountEntry>& entries() const { return m_entries; }

    // The mount holding `path` (made absolute and clean; symbolic links of its existing
    // part resolved); null when none does.
    const MountEntry* driveOf(const QString& path) const;
    DriveKind kindOf(const QString& path) const;
    DriveKind kindOf(const MountEntry& entry) const;

    static bool isNetworkFileSystem(const QString& type);
    static bool isPseudoFileSystem(const QString& type);

private:
    QList<MountEntry> m_entries;
    QString m_blockFolder;
};

} // namespace vx
