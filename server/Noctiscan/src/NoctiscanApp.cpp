#include "NoctiscanApp.h"

#include "TimeTexts.h"

#include <QDebug>
#include <platform/Folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <exception>
#include <new>

NoctiscanApp::NoctiscanApp(int& argc, char** argv) : QCoreApplication(argc, argv)
{
    const int parameters = argc - 1;
    if (parameters >= 1)
        patientID = QString::fromLocal8Bit(argv[1]);
    if (parameters >= 2)
        startTime = QString::fromLocal8Bit(argv[2]);
    if (parameters >= 3)
        endTime = QString::fromLocal8Bit(argv[3]);
    if (parameters >= 4)
        mode = QString::fromLocal8Bit(argv[4]);
    if (parameters == 5)
        markerID = QString::fromLocal8Bit(argv[5]);
}

NoctiscanApp::~NoctiscanApp()
{
    delete workerObjectInstance;
    delete databaseObjectInstance;
}

bool NoctiscanApp::init()
{
    bool ok = false;
    const int id = patientID.toInt(&ok, 10);
    if (!ok || id <= 0) {
        qCritical().noquote() << "NoctiscanApp::init - Please provide a valid patientID!";
        return false;
    }
    // The id is bound as this integer from here on.
    patientID = QString::number(id);
    qInfo().noquote() << "NoctiscanApp::init - started application with parameters: patientID=" + patientID + ", startTime=" + startTime +
                             ", endTime=" + endTime + "; mode=" + mode;
    if (noctiscan::readTimeOrInvalid(startTime).is_not_a_date_time()) {
        qCritical().noquote() << "NoctiscanApp::init - Please provide a valid start time in the form of: 2023-09-05T18:00:00";
        return false;
    }
    if (noctiscan::readTimeOrInvalid(endTime).is_not_a_date_time()) {
        qCritical().noquote() << "NoctiscanApp::init - Please provide a valid end time in the form of: 2023-09-05T18:00:00";
        return false;
    }
    databaseObjectInstance = new (std::nothrow) NoctiscanDatabase(patientID, startTime, endTime);
    if (!databaseObjectInstance) {
        qCritical().noquote() << "NoctiscanApp::init - Unable to instantiate database object instance.";
        return false;
    }
    if (!databaseObjectInstance->init()) {
        qCritical().noquote() << "NoctiscanApp::init - Unable to initialize database object instance.";
        return false;
    }
    workerObjectInstance = new (std::nothrow) NoctiscanWorker(patientID, startTime, endTime, mode, markerID, databaseObjectInstance);
    if (!workerObjectInstance) {
        qCritical().noquote() << "NoctiscanApp::init - Unable to initialite worker instance.";
        return false;
    }
    return true;
}

bool NoctiscanApp::calculate()
{
    const bool ok = workerObjectInstance->performTask();
    if (!ok)
        qCritical().noquote() << "NoctiscanApp::calculate - performTask returned with error.";
    return ok;
}

bool NoctiscanApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception caught in VelkApplication::notify : ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception caught in VelkApplication::notify : ");
    }
    return false;
}

int runLogCheck(const QString& path, int waitMs)
{
    QThread::msleep(static_cast<unsigned long>(waitMs));
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    // Only our own logs: a regular file, no link, named like one, in our Log folder.
    const QString logFolder = QDir(vx::machineDataFolder() + QStringLiteral("/Velk/Log")).canonicalPath();
    static const QRegularExpression name(QStringLiteral("^Noctiscan_.*\\.log$"));
    if (info.isSymLink() || !info.isFile() || logFolder.isEmpty() || !name.match(info.fileName()).hasMatch()
        || QFileInfo(info.canonicalFilePath()).absolutePath() != logFolder)
        return 0;
    QFile file(info.canonicalFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    const QByteArray text = file.readAll();
    file.close();
    if (!text.contains("CRITICAL"))
        QFile::remove(info.canonicalFilePath());
    return 0;
}
