/*
 * Runs one detection from the command line: the constructor copies the positional arguments, init
 * checks them and builds the database object and then the worker that uses it, and calculate hands
 * over to the worker. calculate may only follow an init that returned true, since it uses the
 * worker without testing it. The application owns both objects, and notify keeps exceptions from
 * event handlers out of Qt's event loop.
 */
#include "NoctiscanApp.h"

#include "TimeTexts.h"

#include <QDebug>

#include <exception>
#include <new>

NoctiscanApp::NoctiscanApp(int& argc, char** argv) : QCoreApplication(argc, argv)
{
    // argv[0] is the program's name and is not counted. Missing arguments leave their strings
    // empty, and init then rejects an empty id.
    const int parameters = argc - 1;
    if (parameters >= 1)
        patientID = QString::fromLocal8Bit(argv[1]);
    if (parameters >= 2)
        startTime = QString::fromLocal8Bit(argv[2]);
    if (parameters >= 3)
        endTime = QString::fromLocal8Bit(argv[3]);
    if (parameters >= 4)
        mode = QString::fromLocal8Bit(argv[4]);
    // Read only with exactly five parameters; with six or more markerID stays empty.
    if (parameters == 5)
        markerID = QString::fromLocal8Bit(argv[5]);
}

NoctiscanApp::~NoctiscanApp()
{
    // The worker was given the database pointer, so it goes first. Either pointer may still be
    // null after a failed init, which delete accepts.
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
    // The id printed here is the normalised one: an argument of "007" appears as 7.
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
    // On failure the object stays in the member and the destructor releases it.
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
    // Reached only after an exception; the event is reported as not handled and the program goes
    // on.
    return false;
}
