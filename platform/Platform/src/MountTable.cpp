/*
 * Answers which mount a path lies on and what kind of drive that is, from the text of mountinfo.
 * The text is parsed into entries once per table; a lookup then resolves the path's links, picks
 * the deepest mount point that holds it and classifies the entry by file system type, then by the
 * removable flag of its block device. A table is a snapshot: later mounts show up only in a newly
 * built one.
 */
#include <platform/MountTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vx {

namespace {

// mountinfo writes blanks, tabs, line breaks and backslashes of names as octal escapes.
QString unescape(const QString& field)
{
    // The three characters after a backslash are read in base 8: "a\040b" gives code 32 and so "a
    // b". A backslash with fewer than three characters after it, or with no number there, is
    // copied as it stands.
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(QChar(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

// Climbs from the full path to the nearest existing folder. With /link pointing to /data and
// nothing below it, "/link/new/f" leaves existing "/link" and rest "/new/f", which gives
// "/data/new/f".
QString cleanAbsolute(const QString& path)
{
    QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The existing part of the path with its links resolved, the rest as written.
    QString existing = clean;
    QString rest;
    while (!existing.isEmpty() && existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return clean;
    // A canonical part of "/" joined to "/x" would read "//x", so the result is cleaned again.
    return QDir::cleanPath(canonical + rest);
}

bool holds(const QString& mountPoint, const QString& path)
{
    // The root needs its own case, because the test below would look for a leading "//".
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps "/mnt/data" from holding "/mnt/database".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

bool readsOne(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1";
}

// Hands out a reference, so the setter assigns through it and the reader sees the same pointer.
const MountTable*& systemOverride()
{
    static const MountTable* table = nullptr;
    return table;
}

} // namespace

MountTable MountTable::system()
{
    if (const MountTable* table = systemOverride())
        return *table;
    return fromFile(QStringLiteral("/proc/self/mountinfo"));
}

// The table is not copied here, so it must live until another one or null is set; null brings back
// the real mounts.
void MountTable::setSystemTableForTests(const MountTable* table)
{
    systemOverride() = table;
}

MountTable MountTable::fromFile(const QString& mountInfoPath, const QString& blockFolder)
{
    QFile file(mountInfoPath);
    // An unreadable file gives an empty table, for which every path has no drive and the kind
    // None.
    if (!file.open(QIODevice::ReadOnly)) {
        MountTable table;
        table.m_blockFolder = blockFolder;
        return table;
    }
    return fromMountInfo(QString::fromUtf8(file.readAll()), blockFolder);
}

MountTable MountTable::fromMountInfo(const QString& mountInfoText, const QString& blockFolder)
{
    MountTable table;
    table.m_blockFolder = blockFolder;
    const QStringList lines = mountInfoText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // In "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" the number of optional fields
        // varies, so the dash is searched from index 6 on. It is found at 7, the type at 8 and the
        // source at 9.
        const int separator = fields.indexOf(QStringLiteral("-"), 6);
        if (separator < 6 || separator + 1 >= fields.size())
            continue;
        MountEntry entry;
        entry.device = fields.at(2);
        // Names are decoded only after the split, since a decoded blank would break one name into
        // two fields.
        entry.mountPoint = QDir::cleanPath(unescape(fields.at(4)));
        // Lower case is what the type comparisons in kindOf expect.
        entry.fileSystemType = unescape(fields.value(separator + 1)).toLower();
        entry.source = unescape(fields.value(separator + 2));
        if (!entry.mountPoint.startsWith(QLatin1Char('/')) || entry.fileSystemType.isEmpty())
            continue;
        table.m_entries.append(entry);
    }
    return table;
}

// The result points into this table's entries and must not be used after the table is gone.
const MountEntry* MountTable::driveOf(const QString& path) const
{
    if (path.isEmpty() || m_entries.isEmpty())
        return nullptr;
    const QString clean = cleanAbsolute(path);
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : m_entries) {
        if (!holds(entry.mountPoint, clean))
            continue;
        // All candidates are leading parts of the same path, so the longest is the deepest:
        // "/home" beats "/" for "/home/u". On equal length the later line wins, as a later mount
        // covers an earlier one at the same place.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = &entry;
    }
    return best;
}

DriveKind MountTable::kindOf(const QString& path) const
{
    const MountEntry* entry = driveOf(path);
    return entry ? kindOf(*entry) : DriveKind::None;
}

DriveKind MountTable::kindOf(const MountEntry& entry) const
{
    const QString& type = entry.fileSystemType;
    if (isNetworkFileSystem(type))
        return DriveKind::Remote;
    if (isPseudoFileSystem(type))
        return DriveKind::Unsupported;
    if (type == QLatin1String("iso9660") || type == QLatin1String("udf"))
        return DriveKind::Removable;
    // Major number 0 marks mounts without a block device of their own, which have no flag to read.
    if (!entry.device.isEmpty() && !entry.device.startsWith(QLatin1String("0:"))) {
        const QString base = m_blockFolder + QLatin1Char('/') + entry.device;
        // A partition's folder has no such flag; it lies inside the folder of its disk, reached by
        // "..". The path must stay uncleaned, as the device entry is a link and ".." has to apply
        // to its target.
        if (readsOne(base + QStringLiteral("/removable")) || readsOne(base + QStringLiteral("/../removable")))
            return DriveKind::Removable;
    }
    return DriveKind::Fixed;
}

bool MountTable::isNetworkFileSystem(const QString& type)
{
    static const char* const network[] = {"nfs",        "nfs4", "cifs", "smb3",      "smbfs",
                                          "fuse.sshfs", "sshfs", "9p",  "afs",       "ceph",
                                          "glusterfs",  "fuse.glusterfs", "davfs", "fuse.davfs2"};
    for (const char* name : network)
        if (type == QLatin1String(name))
            return true;
    return false;
}

bool MountTable::isPseudoFileSystem(const QString& type)
{
    static const char* const pseudo[] = {"proc",      "sysfs",    "tmpfs",      "ramfs",     "devtmpfs",
                                         "devpts",    "cgroup",   "cgroup2",    "debugfs",   "tracefs",
                                         "securityfs", "pstore",  "bpf",        "configfs",  "fusectl",
                                         "mqueue",    "hugetlbfs", "autofs",    "binfmt_misc", "efivarfs",
                                         "rpc_pipefs", "nsfs",    "selinuxfs"};
    for (const char* name : pseudo)
        if (type == QLatin1String(name))
            return true;
    return false;
}

} // namespace vx
