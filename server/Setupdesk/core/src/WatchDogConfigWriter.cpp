#include <setupdeskcore/WatchDogConfigWriter.h>

#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

bool WatchDogConfigWriter::writeWatchdogConfig()
{
    return writeWatchdogConfig(QCoreApplication::applicationDirPath());
}

bool WatchDogConfigWriter::writeWatchdogConfig(const QString& programFolder)
{
    const QString folder = vx::machineDataFolder() + QStringLiteral("/Velk/");
    const QString fileName = QStringLiteral("watchdog.ini");
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCritical().noquote() << QStringLiteral("Could not create directory: %1").arg(folder);
        return false;
    }
    QFile file(folder + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << QStringLiteral("Could not open watchdog file: %1").arg(fileName);
        return false;
    }
    const QString fetchwell = QStringLiteral("Fetchwell");
    const QString taskwarden = QStringLiteral("Taskwarden");
    const QString content = QStringLiteral("WatchedAppPaths=") + programFolder + '/' + fetchwell + ';'
        + programFolder + '/' + taskwarden + '\n' + QStringLiteral("WatchedAppNames=") + fetchwell + ';'
        + taskwarden + '\n' + QStringLiteral("CheckPeriod=5000");
    const QByteArray bytes = content.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        qCritical().noquote() << QStringLiteral("Could not open watchdog file: %1").arg(fileName);
        return false;
    }
    return true;
}
