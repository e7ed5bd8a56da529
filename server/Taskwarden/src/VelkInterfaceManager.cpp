/*
 * Drives one calculation at a time in a worker thread, using a C interface resolved at run time
 * from a shared library, a distributor process and a Somnograph child process. Slots called from
 * other threads store the patient or set flags; run() picks them up, starts the processes, sends
 * the configuration, polls for results and asks the plugin to exit. handle, sourceId and targetId
 * are filled while connecting and used by the later calls, and connected tells whether that link
 * can be reused. Outcomes go out as signals. At the end, the library is released before the
 * distributors are stopped.
 */
#include <taskwarden/VelkInterfaceManager.h>

#include <hublink/HublinkApi.h>
#include <platform/ChildProcess.h>
#include <platform/Folders.h>
#include <vireonixservercommon/ConfigReader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>

#include <csignal>
#include <exception>

namespace {
const char* const kThreadTitle = "VelkThread";
const char* const kDistributorName = "VireonixHub";

// Cuts a trailing .exe in any letter case, so VireonixHub.exe becomes VireonixHub and callers can
// use either form.
QString plainProgramName(QString name)
{
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}
} // namespace

VelkInterfaceManager::VelkInterfaceManager(ConfigReader* config, QLibrary* lib, QObject* parent)
    : QThread(parent)
    , library(lib)
    , configReader(config)
    , configBuilder(config)
{
}

// Sets the stop flag before waiting, since run() leaves its loop only when it sees it. Destroying
// a QThread that is still running would abort the program.
VelkInterfaceManager::~VelkInterfaceManager()
{
    threadStop = true;
    if (isRunning())
        wait();
}

// Looks the function up by name on each call, as the library may have been unloaded since. The
// isLoaded check matters because QLibrary::resolve would otherwise try to load the library by
// itself. The result can be null, so callers test it before use.
template <typename F>
F VelkInterfaceManager::resolve(const char* name)
{
    if (!library || !library->isLoaded())
        return nullptr;
    return reinterpret_cast<F>(library->resolve(name));
}

void VelkInterfaceManager::critical(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("Critical"), QLatin1String(kThreadTitle), message, QLatin1String(kThreadTitle));
    qCritical().noquote() << message;
}

void VelkInterfaceManager::note(const QString& message)
{
    emit sig_sendHTTPLog(message);
}

// Sleeps in steps of at most 20 ms and checks threadStop before each one, so 50 is split into 20,
// 20 and 10 and a stop ends it early.
void VelkInterfaceManager::pause(int ms)
{
    for (int waited = 0; waited < ms && !threadStop; waited += 20)
        msleep(qMin(20, ms - waited));
}

// Runs in the caller's thread. The kill signal is linked with the default connection type, so from
// another thread it is queued and carried out when the worker next processes its events.
void VelkInterfaceManager::slot_stopVelkInterfaceThread()
{
    threadStop = true;
    if (deepSleepRunning) {
        emit sig_killDeepSleep();
        QCoreApplication::processEvents();
    }
}

// The patient is stored before the flag is raised, both under the lock, so when run() sees the
// flag and takes the lock it copies the patient that belongs to the request.
void VelkInterfaceManager::slot_startCalculation(CalculationPatientInfo patientInfo)
{
    note(QStringLiteral("VelkInterfaceManager::slot_startCalculation"));
    QMutexLocker lock(&patientMutex);
    currentPatient = patientInfo;
    startRequested = true;
}

void VelkInterfaceManager::slot_stopCalculation()
{
    note(QStringLiteral("VelkInterfaceManager::slot_stopCalculation()"));
    calculationStop = true;
}

// Exists because the string-based connection needs a slot that matches the two arguments of
// finished(); the exit status is not used.
void VelkInterfaceManager::slot_isDeepSleepFinished(int exitCode, QProcess::ExitStatus)
{
    slot_isDeepSleepFinished(exitCode);
}

void VelkInterfaceManager::slot_isDeepSleepFinished(int exitCode)
{
    deepSleepRunning = false;
    qInfo().noquote() << QStringLiteral("VelkInterface Manager Thread: DeepSleep module ended with the code: %1").arg(exitCode);
}

// Needed beside the finished slot: a process that fails to start emits errorOccurred but not
// finished, and without this run() would wait for it without end.
void VelkInterfaceManager::slot_deepSleepError(QProcess::ProcessError error)
{
    deepSleepRunning = false;
    qWarning().noquote() << QStringLiteral("VelkInterface Manager Thread: DeepSleep module ended with an error with code: %1")
                                .arg(int(error));
}

void VelkInterfaceManager::slot_deepSleepStandardOutputReady()
{
    if (!deepSleepProcess)
        return;
    const QByteArray output = deepSleepProcess->readAllStandardOutput();
    // Its last line: the process ends now; the loop kills it only when it does not.
    if (output.contains("Somnograph exit code:"))
        deepSleepRunning = false;
}

// Gives the process five seconds to end by itself and logs its PID if it does not. The kill signal
// is then sent in either case, as killing a process that has already ended does nothing.
void VelkInterfaceManager::endDeepSleep()
{
    constexpr int kExitGraceMs = 5000;
    if (deepSleepProcess && deepSleepProcess->state() != QProcess::NotRunning
        && !deepSleepProcess->waitForFinished(kExitGraceMs))
        qInfo().noquote() << "VelkInterfaceManager::slot_deepSleepStandardOutputReady - Somnograph process hangs and "
                             "will be killed with PID: "
                + QString::number(deepSleepProcess->processId());
    emit sig_killDeepSleep();
    QCoreApplication::processEvents();
}

// Called from the persistency side. It only clears the flag; the worker then leaves its wait loop,
// and endDeepSleep deals with the process.
void VelkInterfaceManager::slot_deepSleepNotCalculating()
{
    deepSleepRunning = false;
}

// Waits for start requests and works through one at a time until threadStop is set. If the
// settings cannot be loaded, the thread ends at once and its signal makes Taskwarden stop the
// application.
void VelkInterfaceManager::run()
{
    qInfo().noquote() << "Running the Velk Interface manager thread.";
    if (!configReader || !configReader->loadConfigFile()) {
        qCritical().noquote() << "VelkInterface Manager Thread: Error while loading the configuration.";
        emit sig_velkInterfaceThreadStop();
        return;
    }
    qInfo().noquote() << "Starting the calculation logic.";
    while (!threadStop) {
        if (startRequested) {
            {
                // Works on a copy, so a later request that replaces currentPatient cannot change
                // the patient in the middle of a sequence.
                QMutexLocker lock(&patientMutex);
                sequencePatient = currentPatient;
            }
            startDistributor();
            startRequested = false;
            // A stop left over from the previous patient would otherwise cut the new one short,
            // since obtainPluginResult limits its polling when it sees this flag.
            calculationStop = false;
            // Somnograph runs alongside the plugin: this call only launches it, while startPlugin
            // returns when the plugin's sequence has ended or failed.
            startDeepSleepModule(sequencePatient.getPatientID());
            startPlugin();
            // Called after a failed start too, so that a plugin that did come up is still asked to
            // exit.
            stopPlugin();
            // Does not look at threadStop. On a stop, the queued kill is delivered by
            // processEvents, the process ends, and its finished slot clears the flag.
            while (deepSleepRunning) {
                if (deepSleepProcess)
                    deepSleepProcess->waitForReadyRead(timing.deepSleepWaitMs);
                QCoreApplication::processEvents();
                // A second round of events lets the slots of a process that has just ended run
                // before the flag is tested again.
                if (deepSleepProcess && deepSleepProcess->state() == QProcess::NotRunning)
                    QCoreApplication::processEvents();
            }
            endDeepSleep();
            disconnectDeepSleep();
            resultHandler.reset();
            // Sent whether the calculation worked or not; Taskwarden uses it to accept the next
            // patient.
            emit sig_CalculationFinished();
        }
        QCoreApplication::processEvents();
        pause(timing.idleMs);
    }
    qInfo().noquote() << "Ending the Velk Interface manager thread.";
    // Disconnects from the distributor first, as the next call ends the distributor processes
    // themselves.
    cleanAll();
    endStartedDistributors();
    QCoreApplication::processEvents();
}

// Starts a distributor for the request and waits until its port accepts a connection. The process
// is entered in the registry, from which the methods that end processes take their targets. A
// failed start is only logged here; if nothing is listening, the connection attempt in startPlugin
// reports it.
void VelkInterfaceManager::startDistributor()
{
    const QString program = vx::programFilePath(QLatin1String(kDistributorName));
    vx::taskwarden::ProcessId started;
    if (!vx::taskwarden::startDetachedClean(program, {}, vx::programFolder(), &started)) {
        qWarning().noquote() << "Taskwarden:Main() - automated start up of Distributor failed.";
        return;
    }
    vx::taskwarden::DistributorRegistry::add(started);
    // The connection follows at once: give a new distributor a moment to listen, so that a
    // healthy start is not reported as a failed library call.
    bool portOk = false;
    // Text that is not a number, or a value outside 1 to 65535 such as 70000, skips the wait. The
    // same check in initializeDistributorConnection then turns it into a reported failure.
    const int port = configReader->getDistributorPort().toInt(&portOk, 10);
    if (!portOk || port < 1 || port > 65535)
        return;
    QElapsedTimer clock;
    clock.start();
    // Each try takes up to 200 ms plus a 50 ms pause. The wait also ends when the thread is to
    // stop or the started process has gone, because probing further would then gain nothing.
    while (clock.elapsed() < DistributorStartWaitMs && !threadStop && vx::taskwarden::isSameProcess(started)) {
        QTcpSocket probe;
        probe.connectToHost(configReader->getDistributorHostname(), static_cast<quint16>(port));
        if (probe.waitForConnected(200)) {
            probe.abort();
            return;
        }
        msleep(50);
    }
}

void VelkInterfaceManager::startDeepSleepModule(const QString& patientId)
{
    // Set before the launch so that run() waits for the process; the slots for finish, error and
    // final output line clear it again.
    deepSleepRunning = true;
    deepSleepProcess = std::make_unique<vx::ChildProcess>();
    QProcess* process = deepSleepProcess.get();
    process->setProgram(vx::programFilePath(QStringLiteral("Somnograph")));
    process->setArguments({QStringLiteral("-patient"), patientId});
    process->setWorkingDirectory(vx::programFolder());
    // This QThread object belongs to the thread that created it, so the direct type is what makes
    // the slots run in the worker. The kill link has no explicit type: a signal from the worker
    // acts at once, and one from another thread is queued to the worker, which owns the process.
    const bool ok = connect(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                            SLOT(slot_isDeepSleepFinished(int, QProcess::ExitStatus)), Qt::DirectConnection)
        && connect(process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
                   SLOT(slot_deepSleepError(QProcess::ProcessError)), Qt::DirectConnection)
        && connect(process, SIGNAL(readyReadStandardOutput()), this, SLOT(slot_deepSleepStandardOutputReady()),
                   Qt::DirectConnection)
        && connect(this, SIGNAL(sig_killDeepSleep()), process, SLOT(kill()));
    if (!ok) {
        qWarning().noquote() << "VelkInterface Manager Thread: Signal/Slot connection to DeepSleep process failed.";
        deepSleepRunning = false;
        return;
    }
    process->start(QIODevice::ReadWrite);
}

// Cuts the links before killing, so the forced end does not call the slots again. A process still
// running gets up to five seconds to go before the object is destroyed.
void VelkInterfaceManager::disconnectDeepSleep()
{
    if (!deepSleepProcess)
        return;
    QProcess* process = deepSleepProcess.get();
    disconnect(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
               SLOT(slot_isDeepSleepFinished(int, QProcess::ExitStatus)));
    disconnect(process, SIGNAL(errorOccurred(QProcess::ProcessError)), this, SLOT(slot_deepSleepError(QProcess::ProcessError)));
    disconnect(process, SIGNAL(readyReadStandardOutput()), this, SLOT(slot_deepSleepStandardOutputReady()));
    disconnect(this, SIGNAL(sig_killDeepSleep()), process, SLOT(kill()));
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    deepSleepProcess.reset();
}

// Text handed out by the library has to be released by the library, not with delete or free. The
// pointer is passed by reference and set to null, so a second call on the same variable does
// nothing; startCalculation relies on this when it frees after a failure.
void VelkInterfaceManager::freeVelkDllMemory(char*& text)
{
    if (!text)
        return;
    auto freeMemory = resolve<velkFreeMemory_t>("velkFreeMemory");
    if (!freeMemory || freeMemory(handle, text) != 0)
        qWarning().noquote() << "VelkInterface Manager Thread: Freeing the DLL instance memory failed." << "1";
    text = nullptr;
}

// Reuses an open connection; otherwise it loads the library, replaces the interface object and
// connects. Other methods clear connected after a failed call but keep the handle, so the old
// object is destroyed here before a new one is made.
bool VelkInterfaceManager::initializeDistributorConnection()
{
    if (connected)
        return true;
    if (!library || !library->load()) {
        critical(QStringLiteral("VelkInterface Manager Thread: Load Velk Interface DLL failed."));
        return false;
    }
    auto create = resolve<velkCreateVelkInterfaceObj_t>("velkCreateVelkInterfaceObj");
    auto destroy = resolve<velkDestroyVelkInterfaceObj_t>("velkDestroyVelkInterfaceObj");
    if (handle && destroy) {
        destroy(handle);
        handle = nullptr;
    }
    handle = create ? create() : nullptr;
    if (!handle) {
        critical(QStringLiteral("VelkInterface Manager Thread: createHublink function failed."));
        return false;
    }
    const QString host = configReader->getDistributorHostname();
    bool portOk = false;
    const int port = configReader->getDistributorPort().toInt(&portOk, 10);
    auto connectTo = resolve<velkConnectToDistributor_t>("velkConnectToDistributor");
    char* list = nullptr;
    // The tests run from left to right, so the call is made only with a valid port and a resolved
    // function. The returned list is not used, but it is freed on success and on failure.
    const bool failed = !portOk || port < 1 || port > 65535 || !connectTo
        || connectTo(handle, host.toUtf8().constData(), static_cast<unsigned int>(port), &list) != 0;
    freeVelkDllMemory(list);
    if (failed) {
        critical(QStringLiteral("VelkInterface Manager Thread: Connect to distributor failed."));
        return false;
    }
    connected = true;
    return true;
}

// Connects, starts the plugin and runs its calculation. startUp fills in sourceId and targetId,
// which address the plugin in every later call. Only a failed connection or start-up reaches the
// end of the method, where clearing connected forces a new connection for the next request.
// Failures inside startCalculation are signalled there.
void VelkInterfaceManager::startPlugin()
{
    note(QStringLiteral("VelkInterfaceManager::startPlugin"));
    qInfo().noquote() << "Connecting to the VelkDistributor.";
    if (!initializeDistributorConnection()) {
        critical(QStringLiteral("VelkInterface Manager Thread: Error while connecting to the distributor."));
    } else {
        auto startUp = resolve<velkStartUpPluginV2_t>("velkStartUpPluginV2");
        if (!startUp || startUp(handle, &sourceId, &targetId, "Vireonix") != 0) {
            critical(QStringLiteral("VelkInterface Manager Thread: startUpVireonixApp function failed."));
        } else {
            startCalculation();
            qInfo().noquote() << "VelkInterface Manager Thread: Calculation is finished.";
            return;
        }
    }
    connected = false;
    emit sig_velkDistributorConnectionFailed();
}

bool VelkInterfaceManager::initializeCalculation()
{
    note(QStringLiteral("VelkInterfaceManager::initializeCalculation"));
    if (stopSet())
        return false;
    // Kept in a named variable because the library receives a pointer into its buffer, which has
    // to stay valid during the call.
    const QByteArray message = configBuilder.buildInitialConfig(sequencePatient);
    auto send = resolve<velkSendPluginSpecificMessage_t>("velkSendPluginSpecificMessage");
    const bool failed = !send || send(handle, sourceId, targetId, "pluginConfig", message.constData()) != 0;
    if (!evaluateFunctionCall(failed, QStringLiteral("velkSendPluginSpecificMessage"))) {
        critical(QStringLiteral("VelkInterface Manager Thread: sendPluginSpecificMessage (startCalc) function failed."));
        return false;
    }
    return true;
}

// Takes the plugin through its sequence: send the configuration, poll, check the start, send the
// begin time, poll, check that the calculation started, then poll and check the final result. Any
// step that fails ends it. The checks through evaluateResultSuccess also choose which failure
// signal goes out, so the caller gets no return value.
void VelkInterfaceManager::startCalculation()
{
    note(QStringLiteral("VelkInterfaceManager::startCalculation"));
    if (!initializeCalculation()) {
        critical(QStringLiteral("VelkInterface Manager Thread: Initializing the plugin failed."));
        return;
    }
    if (!obtainPluginResult(0)) {
        critical(QStringLiteral("VelkInterface Manager Thread: Obtaining the plugin result failed."));
        return;
    }
    bool hasStringResult = false;
    bool ok = resultHandler.wasStartSequenceSuccess(hasStringResult);
    // Exit acknowledgements of the previous plugin may still arrive first. If nothing else came,
    // the real answer is still to come, so it polls once more before judging the start.
    if (!ok && resultHandler.hasOnlyExitAcknowledgements()) {
        qWarning().noquote() << "VelkInterface Manager Thread: Only residuals from previous plugin found in start sequence.";
        if (!obtainPluginResult(0)) {
            critical(QStringLiteral("VelkInterface Manager Thread: Obtaining the plugin result failed."));
            return;
        }
        ok = resultHandler.wasStartSequenceSuccess(hasStringResult);
    }
    if (!evaluateResultSuccess(ok)) {
        critical(QStringLiteral("VelkInterface Manager Thread: Calculation initialization sequence failed."));
        return;
    }
    const QString exitNote = QStringLiteral("VelkInterface Manager Thread: Plugin exit requested prematurely for plugin ID: %1");
    // A plugin that asked to exit is not treated as a failure: no failure signal is sent, so
    // Taskwarden does not count it towards its three attempts.
    if (resultHandler.takeExitRequest()) {
        qInfo().noquote() << exitNote.arg(targetId);
        return;
    }
    char* text = nullptr;
    if (!startCalculation(&text, hasStringResult)) {
        // Frees text left over when reading the result string failed. On the other paths the
        // pointer is already null and this does nothing.
        freeVelkDllMemory(text);
        critical(QStringLiteral("VelkInterface Manager Thread: Main calculation sequence failed."));
        return;
    }
    freeVelkDllMemory(text);
    if (resultHandler.takeExitRequest()) {
        qInfo().noquote() << exitNote.arg(targetId);
        return;
    }
    if (!evaluateResultSuccess(resultHandler.wasCalculationStarted())) {
        critical(QStringLiteral("VelkInterface Manager Thread: Calculation initialization sequence failed."));
        return;
    }
    if (!obtainPluginResult(0)) {
        critical(QStringLiteral("VelkInterface Manager Thread: Obtaining the plugin result failed."));
        return;
    }
    if (!evaluateResultSuccess(resultHandler.wasCalculationSequenceSuccess(threadStop))) {
        const QString message = QStringLiteral("VelkInterface Manager Thread: Evaluate main calculation sequence result failed.");
        emit sig_sendHTTPError(QStringLiteral("Critical"), QLatin1String(kThreadTitle), message, QLatin1String(kThreadTitle));
        qWarning().noquote() << message;
    }
}

// Finds the begin time and starts the main calculation. If the plugin returned a string, the end
// of the period it has already processed is the new begin time, so work resumes there; without
// one, the start time of the patient's first file is used. False means the sequence has to end.
bool VelkInterfaceManager::startCalculation(char** text, bool& hasStringResult)
{
    note(QStringLiteral("VelkInterfaceManager::startCalculation"));
    if (stopSet())
        return false;
    QString beginTime;
    if (hasStringResult) {
        auto read = resolve<velkReadResultString_t>("velkReadResultString");
        *text = nullptr;
        const bool failed = !read || read(handle, sourceId, targetId, text) != 0;
        if (!evaluateFunctionCall(failed, QStringLiteral("velkReadResultString"))) {
            critical(QStringLiteral("VelkInterface Manager Thread: readResultString function failed."));
            return false;
        }
        if (!VelkInterfaceResultHandler::isPluginAvailable(*text)) {
            qWarning().noquote() << "VelkInterface Manager Thread: Plugin currently not available.";
            // Freed before the signal, because the slot linked to it can hold this thread for
            // about ten minutes.
            freeVelkDllMemory(*text);
            emit sig_pluginOccupiedFor();
            return false;
        }
        beginTime = VelkInterfaceResultHandler::getPeriodProcessedEnd(*text);
        freeVelkDllMemory(*text);
        // A date pattern in place of a real date means the string holds no usable time. It is
        // reported as a failed calculation, which leads to a retry.
        if (beginTime.contains(QLatin1String("YYYY-MM-DD"))) {
            critical(QStringLiteral("VelkInterface Manager Thread: readResultString returned a corrupted date time."));
            emit sig_CalculationFailed();
            return false;
        }
    }
    const QByteArray message =
        configBuilder.buildBeginTimeConfig(beginTime.isEmpty() ? sequencePatient.getFirstFileStartTime() : beginTime);
    qInfo().noquote() << QStringLiteral("VelkInterface Manager Thread: Starting plugin with the parameters: %1")
                             .arg(QString::fromUtf8(message));
    auto send = resolve<velkSendPluginSpecificMessage_t>("velkSendPluginSpecificMessage");
    const bool failed = !send || send(handle, sourceId, targetId, "pluginBeginTimeConfig", message.constData()) != 0;
    if (!evaluateFunctionCall(failed, QStringLiteral("velkSendPluginSpecificMessage"))) {
        critical(QStringLiteral("VelkInterface Manager Thread: sendPluginSpecificMessage (w/ beginTime) function failed."));
        return false;
    }
    if (!obtainPluginResult(0)) {
        critical(QStringLiteral("VelkInterface Manager Thread: Calculation failed."));
        return false;
    }
    return true;
}

// Polls and passes each text to resultHandler until that reports the end. True means only that
// polling is over, also after a stop or at the limit, so callers must still check the result;
// false means the library call failed. A limit of 0 polls without end.
bool VelkInterfaceManager::obtainPluginResult(int limit)
{
    if (stopSet())
        return true;
    auto poll = resolve<velkPollResult_t>("velkPollResult");
    int count = 0;
    for (;;) {
        QCoreApplication::processEvents();
        // A stop request turns endless polling into a bounded one, giving the plugin time to
        // finish. Counts 0 to 100 pass the test below, so 101 more polls are made at most.
        if (calculationStop && limit == 0)
            limit = 100;
        if (limit != 0 && count > limit)
            return true;
        char* text = nullptr;
        const bool failed = !poll || poll(handle, sourceId, targetId, &text) != 0;
        if (!evaluateFunctionCall(failed, QStringLiteral("velkPollResult"))) {
            critical(QStringLiteral("VelkInterface Manager Thread: pollResultString function failed."));
            freeVelkDllMemory(text);
            return false;
        }
        const bool over = resultHandler.onPollResult(text);
        freeVelkDllMemory(text);
        if (over)
            return true;
        msleep(static_cast<unsigned long>(timing.pollMs));
        if (limit != 0)
            ++count;
        if (threadStop)
            return true;
    }
}

// Common handling for library calls after start-up. Clearing connected makes the next request
// build a new connection. The signal's slot in Taskwarden waits up to five seconds, and this
// thread waits with it.
bool VelkInterfaceManager::evaluateFunctionCall(bool failed, const QString& functionName)
{
    if (!failed)
        return true;
    critical(QStringLiteral("VelkInterface Manager Thread: The function type failed: %1").arg(functionName));
    connected = false;
    emit sig_velkDistributorConnectionFailed();
    return false;
}

bool VelkInterfaceManager::evaluateResultSuccess(bool ok)
{
    // A stopped calculation returns false without a signal, so it is not counted as a failure of
    // the file.
    if (stopSet())
        return false;
    if (ok)
        return true;
    qWarning().noquote() << "VelkInterface Manager Thread: Plugin calculation returned a failure.";
    // Files that could not be read are reported by name, so they can be labelled; other failures
    // lead to a retry.
    if (resultHandler.hasFileReadingError()) {
        std::vector<QString> files;
        for (const QString& file : resultHandler.getCorruptedFiles())
            files.push_back(file);
        emit sig_CalculationFileCorrupted(files);
    } else {
        emit sig_CalculationFailed();
    }
    // Comes after the signals, since the list of corrupted files is read from this handler.
    resultHandler.reset();
    return false;
}

// Asks the plugin to exit and polls for its answer with a limit of 100, so a silent plugin cannot
// block the thread. isConnected returns 0 when the link is up. If no handle exists or a call
// fails, the link is given up and the failure is signalled.
void VelkInterfaceManager::stopPlugin()
{
    QCoreApplication::processEvents();
    note(QStringLiteral("VelkInterfaceManager::slot_stopPlugin"));
    auto isConnected = resolve<velkIsConnected_t>("velkIsConnected");
    auto exitPlugin = resolve<velkExitPlugin_t>("velkExitPlugin");
    if (!handle || !isConnected || isConnected(handle) != 0 || !exitPlugin
        || exitPlugin(handle, sourceId, targetId) != 0) {
        critical(QStringLiteral("VelkInterface Manager Thread: velkExitPlugin function failed."));
        connected = false;
        emit sig_velkDistributorConnectionFailed();
        return;
    }
    if (!obtainPluginResult(100))
        critical(QStringLiteral("VelkInterface Manager Thread: Obtaining the plugin result failed."));
}

// Goes in a fixed order: disconnect, destroy the interface object, then unload. The functions live
// in the library, so unloading earlier would leave nothing to call. Each step catches its own
// exceptions so that the later ones still run.
void VelkInterfaceManager::cleanAll()
{
    if (!connected)
        return;
    resultHandler.reset();
    qInfo().noquote() << "VelkInterfaceManager::cleanAll(): Disconnecting from distributor.";
    try {
        auto disconnectFrom = resolve<velkDisconnectFromDistributor_t>("velkDisconnectFromDistributor");
        if (!disconnectFrom || disconnectFrom(handle) != 0)
            qWarning().noquote() << "VelkInterface Manager Thread: Disconnecting the distributor failed.";
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("VelkInterfaceManager::cleanAll(): Disconnect distributor failed with - %1")
                                    .arg(QString::fromLocal8Bit(e.what()));
    }
    qInfo().noquote() << "VelkInterfaceManager::cleanAll(): Deleting Velk Interface Dll instance.";
    try {
        auto destroy = resolve<velkDestroyVelkInterfaceObj_t>("velkDestroyVelkInterfaceObj");
        if (destroy)
            destroy(handle);
        handle = nullptr;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("VelkInterfaceManager::cleanAll(): Destroy instance failed with - %1")
                                    .arg(QString::fromLocal8Bit(e.what()));
    }
    qInfo().noquote() << "VelkInterfaceManager::cleanAll(): Unloading Velk Interface Dll.";
    if (!library->unload())
        qWarning().noquote() << "VelkInterfaceManager::cleanAll() -> Hublink not successfully unloaded.";
    connected = false;
    qInfo().noquote() << "VelkInterfaceManager::cleanAll(): Success.";
}

// Asks the distributors started by this program to end with SIGTERM, waits up to graceMs, and
// kills those that remain. Only registered processes whose executable is the expected program are
// asked, because the system may give an old pid to another process.
void VelkInterfaceManager::endStartedDistributors(int graceMs)
{
    using namespace vx::taskwarden;
    const QString target = vx::programFilePath(QLatin1String(kDistributorName));
    std::vector<ProcessId> asked;
    for (const ProcessId& hub : DistributorRegistry::live())
        if (processExecutable(hub.pid) == target && ::kill(hub.pid, SIGTERM) == 0)
            asked.push_back(hub);
    if (asked.empty())
        return;
    QElapsedTimer clock;
    clock.start();
    const auto running = [&asked] {
        for (const ProcessId& hub : asked)
            if (isSameProcess(hub))
                return true;
        return false;
    };
    while (running() && clock.elapsed() < graceMs)
        msleep(50);
    if (running()) {
        qWarning().noquote() << "Taskwarden: a distributor did not end within its grace time; it is killed.";
        // The hub comes first, as that call records the workers which the second call then ends.
        terminateProcessesByName(QLatin1String(kDistributorName));
        terminateProcessesByName(QStringLiteral("VireonixPlugin"));
    }
    for (const ProcessId& hub : asked)
        DistributorRegistry::remove(hub);
    qInfo().noquote() << QStringLiteral("Taskwarden: %1 distributor(s) started by this program ended.").arg(asked.size());
}

// A null name becomes an empty string, which the other overload ignores.
void VelkInterfaceManager::terminateProcessesByName(const wchar_t* name)
{
    terminateProcessesByName(name ? QString::fromWCharArray(name) : QString());
}

// Kills processes of the given program, but only distributors in the registry and their children.
// A name that is empty or contains a slash is refused, so the target path stays directly tied to
// the program folder.
void VelkInterfaceManager::terminateProcessesByName(const QString& rawName)
{
    using namespace vx::taskwarden;
    const QString name = plainProgramName(rawName);
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    // Both Taskwarden's thread and this worker call the method, and orphanedWorkers is shared
    // between those calls.
    QMutexLocker lock(&terminationMutex);
    const QString target = vx::programFilePath(name);
    const std::vector<ProcessId> hubs = DistributorRegistry::live();
    int ended = 0;
    if (name == QLatin1String(kDistributorName)) {
        // Their workers first, while they are still the distributors' children.
        for (const ProcessId& hub : hubs)
            for (const ProcessId& child : childProcesses(hub.pid))
                orphanedWorkers.push_back(child);
        for (const ProcessId& hub : hubs) {
            if (processExecutable(hub.pid) == target && isSameProcess(hub) && ::kill(hub.pid, SIGKILL) == 0)
                ++ended;
            DistributorRegistry::remove(hub);
        }
    } else {
        // Looks at recorded orphans and at the children of live distributors. Say hub 100 had
        // children 101, a plugin, and 102, another program: after the hub call both are recorded,
        // and a plugin call kills 101 and keeps 102 for a later call. Workers that have ended are
        // dropped.
        std::vector<ProcessId> candidates = orphanedWorkers;
        for (const ProcessId& hub : hubs)
            for (const ProcessId& child : childProcesses(hub.pid))
                candidates.push_back(child);
        std::vector<ProcessId> kept;
        for (const ProcessId& worker : candidates) {
            if (!isSameProcess(worker))
                continue;
            if (processExecutable(worker.pid) == target) {
                if (::kill(worker.pid, SIGKILL) == 0)
                    ++ended;
            } else {
                kept.push_back(worker);
            }
        }
        orphanedWorkers = kept;
    }
    qInfo().noquote() << QStringLiteral("Taskwarden: %1 process(es) of %2 started by this program ended; others of "
                                        "that name are left.")
                             .arg(ended)
                             .arg(name);
}
