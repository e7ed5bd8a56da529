/*
 * A worker thread that repeatedly picks a pending patient, announces it with sig_newData and
 * watches the calculation until it ends, giving each pending patient a turn per round. Slots steer
 * it through flags that the loops test between short sleeps. The ORMLayer is created and deleted
 * inside run(), so code called from other threads takes ormMutex and checks the pointer for null.
 * Some methods lock while their caller already holds the lock, so ormMutex has to be recursive.
 */
#include <taskwarden/PersistencyHandler.h>
#include <taskwarden/ORMLayer.h>

#include <vireonixservercommon/ConfigReader.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHostInfo>
#include <QMutexLocker>

namespace {
const char* const kTitle = "PersistencyHAndler";
}

PersistencyHandler::PersistencyHandler(ConfigReader* config, QObject* parent)
    : QThread(parent)
    , configReader(config)
{
}

PersistencyHandler::~PersistencyHandler()
{
    // The flag must be set before waiting, because the loops in run() end only when they see it.
    stopRequested = true;
    if (isRunning())
        wait();
}

void PersistencyHandler::report(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("Critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
    qCritical().noquote() << message;
}

// Handles the events queued for the calling thread once, then sleeps in slices so that a stop
// request is noticed within about 50 ms. For 120 ms the slices are 50, 50 and 20.
void PersistencyHandler::pause(int ms)
{
    QCoreApplication::processEvents();
    for (int waited = 0; waited < ms && !stopRequested; waited += 50)
        msleep(qMin(50, ms - waited));
}

bool PersistencyHandler::initializeORMLayer()
{
    const QString host = QHostInfo::localHostName();
    if (!configReader || !configReader->loadConfigFile()) {
        report(QStringLiteral("Persistency handler: Configuration not loaded."));
        return false;
    }
    // With the QIBASE driver the configured location takes the place of the host name; the other
    // drivers use the host name.
    databaseLocation = configReader->getDatabaseDriver() == QLatin1String("QIBASE") ? configReader->getDatabaseLocation()
                                                                                    : configReader->getDatabaseHostname();
    DBConnectionArgs args;
    args.host = databaseLocation;
    args.databaseName = configReader->getDatabaseName();
    args.port = configReader->getDatabasePort();
    args.user = configReader->getDatabaseUser();
    args.password = configReader->getDatabasePassword();
    args.trustServerCertificate = configReader->getTrustServerCertificate();
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();
    // The lock covers the moment the pointer becomes non-null, which other threads test. The
    // database is not opened yet; isDBValid() does that later.
    QMutexLocker lock(&ormMutex);
    ormLayer = new ORMLayer(args, QStringLiteral("PersistencyHandlerUnit"), host);
    return true;
}

void PersistencyHandler::run()
{
    qInfo().noquote() << "Running the Persistency thread.";
    bool valid = initializeORMLayer();
    if (valid) {
        QMutexLocker lock(&ormMutex);
        valid = ormLayer->isDBValid();
    }
    // Covers both a configuration that did not load, where the pointer may still be null and the
    // delete does nothing, and a database that failed its check.
    if (!valid) {
        emit sig_persistencyThreadStop();
        QMutexLocker lock(&ormMutex);
        delete ormLayer;
        ormLayer = nullptr;
        return;
    }
    while (!stopRequested) {
        bool announce = false;
        {
            // Held through the whole selection, so getPatientInfo() returns either the previous
            // patient or the new one complete with its files.
            QMutexLocker lock(&ormMutex);
            std::vector<CalculationPatientInfo> patients;
            if (ormLayer->getNewPatientInfoVector(patients, ranThisRound) && !patients.empty()) {
                // With A and B pending, A runs, then B. When both are in the set, the query falls
                // back to one of them, say A; the set is emptied and A opens the next round.
                CalculationPatientInfo patient = patients.front();
                // Every pending patient has had its run: the next round begins with this one.
                if (ranThisRound.contains(patient.getPatientID()))
                    ranThisRound.clear();
                if (ormLayer->updateFileInfoVector(&patient)) {
                    currentPatient = patient;
                    readAliveTimes();
                    ormLayer->resetIsCalculationFlags(patient.getPatientID());
                    announce = true;
                }
            }
        }
        // Done after the lock is released: tryRecoverDBConnection() unlocks during its pauses, and
        // that frees the mutex only when no outer lock is held. After a loss the patient is not
        // announced in this pass but by a later one.
        if (announce) {
            if (databaseLost)
                tryRecoverDBConnection();
            else
                emit sig_newData();
        }
        pause(timing.passPauseMs);
        // Gives the calculation time to start. With startWaits at 3 that is up to four pauses in
        // all, after which the loop selects anew.
        for (int waits = 0; !stopRequested && !calculationStarted && waits < timing.startWaits; ++waits)
            pause(timing.passPauseMs);
        if (calculationStarted && !stopRequested)
            waitToFinishCalculation();
        // A patient still pending after its run (a calculation that keeps failing, say) waits
        // behind the other pending patients.
        if (calculationRan.exchange(false)) {
            QMutexLocker lock(&ormMutex);
            // Depends on calculationRan, not calculationStarted, so a calculation that began and
            // ended during the pauses still counts. A patient that was announced but never started
            // is not put behind.
            ranThisRound.insert(currentPatient.getPatientID());
        }
    }
    qInfo().noquote() << "Ending the Persistency thread.";
    QMutexLocker lock(&ormMutex);
    ormLayer->closeDatabase();
    QCoreApplication::processEvents();
    delete ormLayer;
    ormLayer = nullptr;
}

// Each step takes the lock for itself, so that slots and getters on other threads get their turn
// between the steps.
void PersistencyHandler::waitToFinishCalculation()
{
    while (calculationStarted && !stopRequested) {
        bool standBy = false;
        {
            QMutexLocker lock(&ormMutex);
            standBy = ormLayer->checkIfDBIsStandBy();
        }
        if (!standBy) {
            qWarning().noquote() << "Persistency handler: Lost connection with the database. Trying to recover...";
            tryRecoverDBConnection();
        }
        {
            QMutexLocker lock(&ormMutex);
            filesInProgress = ormLayer->getFilesInProgress(currentPatient.getPatientID());
        }
        checkLiveness();
        if (calculationStarted)
            pause(timing.watchPauseMs);
    }
}

// Runs with the lock already held when called from run(), and without it when called from
// checkLiveness().
void PersistencyHandler::readAliveTimes()
{
    QMutexLocker lock(&ormMutex);
    pluginAliveTime = ormLayer->getStillAliveTimeFor(currentPatient.getPatientID(), QStringLiteral("VireonixPlugin"));
    deepSleepAliveTime = ormLayer->getStillAliveTimeFor(currentPatient.getPatientID(), QStringLiteral("Somnograph"));
}

// Accepts a space or a "T" between date and time and an optional fraction; other input gives an
// invalid time. A tail of ".25" becomes 0.25 * 1000 = 250 ms, while a lone "." or a "Z" is
// rejected.
QDateTime PersistencyHandler::parseAliveTime(const QString& text)
{
    QString t = text.trimmed();
    if (t.size() < 19)
        return QDateTime();
    if (t.at(10) == QLatin1Char('T'))
        t[10] = QLatin1Char(' ');
    QDateTime time = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return QDateTime();
    const QString rest = t.mid(19);
    if (rest.isEmpty())
        return time;
    if (rest.size() < 2 || rest.at(0) != QLatin1Char('.'))
        return QDateTime();
    for (int i = 1; i < rest.size(); ++i)
        if (!rest.at(i).isDigit())
            return QDateTime();
    return time.addMSecs(qRound(QString(QStringLiteral("0") + rest).toDouble() * 1000.0));
}

// Signals only when both times are readable and both too old; one fresh or missing time is enough
// to stay quiet. With a limit of 60 seconds, an age of 61 is too old and 60 is not.
void PersistencyHandler::checkLiveness()
{
    if (!calculationStarted)
        return;
    readAliveTimes();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime plugin = parseAliveTime(pluginAliveTime);
    const QDateTime sleep = parseAliveTime(deepSleepAliveTime);
    const bool pluginOld = plugin.isValid() && plugin.secsTo(now) > timing.inactiveSeconds;
    const bool sleepOld = sleep.isValid() && sleep.secsTo(now) > timing.inactiveSeconds;
    if (pluginOld && sleepOld) {
        emit sig_pluginInactive();
        emit sig_deepSleepNotCalculating();
    }
}

void PersistencyHandler::tryRecoverDBConnection()
{
    QMutexLocker lock(&ormMutex);
    // Closing first resets the open flag; otherwise openDatabase() would return true without
    // connecting again.
    ormLayer->closeDatabase();
    databaseLost = true;
    for (int trial = 0; !stopRequested && !ormLayer->openDatabase(true); ++trial) {
        qWarning().noquote() << QStringLiteral("Persistency handler: Trying to recover from database connection loss. "
                                               "Trial: %1")
                                    .arg(trial);
        // Released for the pause so that other threads are not blocked for the whole recovery, and
        // taken again before the layer is used.
        lock.unlock();
        pause(timing.recoveryPauseMs);
        lock.relock();
    }
    databaseLost = false;
}

void PersistencyHandler::slot_stopDBThread() { stopRequested = true; }
// The second flag survives the stop slot and is cleared only by run(), which uses it to tell that
// this patient had its turn.
void PersistencyHandler::slot_calculationStarted()
{
    calculationStarted = true;
    calculationRan = true;
}
void PersistencyHandler::slot_calculationStopped() { calculationStarted = false; }

void PersistencyHandler::slot_labelCalculationErrorFiles(QString patientId, QString files)
{
    qWarning().noquote() << QStringLiteral("Persistency handler: Patient ID: %1 contains corrupted file(s):  %2.")
                                .arg(patientId, files);
    {
        QMutexLocker lock(&ormMutex);
        if (ormLayer)
            ormLayer->labelCalculationErrorFiles(patientId, files);
    }
    // Cleared after the states are written, so that the worker does not pick its next patient from
    // the old ones.
    calculationStarted = false;
}

void PersistencyHandler::slot_labelDataErrorFiles(QString patientId, QString files)
{
    qWarning().noquote() << QStringLiteral("Persistency handler: Patient ID: %1 contains corrupted file(s):  %2.")
                                .arg(patientId, files);
    {
        QMutexLocker lock(&ormMutex);
        if (ormLayer)
            ormLayer->labelDataErrorFiles(patientId, files);
    }
    calculationStarted = false;
}

CalculationPatientInfo PersistencyHandler::getPatientInfo()
{
    QMutexLocker lock(&ormMutex);
    return currentPatient;
}

// The files come sorted by start time, so the first id belongs to the earliest file with a
// calculation state below 2.
QString PersistencyHandler::getFirstPendingFileId(QString patientID)
{
    QMutexLocker lock(&ormMutex);
    if (!ormLayer)
        return QString();
    const std::vector<QString> ids = ormLayer->getAllOrderedFilesForPatient(patientID, 1);
    return ids.empty() ? QString() : ids.front();
}

std::vector<QString> PersistencyHandler::getMissingFiles(QString patientID)
{
    std::vector<QString> paths;
    {
        QMutexLocker lock(&ormMutex);
        if (ormLayer)
            paths = ormLayer->getAllOrderedFilesForPatient(patientID, 0);
    }
    // The disk is checked after the lock is released, so slow storage does not hold up the worker.
    std::vector<QString> missing;
    for (const QString& path : paths)
        if (!QFileInfo::exists(path))
            missing.push_back(path);
    return missing;
}

// A missing layer counts as lost. The flag stays set until tryRecoverDBConnection() clears it, and
// run() reacts to it by recovering instead of announcing a patient.
bool PersistencyHandler::isDBConnectionLost()
{
    QMutexLocker lock(&ormMutex);
    if (!ormLayer || !ormLayer->checkIfDBIsStandBy()) {
        databaseLost = true;
        return true;
    }
    return databaseLost;
}
