/*
 * Runs the control loop of a background service: it hands pending patients to a calculation thread
 * and holds back new ones while one is running or disk space is low. Worker threads report by
 * signals, and the slots here mostly set flags that the loop in slot_runCalculationOnDbChange
 * reads about twice a second. The links between this object and its workers are direct, so such a
 * slot runs in the emitting thread, and a sleep in it holds up that worker, not the loop.
 * patientMutex guards the current patient, which several threads use. The settings must load and
 * the threads must start before the loop runs.
 */
#include <taskwarden/Taskwarden.h>

#include <taskwarden/PersistencyHandler.h>
#include <taskwarden/PipeManager.h>
#include <taskwarden/VelkInterfaceManager.h>

#include <freespacechecker/FreeSpaceChecker.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/Folders.h>
#include <vireonixservercommon/ConfigReader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>

namespace {
const char* const kTitle = "Taskwarden";

// Hands the result back so that calls can be chained with &&: the first failed connection skips
// the rest, and the log names the signal it stopped at.
bool linked(bool ok, const char* what)
{
    if (!ok)
        qCritical().noquote() << "Taskwarden: connection failed: " << what;
    return ok;
}
} // namespace

QString Taskwarden::commonConfigPath()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/") + QStringLiteral("VireonixCommonConfig_V2_2")
        + QStringLiteral(".ini");
}

Taskwarden::Taskwarden(QObject* parent)
    : QObject(parent)
{
    // Qt can carry these types through a queued connection only once they are registered, and the
    // name has to match the text inside the SIGNAL and SLOT macros.
    qRegisterMetaType<CalculationPatientInfo>("CalculationPatientInfo");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    configReader = new ConfigReader(commonConfigPath());
    pipeThread = new PipeManager(this);
    // The name has no suffix because QLibrary adds the platform's own. Nothing is loaded yet; the
    // interface thread loads it when it connects to the distributor.
    clientLibrary = new QLibrary(vx::programFolder() + QStringLiteral("/Hublink"));
    persistencyThread = new PersistencyHandler(configReader, this);
    interfaceThread = new VelkInterfaceManager(configReader, clientLibrary, this);
    freeSpaceChecker = FreeSpaceChecker::startChecking(nullptr, true);
}

// Calls each stop slot directly as a plain method, so the threads are told to stop even when
// start-up failed before the stop signals were connected. quit() ends an event loop if the thread
// runs one, and wait() blocks until run() has returned.
Taskwarden::~Taskwarden()
{
    qInfo().noquote() << "Taskwarden::destructor: Quiting the Pipe Manager.";
    if (pipeThread) {
        pipeThread->slot_stopPipeThread();
        pipeThread->quit();
        // This thread alone has a time limit and is ended by force after 1000 ms. The two below
        // are waited for as long as they take, so a slow step in one of them delays the shutdown.
        if (!pipeThread->wait(1000)) {
            qInfo().noquote() << "Taskwarden::destructor: Terminating the Pipe Manager.";
            pipeThread->terminate();
            pipeThread->wait();
        }
    }
    qInfo().noquote() << "Taskwarden::destructor: Quiting the Persistancy Manager.";
    if (persistencyThread) {
        persistencyThread->slot_stopDBThread();
        persistencyThread->quit();
        persistencyThread->wait();
    }
    qInfo().noquote() << "Taskwarden::destructor: Quiting the Velk Interface Manager.";
    if (interfaceThread) {
        interfaceThread->slot_stopVelkInterfaceThread();
        interfaceThread->quit();
        interfaceThread->wait();
    }
    qInfo().noquote() << "Taskwarden::destructor: Success.";
    FreeSpaceChecker::stopChecking();
    // The threads are children of this object and go with it; they use the reader and the
    // library until they have ended.
    delete pipeThread;
    delete persistencyThread;
    delete interfaceThread;
    pipeThread = nullptr;
    persistencyThread = nullptr;
    interfaceThread = nullptr;
    delete configReader;
    delete clientLibrary;
}

// The log line is written as well as the signal, so the message is kept even when no sender is
// connected.
void Taskwarden::report(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("Critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
    qCritical().noquote() << message;
}

// Sleeps in steps of 50 ms so that a long wait can end soon after a stop request: 5000 means up to
// 100 steps, with the flag checked after each. Waits of 1000 ms or less ignore the flag. The
// length is rounded up to a whole step, so 120 takes 150 ms. It blocks the calling thread and
// handles no events.
void Taskwarden::sleepProcessing(int ms)
{
    for (int waited = 0; waited < ms; waited += 50) {
        QThread::msleep(50);
        if (stopRequested && ms > 1000)
            break;
    }
}

// Takes the lock because the slots that need the ID run in worker threads, while
// slot_listenToPersistencyHandler may be replacing the patient.
QString Taskwarden::currentPatientId()
{
    QMutexLocker lock(&patientMutex);
    return currentPatient.getPatientID();
}

// The connections come before start() so that the thread cannot emit its stop signal unheard. The
// thread is started even if a connection failed; the caller sees false and shuts down again.
bool Taskwarden::startPipeManager()
{
    bool ok = linked(connect(pipeThread, SIGNAL(sig_watchdogStop()), this, SLOT(slot_listenToPipeManager()),
                             Qt::DirectConnection),
                     "sig_watchdogStop");
    ok = ok && linked(connect(this, SIGNAL(sig_stopPipeThread()), pipeThread, SLOT(slot_stopPipeThread()), Qt::DirectConnection),
                      "sig_stopPipeThread");
    pipeThread->start(QThread::InheritPriority);
    qInfo().noquote() << "Starting the Pipe Manager Thread...";
    return ok;
}

// Links to the persistency thread are direct and run at once in whichever thread emits. The two
// links to the HTTP sender are queued, so the emitter does not wait for the sender to do its work.
bool Taskwarden::startPersistencyHandler()
{
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    PersistencyHandler* p = persistencyThread;
    const auto direct = Qt::DirectConnection;
    bool ok = linked(connect(p, SIGNAL(sig_newData()), this, SLOT(slot_listenToPersistencyHandler()), direct), "sig_newData");
    ok = ok && linked(connect(p, SIGNAL(sig_persistencyThreadStop()), this, SLOT(slot_receiveDBThreadStopRequest()), direct), "sig_persistencyThreadStop");
    ok = ok && linked(connect(p, SIGNAL(sig_pluginInactive()), this, SLOT(slot_receivePluginInactiveReport()), direct), "sig_pluginInactive");
    ok = ok && linked(connect(this, SIGNAL(sig_stopDBserverThread()), p, SLOT(slot_stopDBThread()), direct), "sig_stopDBserverThread");
    ok = ok && linked(connect(this, SIGNAL(sig_notifyStartCalculation()), p, SLOT(slot_calculationStarted()), direct), "sig_notifyStartCalculation");
    ok = ok && linked(connect(this, SIGNAL(sig_notifyStopCalculation()), p, SLOT(slot_calculationStopped()), direct), "sig_notifyStopCalculation");
    ok = ok && linked(connect(this, SIGNAL(sig_notifyCalculationErrorFiles(QString, QString)), p,
                              SLOT(slot_labelCalculationErrorFiles(QString, QString)), direct),
                      "sig_notifyCalculationErrorFiles");
    ok = ok && linked(connect(this, SIGNAL(sig_notifyDataErrorFiles(QString, QString)), p,
                              SLOT(slot_labelDataErrorFiles(QString, QString)), direct),
                      "sig_notifyDataErrorFiles");
    // A null sender makes the whole start fail here, whereas for this object's own error signal it
    // costs only a warning.
    ok = ok && sender
        && linked(connect(p, SIGNAL(sig_sendHTTPLog(QString)), sender, SLOT(slot_sendHTTPLog(QString)), Qt::QueuedConnection),
                  "sig_sendHTTPLog");
    ok = ok && sender
        && linked(connect(p, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                          SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection),
                  "sig_sendHTTPError");
    p->start(QThread::InheritPriority);
    qInfo().noquote() << "Starting the Persistency Thread...";
    return ok;
}

// The slots linked directly to this thread's signals may sleep for seconds or minutes. That is
// what spaces out the retries, since the interface thread cannot go on until the slot returns.
bool Taskwarden::startVelkInterfaceManager()
{
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    VelkInterfaceManager* v = interfaceThread;
    const auto direct = Qt::DirectConnection;
    bool ok = linked(connect(this, SIGNAL(sig_stopVelkInterfaceThread()), v, SLOT(slot_stopVelkInterfaceThread()), direct), "sig_stopVelkInterfaceThread");
    ok = ok && linked(connect(this, SIGNAL(sig_startCalculation(CalculationPatientInfo)), v,
                              SLOT(slot_startCalculation(CalculationPatientInfo)), direct),
                      "sig_startCalculation");
    ok = ok && linked(connect(this, SIGNAL(sig_stopCalculation()), v, SLOT(slot_stopCalculation()), direct), "sig_stopCalculation");
    ok = ok && linked(connect(v, SIGNAL(sig_CalculationFinished()), this, SLOT(slot_listenToVelkInterfaceManager()), direct), "sig_CalculationFinished");
    ok = ok && linked(connect(v, SIGNAL(sig_CalculationFailed()), this, SLOT(slot_pluginCalculationFailed()), direct), "sig_CalculationFailed");
    ok = ok && linked(connect(v, SIGNAL(sig_CalculationFileCorrupted(std::vector<QString>)), this,
                              SLOT(slot_pluginDataError(std::vector<QString>)), direct),
                      "sig_CalculationFileCorrupted");
    ok = ok && linked(connect(v, SIGNAL(sig_pluginOccupiedFor()), this, SLOT(slot_pluginOccupied()), direct), "sig_pluginOccupiedFor");
    ok = ok && linked(connect(v, SIGNAL(sig_velkInterfaceThreadStop()), this, SLOT(slot_receiveVelkThreadStopRequest()), direct), "sig_velkInterfaceThreadStop");
    ok = ok && linked(connect(v, SIGNAL(sig_velkDistributorConnectionFailed()), this, SLOT(slot_receiveDistributorFailNote()), direct),
                      "sig_velkDistributorConnectionFailed");
    ok = ok && sender
        && linked(connect(v, SIGNAL(sig_sendHTTPLog(QString)), sender, SLOT(slot_sendHTTPLog(QString)), Qt::QueuedConnection),
                  "sig_sendHTTPLog");
    ok = ok && sender
        && linked(connect(v, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                          SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection),
                  "sig_sendHTTPError");
    // Queued, so the report is handled in this object's own thread when the main loop calls
    // processEvents. A null checker makes the start fail.
    ok = ok && freeSpaceChecker
        && linked(connect(freeSpaceChecker, SIGNAL(sig_sendFreeSpaceInfo(bool)), this, SLOT(slot_isFreeSpaceAvailable(bool)),
                          Qt::QueuedConnection),
                  "sig_sendFreeSpaceInfo");
    // Joins the two workers without passing through this object: the slot runs in the emitting
    // thread and clears a flag that the interface thread is waiting on.
    ok = ok && linked(connect(persistencyThread, SIGNAL(sig_deepSleepNotCalculating()), v, SLOT(slot_deepSleepNotCalculating()), direct),
                      "sig_deepSleepNotCalculating");
    v->start(QThread::InheritPriority);
    qInfo().noquote() << "Starting the Velk Interface Thread...";
    return ok;
}

// Blocks until a stop is requested, so it is the body of the service and not a short slot. The
// first start that fails sets startFailed, which skips the later starts and leads to the common
// exit before the loop.
void Taskwarden::slot_runCalculationOnDbChange()
{
    // A setting the calculation needs, missing or unreadable, is named before anything starts.
    if (!configReader->loadConfigFile()) {
        const QString message = QStringLiteral("Taskwarden: the calculation does not start: %1.")
                                    .arg(configReader->loadFailure());
        report(message);
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        startFailed = true;
        emit sig_stopApplication();
        return;
    }
    if (!startPipeManager()) {
        qCritical().noquote() << "An error occured while starting the Pipe Manager thread.";
        startFailed = true;
        emit sig_stopApplication();
    }
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    if (!sender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning().noquote() << "Taskwarden - unable to connect signal sig_sendHTTPError.";
    if (!startFailed && !startPersistencyHandler()) {
        report(QStringLiteral("An error occured while starting the Persistency Handler thread."));
        startFailed = true;
        emit sig_stopApplication();
    }
    if (!startFailed && !startVelkInterfaceManager()) {
        report(QStringLiteral("An error occured while starting the Velk DLL Interface Manager thread."));
        startFailed = true;
        emit sig_stopApplication();
    }
    if (startFailed) {
        // Ends the process before any calculation (the caller returns -1).
        emit sig_stopDBserverThread();
        emit sig_stopVelkInterfaceThread();
        emit sig_stopPipeThread();
        return;
    }
    qInfo().noquote() << "Running the application logic.";
    QCoreApplication::processEvents();
    while (!stopRequested) {
        // Low disk space blocks new calculations until it is restored.
        if (newPatientAvailable && readyForCalculation && freeSpaceWithinLimit) {
            CalculationPatientInfo patient;
            {
                // The lock covers the copy alone. The signals below run their slots directly, and
                // other threads asking for the patient would have to wait if it were still held.
                QMutexLocker lock(&patientMutex);
                patient = currentPatient;
            }
            // Cleared before the ID is checked, so an empty patient is logged once and not on
            // every pass. That case can arise because slot_isFreeSpaceAvailable raises the flag
            // without loading a patient.
            newPatientAvailable = false;
            if (patient.getPatientID().isEmpty()) {
                qInfo().noquote() << "Taskwarden: no pending patient to start.";
            } else {
                emit sig_startCalculation(patient);
                emit sig_notifyStartCalculation();
                // Holds back the next patient until one of the slots below sets it again.
                readyForCalculation = false;
            }
        }
        QCoreApplication::processEvents();
        // Sets the pace of the loop: a new patient or a stop request is noticed after about half a
        // second at most.
        QThread::msleep(500);
    }
    qInfo().noquote() << "The application logic has stopped.";
    // The pipe thread gets no signal at this point; the destructor stops it.
    emit sig_stopDBserverThread();
    emit sig_stopVelkInterfaceThread();
    qInfo().noquote() << "Stopping the Calculation Manager thread.";
    emit sig_stopApplication();
    QCoreApplication::processEvents();
}

void Taskwarden::slot_listenToPipeManager()
{
    stopRequested = true;
}

// Stores the patient before raising the flag, so the loop cannot see the flag and still read the
// previous patient. The call into the persistency thread's object is made before patientMutex is
// taken.
void Taskwarden::slot_listenToPersistencyHandler()
{
    const CalculationPatientInfo patient = persistencyThread->getPatientInfo();
    QMutexLocker lock(&patientMutex);
    currentPatient = patient;
    newPatientAvailable = true;
}

// The interface thread emits this after every start request it has worked through, failed ones
// included. No new patient is flagged here, so the loop stays idle until another slot does that.
void Taskwarden::slot_listenToVelkInterfaceManager()
{
    emit sig_notifyStopCalculation();
    readyForCalculation = true;
}

// sig_stopCalculation only sets a flag in the interface thread; polling there ends after a bounded
// number of further rounds, not at once.
void Taskwarden::slot_receivePluginInactiveReport()
{
    emit sig_stopCalculation();
    emit sig_notifyStopCalculation();
    readyForCalculation = true;
}

// May run more than once for one patient, because both starting and stopping the plugin emit the
// signal when a library call fails. Each run holds the interface thread for up to five seconds.
// newPatientAvailable is left alone, so this slot asks for no retry.
void Taskwarden::slot_receiveDistributorFailNote()
{
    report(QStringLiteral("Failed: Interface DLL call failed for patient ID: %1").arg(currentPatientId()));
    sleepProcessing(5000);
    emit sig_notifyStopCalculation();
    readyForCalculation = true;
}

// Stops the interface thread itself; setting stopRequested then lets the main loop end and send
// its own stop signals.
void Taskwarden::slot_receiveDBThreadStopRequest()
{
    report(QStringLiteral("Unrecoverable Database loss has been found. Application stop."));
    emit sig_stopVelkInterfaceThread();
    stopRequested = true;
}

void Taskwarden::slot_receiveVelkThreadStopRequest()
{
    report(QStringLiteral("Unrecoverable Error of the Velk interface thread."));
    emit sig_stopDBserverThread();
    emit sig_stopPipeThread();
    stopRequested = true;
}

// Retries a failing patient and gives up on a file after three failures in a row. If file A fails,
// the count goes to 1 and then 2, each with a ten-second wait and a new attempt; the third failure
// has A labelled as an error file and resets the count. Both flags are cleared first so that the
// main loop starts nothing during the wait.
void Taskwarden::slot_pluginCalculationFailed()
{
    readyForCalculation = false;
    newPatientAvailable = false;
    const QString patientId = currentPatientId();
    const QString firstPending = persistencyThread->getFirstPendingFileId(patientId);
    // The count belongs to one file: when the first pending file has changed since the last
    // failure, counting starts again.
    if (firstPending != lastFailedFile) {
        lastFailedFile = firstPending;
        failureCount = 0;
    }
    ++failureCount;
    if (failureCount < 3) {
        sleepProcessing(10000);
        // With the database connection lost, the failure is not held against the file and no retry
        // is asked for; the next patient has to come from the persistency thread.
        if (persistencyThread->isDBConnectionLost()) {
            failureCount = 0;
            emit sig_notifyStopCalculation();
        } else {
            newPatientAvailable = true;
        }
        qWarning().noquote() << QStringLiteral("Retry %1: Plugin calculation failed for patient ID: %2; on file: %3")
                                    .arg(failureCount)
                                    .arg(patientId, firstPending);
    } else {
        if (lastFailedFile.isEmpty())
            lastFailedFile = persistencyThread->getFirstPendingFileId(patientId);
        qWarning().noquote() << QStringLiteral("Failed: Plugin calculation failed for patient ID: %1").arg(patientId);
        emit sig_notifyCalculationErrorFiles(patientId, lastFailedFile);
        lastFailedFile.clear();
        sleepProcessing(5000);
        failureCount = 0;
    }
    // With disk space low this stays false, so a retry flagged above waits until space is
    // restored.
    readyForCalculation = freeSpaceWithinLimit.load();
}

// Tells whether the storage behind the list can be reached, going by the first file alone. It
// climbs from the path towards the root until it meets an existing directory: for /data/rec/a it
// tries the path itself, then /data/rec, then /data. The bare root does not count, since it exists
// even when the storage is not mounted.
bool Taskwarden::isFileStorageReachable(const std::vector<QString>& files)
{
    if (files.empty())
        return false;
    QString path = files.front();
    for (;;) {
        if (path != QLatin1String("\\") && path != QLatin1String("/") && !path.isEmpty() && QFileInfo(path).isDir())
            return true;
        // Backslashes are cut first, and slashes only when none are left. A network path such as
        // \\srv shrinks to a single backslash, which the check above rejects, and the next cut at
        // position 0 ends the search.
        int cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0)
            cut = path.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return false;
        path = path.left(cut);
    }
}

// Joins all names with a bar, as in a|b, including files that do not exist themselves. The result
// is empty when the storage cannot be reached.
QString Taskwarden::joinReachableFileList(const std::vector<QString>& files)
{
    if (!isFileStorageReachable(files))
        return QString();
    QStringList all;
    for (const QString& file : files)
        all << file;
    return all.join(QLatin1Char('|'));
}

// Separates bad files from lost storage. If the storage answers, the files are labelled as data
// errors; if not, they stay unlabelled and the interface thread waits here until it is back or a
// stop is requested. An empty list is replaced by the files the persistency thread finds missing,
// and if there are none the loop is simply released.
void Taskwarden::slot_pluginDataError(std::vector<QString> corruptedFileList)
{
    const QString patientId = currentPatientId();
    if (corruptedFileList.empty()) {
        corruptedFileList = persistencyThread->getMissingFiles(patientId);
        if (corruptedFileList.empty()) {
            readyForCalculation = true;
            return;
        }
    }
    if (isFileStorageReachable(corruptedFileList)) {
        emit sig_notifyDataErrorFiles(patientId, joinReachableFileList(corruptedFileList));
        sleepProcessing(5000);
        readyForCalculation = true;
        return;
    }
    while (!stopRequested) {
        if (isFileStorageReachable(corruptedFileList))
            break;
        QCoreApplication::processEvents();
        sleepProcessing(5000);
    }
    readyForCalculation = true;
}

// Holds the interface thread while the plugin is busy. The index runs from 0 to 600, which makes
// 601 one-second sleeps at most; the wait ends sooner if a stop is requested or another slot sets
// readyForCalculation.
void Taskwarden::slot_pluginOccupied()
{
    qWarning().noquote() << QStringLiteral("Retry: Plugin currently occupied for patient ID: %1; starting again after "
                                           "timeout: 600 s")
                                .arg(currentPatientId());
    for (int pauseIndex = 0; !stopRequested && !readyForCalculation; ++pauseIndex) {
        QThread::msleep(1000);
        QCoreApplication::processEvents();
        if (pauseIndex >= 600)
            readyForCalculation = true;
    }
}

// A good report also raises newPatientAvailable, so the loop takes up the current patient again
// without waiting for the persistency thread.
void Taskwarden::slot_isFreeSpaceAvailable(bool isWithinLimit)
{
    if (isWithinLimit) {
        if (!freeSpaceWithinLimit)
            qInfo().noquote() << "The space has been restored. Continue calculation.";
        readyForCalculation = true;
        freeSpaceWithinLimit = true;
        newPatientAvailable = true;
        return;
    }
    // Low space is acted on once; repeated reports find the flag already false and change nothing.
    if (!freeSpaceWithinLimit)
        return;
    freeSpaceWithinLimit = false;
    // The order matters: ending the hub first records its child processes, and the second call
    // finds the plugins through that record once their parent is gone.
    interfaceThread->terminateProcessesByName(QStringLiteral("VireonixHub.exe"));
    interfaceThread->terminateProcessesByName(QStringLiteral("VireonixPlugin.exe"));
    emit sig_stopCalculation();
    qInfo().noquote() << "The application detected space below the limih 3072 MB. The calculation will stop until the "
                         "the problem is resolved.";
}
