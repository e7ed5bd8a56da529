// Stand-in for the distributor in the settings dialog's tests: records how it was started
// (working folder, arguments, descriptors beyond 0 to 2) in the file VX_STANDIN_RECORD names.
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <dirent.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const QByteArray recordPath = qgetenv("VX_STANDIN_RECORD");
    if (recordPath.isEmpty())
        return 1;
    QStringList lines;
    char folder[4096] = {};
    lines << QStringLiteral("cwd:") + QString::fromLocal8Bit(getcwd(folder, sizeof(folder)) ? folder : "");
    lines << QStringLiteral("args:%1").arg(argc - 1);
    QStringList descriptors;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            const QString name = QString::fromLatin1(entry->d_name);
            bool ok = false;
            const int fd = name.toInt(&ok);
            if (ok && fd > 2 && fd != own)
                descriptors << name;
        }
        closedir(dir);
    }
    lines << QStringLiteral("fds:") + descriptors.join(QLatin1Char(','));
    QFile record(QString::fromLocal8Bit(recordPath));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append))
        return 2;
    record.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return 0;
}
