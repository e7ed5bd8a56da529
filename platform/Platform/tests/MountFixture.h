#pragma once

#include <platform/MountTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vx::test {

// A mount table of its own over folders of a temporary folder: the root "/" on a fixed disk,
// and below root() the mounts "disk" (ext4), "share" (cifs), "nfs" (nfs4), "ssh" (fuse.sshfs),
// "usb" (vfat on a removable device), "card" (ext4 on a partition of a removable disk), "cd"
// (iso9660), "ram" (tmpfs), "proc" (proc) and "my share" (cifs, its blank escaped), and
// "share/local" (ext4 mounted inside the share). Every mount folder exists.
class MountFixture
{
public:
    MountFixture()
    {
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        const QString block = m_root + QStringLiteral("/sys-block");
        QDir().mkpath(block + QStringLiteral("/8:16"));
        // A partition's entry links into its disk's folder, as in sysfs.
        QDir().mkpath(block + QStringLiteral("/sdc/sdc1"));
        QFile::link(block + QStringLiteral("/sdc/sdc1"), block + QStringLiteral("/8:33"));
        write(block + QStringLiteral("/8:16/removable"), "1\n");
        write(block + QStringLiteral("/sdc/removable"), "1\n");
        QDir().mkpath(block + QStringLiteral("/8:1"));
        write(block + QStringLiteral("/8:1/removable"), "0\n");
        struct Mount
        {
            const char* folder;
            const char* device;
            const char* type;
            const char* source;
        };
        const Mount mounts[] = {
            {"disk", "8:2", "ext4", "/dev/sda2"},
            {"share", "0:51", "cifs", "//srv/eeg"},
            {"nfs", "0:52", "nfs4", "srv:/export"},
            {"ssh", "0:53", "fuse.sshfs", "user@srv:/data"},
            {"usb", "8:16", "vfat", "/dev/sdb"},
            {"card", "8:33", "ext4", "/dev/sdc1"},
            {"cd", "11:0", "iso9660", "/dev/sr0"},
            {"ram", "0:60", "tmpfs", "tmpfs"},
            {"proc", "0:61", "proc", "proc"},
            {"my share", "0:62", "cifs", "//srv/my\\040share"},
            {"share/local", "8:3", "ext4", "/dev/sda3"},
        };
        m_text = QStringLiteral("21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
        int id = 30;
        for (const Mount& m : mounts) {
            const QString folder = m_root + QLatin1Char('/') + QLatin1String(m.folder);
            QDir().mkpath(folder);
            QString escaped = folder;
            escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
            const QString device = QLatin1String(m.device);
            m_text += QStringLiteral("%1 21 %2 / %3 rw,nosuid - %4 %5 rw\n")
                          .arg(id++)
                          .arg(device, escaped, QLatin1String(m.type), QLatin1String(m.source));
        }
        m_table = MountTable::fromMountInfo(m_text, block);
    }

    QString root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    const MountTable& table() const { return m_table; }
    QString mountInfoText() const { return m_text; }

private:
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_text;
    MountTable m_table;
};

} // namespace vx::test
