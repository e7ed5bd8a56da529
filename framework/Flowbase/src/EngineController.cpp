/*
 * Drives an engine through the states INIT, CONFIGURE_ALGORITHM, RUNNING and EXIT and feeds it
 * data cycle by cycle. slot_load() builds connectors and input buffers from an algorithm
 * description, slot_setInputStream() describes an input, and start() enters RUNNING. Blocks from
 * slot_send() or sendArray() pass through bufferForBlock() and queueBlock() to send(), which
 * executes cycles as long as all input buffers hold data. Fatal errors go through
 * processFatalError() to EXIT and may delete connectors and buffers on the way, so code must
 * return right after one.
 */
#include <flowbase/EngineController.h>

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorMarker.h>
#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSVuBMfc.h>
#include <flowbase/ConnectorTSuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/InputBuffer.h>
#include <flowbase/LocalClock.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <flowbase/Trace.h>

#include <QDebug>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>
#include <new>
#include <sstream>

namespace {

using boost::posix_time::microsec_clock;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// Formats through the type's stream operator, so special times such as not_a_date_time come out as
// text as well.
template <typename T>
QString boostText(const T& v)
{
    std::ostringstream s;
    s << v;
    return QString::fromStdString(s.str());
}

// Builds the description of a time-series input and hands it to the connector.
template <typename C>
int configureTS(C* c, const QString& inputName, int spc, const Rational::Rational<int>& effDelay,
                const s_ElectrodeSetup& setup)
{
    // Starts from the connector's present description, so fields not assigned below keep their
    // values.
    TimeSeriesInfo<2> tsi = c->getTSInfo();
    tsi.timeDim = 0;
    tsi.samplesPerCycle = spc;
    tsi.effDelay = effDelay;
    // Both bounds are inclusive. With spc = 10 the time index runs from -9 to 0, which is 10
    // samples, and 32 channels give indices 0 to 31.
    tsi.lBound = {1 - spc, 0};
    tsi.uBound = {0, static_cast<int>(setup.channels.size()) - 1};
    tsi.electrodeSetup = setup;
    if (c->setTSInfo(tsi) != 0) {
        qCritical().noquote() << "EngineController::slot_setInputStream: TimeSeriesInfo of input " + inputName
                + " not yet complete.";
        return -1;
    }
    // The order is describe, initialize, transmit: connected modules get the parameters only after
    // the connector has accepted them.
    if (c->initialize() != 0) {
        qCritical().noquote() << "EngineController::slot_setInputStream: Failed to initialize input " + inputName + ".";
        return -1;
    }
    if (c->transmitParam() != 0) {
        qCritical().noquote() << "EngineController::slot_setInputStream: Failure in transmitParam() of input " + inputName
                + ".";
        return -1;
    }
    return 0;
}

} // namespace

EngineController::EngineController(QObject* parent) : QObject(parent)
{
    // Queued connections copy their arguments through Qt's meta-type system, so the types must be
    // registered before the first signal crosses threads.
    flowbase::registerMetaTypes();
    qRegisterMetaType<Algorithm>("Algorithm");
    qRegisterMetaType<QList<int>>("QList<int>");
}

// Calls takeResult() in this object's own thread: directly if the caller already runs there,
// otherwise through the event loop. The queued lambda captures the result by value, because the
// references would dangle once the caller returns. Nothing is copied when takesResults is off.
template <typename... Result>
void EngineController::handToTaker(const Result&... result)
{
    if (!takesResults)
        return;
    if (QThread::currentThread() == thread())
        takeResult(result...);
    else
        QMetaObject::invokeMethod(this, [this, result...] { takeResult(result...); }, Qt::QueuedConnection);
}

// The taker is served before the signal goes out. From another thread its call is only queued, so
// a directly connected listener can then see the result first.
void EngineController::result(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString& name,
                              const boost::posix_time::ptime& timeStamp)
{
    handToTaker(data, reliab, name, timeStamp);
    emit sig_result(data, reliab, name, timeStamp);
}

void EngineController::result(const ublas_matrix_dc& data, const ublas_matrix_fc& reliab, const QString& name,
                              const boost::posix_time::ptime& timeStamp)
{
    handToTaker(data, reliab, name, timeStamp);
    emit sig_result(data, reliab, name, timeStamp);
}

void EngineController::result(const QByteArray& block, const QString& name, const boost::posix_time::ptime& timeStamp)
{
    handToTaker(block, name, timeStamp);
    emit sig_result(block, name, timeStamp);
}

EngineController::~EngineController()
{
    // Modules go first: their connectors are wired to the ones deleted below.
    engine.exit();
    deleteConnectorsAndBuffers();
}

// Deletes the objects but keeps the map entries with null pointers, so a name can still be found
// while its value is null. A second call, as from the destructor after slot_exit(), meets only
// null pointers, and deleting those does nothing.
void EngineController::deleteConnectorsAndBuffers()
{
    // A connector made later may take a deleted one's address.
    loadTargets.clear();
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        delete it.value();
        it.value() = nullptr;
    }
    for (auto it = inBuffers.begin(); it != inBuffers.end(); ++it) {
        delete it.value();
        it.value() = nullptr;
    }
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        delete it.value();
        it.value() = nullptr;
    }
}

void EngineController::setFilePathRoot(QString root)
{
    filePathRoot = root;
    engine.setFilePathRoot(root);
}

void EngineController::slot_setFilePathRoot(QString root)
{
    setFilePathRoot(root);
}

// Moves to EXIT through slot_exit(-1), which may delete connectors and buffers before this
// returns. Pointers and iterators taken from inputs, outputs or inBuffers must not be used to
// reach those objects afterwards.
void EngineController::processFatalError()
{
    qDebug() << "EngineController::processFatalError emit sig_quit()";
    slot_exit(-1);
}

// Sorts out the two states in which most commands are refused. In INIT a command is a fatal error
// and ends the controller; in EXIT it is only logged, since late commands change nothing any more.
// The caller has just to return on false.
bool EngineController::admitted(const QString& initText, const QString& exitText)
{
    if (state == INIT) {
        qCritical().noquote() << initText;
        processFatalError();
        return false;
    }
    if (state == EXIT) {
        qWarning().noquote() << exitText;
        return false;
    }
    return true;
}

// Returns void, so that a slot can log, shut down and leave in one statement: return
// fatalError(...).
void EngineController::fatalError(const QString& text)
{
    qCritical().noquote() << text;
    processFatalError();
}

// Common entry check of both slot_setInputStream() forms. The engine is stopped before the name is
// looked up, so on success the state is CONFIGURE_ALGORITHM. On false the error has already been
// logged and, except in EXIT, the controller has been shut down.
bool EngineController::inputStreamAdmitted(const QString& inputName, const char* invalidNameTail)
{
    if (!admitted(QStringLiteral("EngineController::slot_setInputStream: EngineController received slot_setInputStream but "
                                 "is in state INIT. Exit."),
                  QStringLiteral("EngineController::slot_setInputStream: EngineController received slot_setInputStream but "
                                 "is in state EXIT. Staying in the same state.")))
        return false;
    if (!stopIfRunning(QStringLiteral("EngineController::slot_setInputStream: engine.stop(): failed.")))
        return false;
    if (!inputs.contains(inputName)) {
        fatalError("EngineController::slot_setInputStream: Invalid inputName " + inputName + QLatin1String(invalidNameTail));
        return false;
    }
    // A zero numerator means 0 seconds per cycle, from which each data rate would come out as 0
    // samples per cycle.
    if (engine.getSPC().numerator() == 0) {
        fatalError(QStringLiteral("EngineController::slot_setInputStream: secondsPerCycle must be set before data rate."));
        return false;
    }
    return true;
}

// Returns true if the engine is not running, whether it was idle before or has been stopped here.
// It does not restart anything: after a reconfiguration the engine waits for slot_start(), or for
// a block while autostart is on. On false the controller is already in EXIT.
bool EngineController::stopIfRunning(const QString& failText)
{
    if (state != RUNNING)
        return true;
    if (engine.stop() != 0) {
        qCritical().noquote() << failText;
        processFatalError();
        return false;
    }
    state = CONFIGURE_ALGORITHM;
    emit sig_stopped();
    return true;
}

void EngineController::slot_load(Algorithm alg, Rational::Rational<int> secPerCyc)
{
    // send() compares this limit with a block's age in milliseconds, so the largest int lets a
    // block be about 24.8 days old before it is skipped.
    slot_load(std::move(alg), secPerCyc, 2147483647);
}

// Creates the inputs with their buffers, then the outputs, then loads the engine, and leaves INIT
// only when all of this has worked. A failure on the way takes the INIT branch of slot_exit(),
// which deletes nothing; objects already in the maps then stay until the destructor.
void EngineController::slot_load(Algorithm alg, Rational::Rational<int> secPerCyc, int maxTimeLag_)
{
    qDebug().noquote() << QStringLiteral("EngineController::slot_load( algorithm, %1 )").arg(maxTimeLag_);
    if (state == EXIT) {
        qWarning() << "EngineController::slot_load: EngineController received slot_load but is in state EXIT. Staying in "
                      "the same state.";
        return;
    }
    if (state != INIT) {
        qCritical().noquote() << QStringLiteral("EngineController::slot_load: EngineController received slot_load but is not "
                                                "in state INIT (state: %1). Exit.")
                                     .arg(int(state));
        processFatalError();
        return;
    }
    if (!inBuffers.isEmpty() || !inputs.isEmpty() || !inputTypes.isEmpty()) {
        qCritical().noquote() << QStringLiteral("EngineController::slot_load: Inputs should be empty in state INIT (inBuffers "
                                                "size: %1, inputs size: %2, inputTypes size: %3)")
                                     .arg(inBuffers.size())
                                     .arg(inputs.size())
                                     .arg(inputTypes.size());
        processFatalError();
        return;
    }
    if (!outputs.isEmpty() || !outputsTypes.isEmpty()) {
        qCritical().noquote() << QStringLiteral("EngineController::slot_load: Inputs should be empty in state INIT (outputs "
                                                "size: %1, outputsTypes size: %2)")
                                     .arg(outputs.size())
                                     .arg(outputsTypes.size());
        processFatalError();
        return;
    }

    for (auto it = alg.inputs.cbegin(); it != alg.inputs.cend(); ++it) {
        const QString& name = it.key();
        const s_connect& c = it.value();
        if (inputs.contains(name)) {
            qCritical().noquote() << "EngineController::slot_load: Setting algInput failed: conName ( " + name
                    + " already exists.";
            processFatalError();
            return;
        }
        // One flag serves the whole controller: it keeps the setting of the input visited last,
        // and slot_send(), sendArray() and slot_resetInputStream() read it.
        reliabilityFlag = c.reliabilityOn;
        ConnectorBase* connector = nullptr;
        InputBuffer* buffer = nullptr;
        try {
            if (c.type == QLatin1String("TSuBM_FC")) {
                connector = new ConnectorTSuBMfc(name, true, c.reliabilityOn);
                buffer = new InputBufferTS(this, c.reliabilityOn);
            } else if (c.type == QLatin1String("TSuBM_DC")) {
                connector = new ConnectorTSuBMdc(name, true, c.reliabilityOn);
                buffer = new InputBufferTS(this, c.reliabilityOn);
            } else if (c.type == QLatin1String("Bin")) {
                connector = new ConnectorBin(name, true);
                buffer = new InputBufferBF();
            } else {
                qCritical().noquote() << "EngineController::slot_load: Invalid type string " + c.type
                        + " in the definition of algorithm input connector " + name + ".";
                processFatalError();
                return;
            }
        } catch (const std::exception&) {
            // If creating the buffer throws, the connector already exists but is in no map yet, so
            // it must be freed here. If the connector's own creation threw, the pointer is still
            // null and the delete does nothing.
            delete connector;
            qCritical().noquote() << "EngineController::slot_load: Unable to allocate memory for pInputBuffer.";
            processFatalError();
            return;
        }
        // From here on the maps own both objects and deleteConnectorsAndBuffers() frees them. The
        // engine is given the same pointers, so it must be told whenever one is replaced, as
        // slot_resetInputStream() does.
        inputs.insert(name, connector);
        inBuffers.insert(name, buffer);
        inputTypes.insert(name, c.type);
        engine.setInput(name, connector);
        engine.setInputBuffer(name, buffer);
    }

    // Outputs get no buffer and allow more types than inputs: the two TSVuBM kinds and Marker are
    // accepted only here.
    for (auto it = alg.outputs.cbegin(); it != alg.outputs.cend(); ++it) {
        const QString& name = it.key();
        const s_connect& c = it.value();
        if (outputs.contains(name)) {
            qCritical().noquote() << "EngineController::slot_load: Setting algOutput failed: conName ( " + name
                    + " already exists.";
            processFatalError();
            return;
        }
        ConnectorBase* connector = nullptr;
        if (c.type == QLatin1String("TSuBM_FC"))
            connector = new ConnectorTSuBMfc(name, true, c.reliabilityOn);
        else if (c.type == QLatin1String("TSuBM_DC"))
            connector = new ConnectorTSuBMdc(name, true, c.reliabilityOn);
        else if (c.type == QLatin1String("TSVuBM_FC"))
            connector = new ConnectorTSVuBMfc(name, true, c.reliabilityOn);
        else if (c.type == QLatin1String("TSVuBM_DC"))
            connector = new ConnectorTSVuBMdc(name, true, c.reliabilityOn);
        else if (c.type == QLatin1String("Marker"))
            connector = new ConnectorMarker(name, 0, true);
        else if (c.type == QLatin1String("Bin"))
            connector = new ConnectorBin(name, true);
        else {
            qCritical().noquote() << "EngineController::slot_load: Invalid type string " + c.type
                    + " in the definition of algorithm output connector " + name + ".";
            processFatalError();
            return;
        }
        // Entered into the map before it is wired, so a connector whose connectEngine() fails is
        // still owned and freed with the others.
        outputs.insert(name, connector);
        outputsTypes.insert(name, c.type);
        // A marker output links its sig_transmit to this controller's sig_result, signal to
        // signal, so its results leave without passing through result().
        if (connector->connectEngine(this) != 0) {
            qCritical().noquote() << "EngineController::slot_load: connectEngine failed for connector " + name + ".";
            processFatalError();
            return;
        }
        engine.setOutput(name, connector);
    }

    maxTimeLag = maxTimeLag_;
    if (engine.load(alg) != 0) {
        qCritical() << "EngineController::slot_load: engine.load(alg): failed.";
        processFatalError();
        return;
    }
    engine.setSPC(secPerCyc);
    // The state changes before the signal is emitted, so a directly connected listener may already
    // configure inputs or start the engine from its slot.
    state = CONFIGURE_ALGORITHM;
    emit sig_algLoaded(secPerCyc);
}

void EngineController::slot_setTimeAxis(boost::posix_time::ptime RefTime, qlonglong cycleCounter)
{
    if (!admitted(QStringLiteral("EngineController::slot_setTimeAxis: EngineController received slot_setTimeAxis but is in "
                                 "state INIT. Exit."),
                  QStringLiteral("EngineController::slot_setTimeAxis: EngineController received slot_setTimeAxis but is in "
                                 "state EXIT. Staying in the same state.")))
        return;
    // Takes effect without stopping a running engine, unlike an offline parameter or a new input
    // description.
    engine.setTimeAxis(RefTime, cycleCounter);
    emit sig_changedTimeAxis(RefTime, cycleCounter);
}

void EngineController::slot_setAutostartFlag(bool flag)
{
    if (!admitted(QStringLiteral("EngineController::slot_setAutostartFlag: EngineController received slot_setAutostartFlag "
                                 "but is in state INIT. Exit."),
                  QStringLiteral("EngineController::slot_setAutostartFlag: EngineController received slot_setAutostartFlag "
                                 "but is in state EXIT. Staying in the same state.")))
        return;
    // Read by bufferForBlock(): with the flag on, a block sent in CONFIGURE_ALGORITHM starts the
    // engine; with it off, that block is echoed and dropped.
    autostartFlag = flag;
    emit sig_changedAutostartFlag(flag);
}

// Relays a message in whatever state the controller is in, INIT and EXIT included, as it does not
// ask admitted().
void EngineController::slot_t_message(QString key, QString value)
{
    qDebug().noquote() << "EngineController::slot_t_message( " + key + ", " + value + " )";
    emit sig_r_message(key, value);
}

// Sends the input descriptions, starts the engine, prepares the outputs, and enters RUNNING only
// if all steps succeed. On -1 the state is unchanged even if the engine itself has started; both
// callers then call processFatalError(), and slot_exit() exits the engine from
// CONFIGURE_ALGORITHM.
int EngineController::start()
{
    // Modules created by a stop have not seen the input descriptions yet: send them again.
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        // An input that has not been described yet is passed over here rather than making the
        // start fail.
        if (it.value() && it.value()->isInitialized() && it.value()->transmitParam() != 0) {
            qCritical().noquote() << "EngineController::start: transmitParam() of input '" + it.key() + "' failed.";
            return -1;
        }
    }
    if (engine.start() != 0) {
        qCritical() << "EngineController::start: engine.start(): failed.";
        return -1;
    }
    // Outputs come after engine.start(). For a marker output autoInit() already checks that
    // samplesPerCycle is positive, so that value must be set by the time engine.start() returns,
    // or the whole start fails.
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        ConnectorBase* c = it.value();
        if (c->autoInit() != 0) {
            qCritical().noquote() << "EngineController::start: autoInit() of output '" + it.key() + "' failed.";
            return -1;
        }
        if (c->initialize() != 0) {
            qCritical().noquote() << "EngineController::start: initialize() of output '" + it.key() + "' failed.";
            return -1;
        }
        if (c->transmitParam() != 0) {
            qCritical().noquote() << "EngineController::start: transmitParam() of output '" + it.key() + "' failed.";
            return -1;
        }
    }
    state = RUNNING;
    emit sig_started();
    return 0;
}

void EngineController::slot_start()
{
    if (!admitted(QStringLiteral("EngineController::slot_start: EngineController received slot_start but is in state INIT. "
                                 "Exit."),
                  QStringLiteral("EngineController::slot_start: EngineController received slot_start but is in state EXIT. "
                                 "Staying in the same state.")))
        return;
    // Starting twice is no error: the signal is repeated as an answer and the engine is left
    // alone.
    if (state == RUNNING) {
        emit sig_started();
        return;
    }
    if (start() != 0) {
        qCritical() << "EngineController::slot_start: EngineController::start() failed.";
        processFatalError();
    }
}

// Differs from the other commands in INIT, where it returns without error or signal. In
// CONFIGURE_ALGORITHM nothing needs stopping, yet sig_stopped() is still emitted, so the sender
// gets its answer in both states.
void EngineController::slot_stop()
{
    qDebug() << "EngineController::slot_stop()";
    if (state == INIT)
        return;
    if (state == EXIT) {
        qWarning() << "EngineController::slot_stop: EngineController received slot_stop but is in state EXIT. Staying in the "
                      "same state.";
        return;
    }
    if (state == RUNNING) {
        if (engine.stop() != 0) {
            qCritical() << "EngineController::slot_stop: engine.stop(): failed.";
            processFatalError();
            return;
        }
        state = CONFIGURE_ALGORITHM;
    }
    emit sig_stopped();
}

// The only place that sets EXIT. INIT needs just the change of state, CONFIGURE_ALGORITHM exits
// the engine and frees the connectors, and RUNNING stops the engine first and then falls through
// to the same steps. A later call finds EXIT and returns at once, without a second
// sig_terminated().
void EngineController::slot_exit(int returnValue)
{
    qDebug() << "EngineController::slot_exit()";
    switch (state) {
    case EXIT:
        qDebug() << "EngineController received slot_exit but is already in EXIT state. Nothing to do.";
        return;
    case INIT:
        qDebug() << "EngineController::slot_exit: EngineController received slot_exit but is in INIT state. Changing state "
                    "to EXIT.";
        state = EXIT;
        emit sig_terminated(returnValue);
        return;
    case RUNNING:
        if (engine.stop() != 0) {
            qCritical() << "EngineController::slot_exit: engine.stop(): failed.";
            // After a failed stop engine.exit() is not tried and nothing is deleted; both are left
            // to the destructor. The caller's return value is replaced by -1.
            state = EXIT;
            emit sig_terminated(-1);
            return;
        }
        emit sig_stopped();
        [[fallthrough]];
    case CONFIGURE_ALGORITHM:
        // Set before engine.exit(), so that a nested slot_exit() during the shutdown returns at
        // once instead of exiting the engine again.
        state = EXIT;
        if (engine.exit() != 0) {
            qCritical() << "EngineController::slot_exit: engine.exit(): failed.";
            // If the engine could not exit, its modules may still be wired to the connectors, so
            // these are kept and only the return value changes.
            returnValue = -1;
        } else {
            deleteConnectorsAndBuffers();
        }
        emit sig_terminated(returnValue);
        return;
    }
}

void EngineController::slot_setOnlineParameter(QString modName, QString parName, QString parValue)
{
    if (!admitted(QStringLiteral("EngineController::slot_setOnlineParameter: EngineController received "
                                 "slot_setOnlineParameter but is in state INIT. Exit"),
                  QStringLiteral("EngineController::slot_setOnlineParameter: EngineController received "
                                 "slot_setOnlineParameter but is in state EXIT. Staying in the same state.")))
        return;
    // Applied at once, even between the cycles of a running engine. A rejected value is fatal: it
    // ends the controller instead of leaving the old value in force.
    if (engine.setParameter(modName, parName, parValue) != 0) {
        qCritical().noquote() << "EngineController::slot_setOnlineParameter: engine.setParameter(): failed for parameter "
                + parName + "(module " + modName + ") with value " + parValue;
        processFatalError();
        return;
    }
    emit sig_changedOnlineParameter(modName, parName, parValue);
}

void EngineController::slot_setOfflineParameter(QString modName, QString parName, QString parValue)
{
    if (!admitted(QStringLiteral("EngineController::slot_setOfflineParameter: EngineController received "
                                 "slot_setOfflineParameter but is in state INIT. Exit."),
                  QStringLiteral("EngineController::slot_setOfflineParameter: EngineController received "
                                 "slot_setOfflineParameter but is in state EXIT. Staying in the same state.")))
        return;
    // The engine is stopped first and stays stopped, so several offline parameters can be set in a
    // row with only the first one causing a stop.
    if (!stopIfRunning(QStringLiteral("EngineController::slot_setOfflineParameter: engine.stop(): failed.")))
        return;
    if (engine.setParameter(modName, parName, parValue) != 0) {
        qCritical().noquote() << "EngineController::slot_setOfflineParameter: engine.setParameter(): failed for parameter "
                + parName + "(module " + modName + ") with value " + parValue;
        processFatalError();
        return;
    }
    emit sig_changedOfflineParameter(modName, parName, parValue);
}

// Describes a time-series input. The samples per cycle are derived from the data rate, the
// connector is configured with them, and the buffer is then given the same size, so that both
// agree on the shape of a cycle. A running engine is stopped for this and not restarted here.
void EngineController::slot_setInputStream(QString inputName, Rational::Rational<int> samplesPerSecond,
                                           Rational::Rational<int> effDelay, s_ElectrodeSetup elecSetup)
{
    qDebug().noquote() << "EngineController::slot_setInputStream( tsi, " + inputName + " )";
    if (!inputStreamAdmitted(inputName, ". setInputStream failed."))
        return;
    const Rational::Rational<int> spcSeconds = engine.getSPC();
    // Computed as a fraction, so the test below is exact. 1000 samples per second at 1/25 second
    // per cycle give 40; at 1/30 they give 100/3, whose denominator of 3 is refused because a
    // cycle must hold whole samples.
    const Rational::Rational<int> spcRational = samplesPerSecond * spcSeconds;
    if (spcRational.denominator() != 1)
        return fatalError(QStringLiteral("EngineController::slot_setInputStream: Invalid data rate %1 for %2 seconds per cycle.")
                             .arg(double(samplesPerSecond.numerator() / samplesPerSecond.denominator()))
                             .arg(double(spcSeconds.numerator() / spcSeconds.denominator())));
    const int spc = spcRational.numerator();
    const QString type = inputTypes.value(inputName);
    ConnectorBase* c = inputs.value(inputName);
    int rc = -1;
    // The registered type name and the object's real class must both fit, and the static_cast
    // relies on the dynamic_cast in the condition. A Bin input ends in the error branch, as it has
    // no data rate.
    if (type == QLatin1String("TSuBM_FC") && dynamic_cast<ConnectorTSuBMfc*>(c))
        rc = configureTS(static_cast<ConnectorTSuBMfc*>(c), inputName, spc, effDelay, elecSetup);
    else if (type == QLatin1String("TSuBM_DC") && dynamic_cast<ConnectorTSuBMdc*>(c))
        rc = configureTS(static_cast<ConnectorTSuBMdc*>(c), inputName, spc, effDelay, elecSetup);
    else
        return fatalError("EngineController::slot_setInputStream: type is not TSuBM_FC for input " + inputName + ". Found type "
                     + type + ". Not yet implemented. Exit.");
    if (rc != 0) {
        processFatalError();
        return;
    }
    if (!inBuffers.contains(inputName))
        return fatalError("EngineController::slot_setInputStream: Setting TSI for input buffer failed: there is no input buffer "
                     "for input '"
                     + inputName + "'.");
    InputBuffer* b = inBuffers.value(inputName);
    if (!b)
        return fatalError("EngineController::slot_setInputStream: Setting TSI for input buffer failed: input buffer pointer for "
                     "input '"
                     + inputName + "' is NULL.");
    if (b->isBFFormat())
        return fatalError("EngineController::slot_setInputStream: program error: BF format input found with non-zero "
                     "samplesPerSecond value (Input name: '"
                     + inputName + "').");
    // The cast is unchecked and rests on isBFFormat() having returned false just before.
    auto* ts = static_cast<InputBufferTS*>(b);
    // Dimension 1 of the buffer is time and dimension 2 the channels, the same order as in
    // configureTS(): 40 samples and 32 channels make a cycle of 40 by 32.
    if (ts->setSize1(spc) != 0)
        return fatalError(QStringLiteral("EngineController::slot_setInputStream: setSize1() failed for inBuffer[%1]. Size1 was %2")
                             .arg(inputName)
                             .arg(spc));
    const int channels = static_cast<int>(elecSetup.channels.size());
    if (ts->setSize2(channels) != 0)
        return fatalError(QStringLiteral("EngineController::slot_setInputStream: setSize2() failed for inBuffer[%1]. Size2 was %2")
                             .arg(inputName)
                             .arg(channels));
    emit sig_changedInputStream(inputName, samplesPerSecond, effDelay, elecSetup);
}

// Describes a binary input. It has neither a rate nor channels, so only the connector is
// configured and its buffer is left alone. The seconds per cycle must still be set first, since
// inputStreamAdmitted() checks them for both forms.
void EngineController::slot_setInputStream(QString inputName, QString qsSubType, QByteArray ParameterBlock)
{
    qDebug().noquote() << "EngineController::slot_setInputStream() (BF format),  Input name: '" + inputName + "'.";
    if (!inputStreamAdmitted(inputName, ". slot_setInputStream failed."))
        return;
    const QString type = inputTypes.value(inputName);
    if (type != QLatin1String("Bin"))
        return fatalError("EngineController::slot_setInputStream: engine input connector type is not Bin for input '" + inputName
                     + "'. Found type " + type + ". Exit");
    ConnectorBase* c = inputs.value(inputName);
    if (!c)
        return fatalError("EngineController::slot_setInputStream: connector was not created for input '" + inputName
                     + ". Found type " + type + "'. (Corresponding connector pointer is NULL in inputs array.)");
    // The type name was checked as text above; this confirms the object's class before
    // ConnectorBin's own methods are called.
    auto* bin = dynamic_cast<ConnectorBin*>(c);
    if (!bin)
        return fatalError("EngineController::slot_setInputStream: engine input connector type is not ConnectorBin for input '"
                     + inputName + "'. (dynamic_cast failed)");
    if (bin->setParameter(qsSubType, ParameterBlock) != 0)
        return fatalError("EngineController::slot_setInputStream: failed to set SubType/ParameterBlock on input '" + inputName
                     + "'.");
    if (bin->initialize() != 0)
        return fatalError("EngineController::slot_setInputStream: failed to initialize binary format input " + inputName + ".");
    if (bin->transmitParam() != 0)
        return fatalError("EngineController::slot_setInputStream: failure in transmitParam() of binary format input " + inputName
                     + ".");
    emit sig_changedInputStream(inputName, qsSubType, ParameterBlock);
}

// Drops what an input has queued by replacing its buffer with a new one of the same kind, then
// resets the connector. The new buffer is given no sizes here; for a time series
// slot_setInputStream() sets them.
void EngineController::slot_resetInputStream(QString inputName)
{
    qDebug().noquote() << "EngineController::slot_resetInputStream(" + inputName + " )";
    if (!admitted(QStringLiteral("EngineController::slot_resetInputStream: EngineController received slot_resetInputStream "
                                 "but is in state INIT. Exit."),
                  QStringLiteral("EngineController::slot_resetInputStream: EngineController received slot_resetInputStream "
                                 "but is in state EXIT. Staying in the same state.")))
        return;
    const QString unknown = "EngineController::slot_resetInputStream: trying to reset unknown input stream: " + inputName;
    if (!inBuffers.contains(inputName) || !inBuffers.value(inputName)) {
        qCritical().noquote() << unknown;
        processFatalError();
        return;
    }
    InputBuffer* old = inBuffers.value(inputName);
    InputBuffer* fresh = nullptr;
    // The new buffer is made before the old one is deleted, so a failed allocation leaves the map
    // with a valid pointer for the cleanup to free.
    try {
        if (old->isBFFormat())
            fresh = new InputBufferBF();
        else
            fresh = new InputBufferTS(this, reliabilityFlag);
    } catch (const std::exception&) {
        fresh = nullptr;
    }
    if (!fresh) {
        qCritical().noquote() << "EngineController::slot_resetInputStream: Unable to allocate buffer for input " + inputName
                + ".";
        processFatalError();
        return;
    }
    // The engine still holds the old address until setInputBuffer(), so no cycle may run between
    // these steps.
    delete old;
    inBuffers[inputName] = fresh;
    engine.setInputBuffer(inputName, fresh);
    ConnectorBase* c = inputs.value(inputName, nullptr);
    if (!c) {
        qCritical().noquote() << unknown;
        processFatalError();
        return;
    }
    c->reset();
    emit sig_resetedInputStream(inputName);
}

// ---- cycle feeding ----

void EngineController::slot_send(QString inputName, ublas_matrix_fc data, bool skipFlag, boost::posix_time::ptime timeStamp)
{
    ublas_matrix_fc reliab;
    // With reliabilities switched on, a block that brings none is treated as fully reliable and
    // filled with 1.0. Otherwise the matrix stays empty. The false in resize() spares copying old
    // contents, since the fill overwrites each element.
    if (reliabilityFlag) {
        reliab.resize(data.size1(), data.size2(), false);
        std::fill(reliab.data().begin(), reliab.data().end(), 1.0f);
    }
    slot_send(std::move(inputName), std::move(data), std::move(reliab), skipFlag, timeStamp);
}

void EngineController::slot_send(QString inputName, ublas_matrix_fc data, ublas_matrix_fc reliab, bool skipFlag,
                                 boost::posix_time::ptime timeStamp)
{
    VX_TRACE().noquote() << QStringLiteral("EngineController::slot_send( %1data(%2,%3), %4, %5 )")
                                  .arg(inputName)
                                  .arg(data.size1())
                                  .arg(data.size2())
                                  .arg(skipFlag)
                                  .arg(boostText(timeStamp));
    sendBlock(inputName, data, reliab, skipFlag, timeStamp);
}

// Common path of the float matrix forms. The echo is passed on as a callable because it is due at
// different moments: in bufferForBlock() if the block is dropped for want of autostart, otherwise
// in queueBlock() once the block has been inserted.
void EngineController::sendBlock(const QString& inputName, const ublas_matrix_fc& data, const ublas_matrix_fc& reliab,
                                 bool skipFlag, const boost::posix_time::ptime& timeStamp)
{
    // The echo copies both blocks into the signal's arguments: only for a listener.
    static const QMetaMethod received = QMetaMethod::fromSignal(
            QOverload<QString, ublas_matrix_fc, ublas_matrix_fc, bool, boost::posix_time::ptime>::of(&EngineController::sig_received));
    const auto echo = [&] {
        if (isSignalConnected(received))
            emit sig_received(inputName, data, reliab, skipFlag, timeStamp);
    };
    // The static_cast relies on bufferForBlock() having compared the buffer's format with the
    // false passed here.
    if (InputBuffer* b = bufferForBlock(inputName, false, echo))
        queueBlock(static_cast<InputBufferTS*>(b)->insert(data, reliab), inputName, skipFlag, timeStamp, echo);
}

// Feeds a plain array without copying it up front: the buffer borrows the memory, the cycles run
// on it, and what remains is copied before returning. data must hold rows * cols values in the
// storage order of ublas_matrix_fc, because the echo copies them straight into one; reliab has the
// same layout or is null.
void EngineController::sendArray(const QString& inputName, size_t rows, size_t cols, const float* data,
                                 const float* reliab, bool skipFlag, const boost::posix_time::ptime& timeStamp)
{
    // Looked up once, since the signal's method does not change; QOverload picks the matrix form
    // among the overloads. Each block then costs only the isSignalConnected() test.
    static const QMetaMethod received = QMetaMethod::fromSignal(
            QOverload<QString, ublas_matrix_fc, ublas_matrix_fc, bool, boost::posix_time::ptime>::of(&EngineController::sig_received));
    // Without reliabilities, and with them on, every value counts as reliable (as in slot_send).
    const bool unitReliab = !reliab && reliabilityFlag;
    const auto echo = [&] {
        if (!isSignalConnected(received))
            return;
        ublas_matrix_fc d(rows, cols), r(0, 0);
        if (rows * cols > 0)
            std::copy(data, data + rows * cols, d.data().begin());
        // With neither given nor assumed reliabilities r stays 0 by 0, which is how a listener can
        // tell that there are none.
        if (reliab || unitReliab) {
            r.resize(rows, cols, false);
            if (reliab)
                std::copy(reliab, reliab + rows * cols, r.data().begin());
            else
                std::fill(r.data().begin(), r.data().end(), 1.0f);
        }
        emit sig_received(inputName, d, r, skipFlag, timeStamp);
    };
    InputBuffer* b = bufferForBlock(inputName, false, echo);
    if (!b)
        return;
    // The cycles run from the caller's block while it is valid: through the end of this call.
    // What is left of it (other inputs without data) is copied; a fatal error may have deleted
    // the buffer by then.
    auto* ts = static_cast<InputBufferTS*>(b);
    // QPointer becomes null when Qt destroys the object, so the test after queueBlock() notices a
    // buffer deleted by slot_exit(), which a plain pointer would not.
    const QPointer<InputBufferTS> lender(ts);
    queueBlock(ts->lend(data, reliab, rows, cols, unitReliab), inputName, skipFlag, timeStamp, echo);
    if (lender)
        lender->keepLent();
}

void EngineController::slot_send(QString inputName, QByteArray DataBlocks, QList<int> DataBlockLen, bool skipFlag,
                                 boost::posix_time::ptime timeStamp)
{
    VX_TRACE().noquote() << QStringLiteral("EngineController::slot_send( %1, DataBlocks-size=%2, DataBlockLen-size=%3, skip:%4, "
                                         "ts=%5 )")
                                  .arg(inputName)
                                  .arg(DataBlocks.size())
                                  .arg(DataBlockLen.size())
                                  .arg(skipFlag)
                                  .arg(boostText(timeStamp));
    static const QMetaMethod received = QMetaMethod::fromSignal(
            QOverload<QString, QByteArray, QList<int>, bool, boost::posix_time::ptime>::of(&EngineController::sig_received));
    const auto echo = [&] {
        if (isSignalConnected(received))
            emit sig_received(inputName, DataBlocks, DataBlockLen, skipFlag, timeStamp);
    };
    // Passing true asks for a binary buffer, which the cast to InputBufferBF depends on.
    if (InputBuffer* b = bufferForBlock(inputName, true, echo))
        queueBlock(static_cast<InputBufferBF*>(b)->insert(DataBlocks, DataBlockLen), inputName, skipFlag, timeStamp, echo);
}

// Finds the buffer for a block and makes sure the engine is running. Null tells the caller not to
// insert: the block was refused in INIT or EXIT, dropped because autostart is off, or a fatal
// error was raised. Only the dropped block is echoed here; an accepted one is echoed by
// queueBlock().
InputBuffer* EngineController::bufferForBlock(const QString& inputName, bool binary, const std::function<void()>& echo)
{
    // The two forms' texts differ in their letters; both are kept as they stand.
    if (!admitted(binary ? QStringLiteral("EngineController::slot_send: EngineController received slot_send but is in state INIT. Exit.")
                         : QStringLiteral("EngineController::slot_send: EngineController received slot_send but is in state INIT. Exit"),
                  QStringLiteral("EngineController::slot_send: EngineController received slot_send but is in state EXIT. "
                                 "Staying in the same state.")))
        return nullptr;
    if (state == CONFIGURE_ALGORITHM) {
        if (!autostartFlag) {
            qDebug() << "EngineController received slot_send but is in state CONFIGURE_ALGORITHM and autostartFlag is false. "
                        "Data not sent to engine.";
            echo();
            return nullptr;
        }
        // start() sets RUNNING, so only the first block takes this branch. It comes before the
        // name check, so a block with an unknown name can start the engine and then end it.
        if (start() != 0) {
            qCritical() << "EngineController::slot_send: EngineController::start() failed.";
            processFatalError();
            return nullptr;
        }
    }
    InputBuffer* b = inBuffers.value(inputName, nullptr);
    if (!b) {
        qCritical().noquote() << (binary ? QStringLiteral("EngineController::slot_send: Inserting data to input buffer failed: ")
                                         : QStringLiteral("EngineController::slot_send: Inserting Data to input Buffer failed: "))
                + QStringLiteral("there is no InputBuffer with inputName '") + inputName + "'.";
        processFatalError();
        return nullptr;
    }
    // The callers cast the returned pointer according to their own form without looking again, so
    // a mismatch must not get past this point.
    if (b->isBFFormat() != binary) {
        qCritical().noquote() << (binary ? QStringLiteral("EngineController::slot_send: slot_send() with binary-format signature "
                                                          "received input name (= '")
                                                 + inputName + "') which has time-series data."
                                         : QStringLiteral("EngineController::slot_send: Program error: slot_send() with time series "
                                                          "signature received a BF-input name (= '")
                                                 + inputName + "')");
        processFatalError();
        return nullptr;
    }
    return b;
}

// The insertion is done by the time this runs, as its result is one of the arguments. The echo
// goes out before send(), so a directly connected listener sees a block before the results
// computed from it.
void EngineController::queueBlock(int insertResult, const QString& inputName, bool skipFlag,
                                  const boost::posix_time::ptime& timeStamp, const std::function<void()>& echo)
{
    if (insertResult != 0) {
        qCritical().noquote() << "EngineController::slot_send: Inserting data to input buffer failed for " + inputName;
        processFatalError();
        return;
    }
    echo();
    send(inputName, skipFlag, timeStamp);
}

// A cycle needs a block from each input, so one empty buffer holds back all others. For an empty
// map the answer would be true; send() rules that out by first checking that the input name is
// known.
bool EngineController::isDataForAllInput() const
{
    for (InputBuffer* b : inBuffers)
        if (!b || !b->isDataAvailable())
            return false;
    return true;
}

// Remembers the outcome of the three dynamic_casts for each input position, since loadCycle()
// needs them in every cycle. They are redone only when another connector appears at that position.
// The returned reference holds until a later call enlarges loadTargets.
EngineController::LoadTarget& EngineController::loadTarget(std::size_t index, ConnectorBase* c)
{
    if (loadTargets.size() <= index)
        loadTargets.resize(index + 1);
    LoadTarget& t = loadTargets[index];
    if (t.connector != c) {
        t.connector = c;
        t.bin = dynamic_cast<ConnectorBin*>(c);
        t.fc = dynamic_cast<ConnectorTSuBMfc*>(c);
        t.dc = dynamic_cast<ConnectorTSuBMdc*>(c);
    }
    return t;
}

// Copies the front block of each buffer into its connector, ready for engine.execute(). Nothing is
// removed; send() pops the blocks after the cycle. Each buffer must hold data. A connector whose
// class does not fit gives -1: with one TSuBM_FC and one TSuBM_DC input, a block for the second
// asks for double precision, and the first has no double connector to offer.
int EngineController::loadCycle(bool doublePrecision)
{
    // The inputs and their buffers are entered and removed together, so both maps walk the same
    // names in the same order; the connector is only looked up where a name differs.
    const bool paired = inputs.size() == inBuffers.size();
    auto in = inputs.cbegin();
    std::size_t index = 0;
    for (auto it = inBuffers.cbegin(); it != inBuffers.cend(); ++it, ++index) {
        ConnectorBase* c = nullptr;
        // Equal sizes keep the second iterator from running past its end, though the names can
        // still differ, hence the comparison.
        if (paired && in.key() == it.key())
            c = in.value();
        else
            c = inputs.value(it.key(), nullptr);
        if (paired)
            ++in;
        const LoadTarget& target = loadTarget(index, c);
        InputBuffer* b = it.value();
        if (b->isBFFormat()) {
            ConnectorBin* bin = target.bin;
            if (!bin)
                return -1;
            bin->dataBlock = static_cast<InputBufferBF*>(b)->frontDataBlock();
            continue;
        }
        auto* ts = static_cast<InputBufferTS*>(b);
        if (!doublePrecision) {
            ConnectorTSuBMfc* fc = target.fc;
            if (!fc)
                return -1;
            ts->copyFront(fc->data, ts->isReliabilityOn() ? &fc->reliab : nullptr);
            // Emptied in each cycle, so that reliabilities left from before are not taken for
            // current ones.
            if (!ts->isReliabilityOn())
                fc->reliab.resize(0, 0, false);
        } else {
            ConnectorTSuBMdc* dc = target.dc;
            if (!dc)
                return -1;
            // The buffer holds float even for a double input, so the values are widened here.
            // Copying the storage in sequence keeps each element in place only because both matrix
            // types are column-major. Reliabilities are float in both cases and are assigned as
            // they are.
            const ublas_matrix_fc& front = ts->frontData();
            dc->data.resize(front.size1(), front.size2(), false);
            std::copy(front.data().begin(), front.data().end(), dc->data.data().begin());
            if (ts->isReliabilityOn())
                dc->reliab = ts->frontReliab();
            else
                dc->reliab.resize(0, 0, false);
        }
    }
    return 0;
}

// Runs as many cycles as the buffers allow, each one as load, age check, execute, pop. If another
// input still lacks data no cycle runs, and the block waits for a later call. skipFlag and
// timeStamp come with the block just sent and apply to all cycles run in this call, including
// those that use older blocks of other inputs.
void EngineController::send(const QString& inputName, bool skipFlag, const boost::posix_time::ptime& timeStamp)
{
    Profiler& profiler = engine.getProfiler();
    // Marks the start of the current profiling stretch; each later clock reading closes one
    // stretch and opens the next.
    ptime mark = flowbase::localTimeNow();
    // bufferForBlock() has already looked at the state, but the echo has run since then, and a
    // directly connected listener may have called slot_exit() from it.
    if (state == INIT) {
        qCritical() << "EngineController::send but is in state INIT. Exit.";
        processFatalError();
        return;
    }
    if (state != EXIT) {
        if (!inputTypes.contains(inputName)) {
            qCritical().noquote() << "EngineController::send: Invalid inputName " + inputName + ".";
            processFatalError();
            return;
        }
        const QString type = inputTypes.value(inputName);
        bool doublePrecision = false;
        // loadCycle() takes one precision for the whole cycle, and the type of the input just fed
        // decides it.
        if (type == QLatin1String("TSuBM_DC")) {
            doublePrecision = true;
        } else if (type == QLatin1String("Bin")) {
            // A binary block has no precision of its own: the time-series inputs beside it are
            // fed as their type says (all of one type).
            doublePrecision = std::find(inputTypes.cbegin(), inputTypes.cend(), QStringLiteral("TSuBM_DC")) != inputTypes.cend();
        } else if (type != QLatin1String("TSuBM_FC") && type != QLatin1String("Bin")) {
            qCritical().noquote() << "EngineController::send: type is not TSuBM_FC for input " + inputName + ". Found type "
                    + type + ". Not yet implemented. Exit.";
            processFatalError();
            return;
        }
        const Rational::Rational<int> spc = engine.getSPC();
        // Whole milliseconds, with the fraction cut off: 1/30 second gives 33. Used only for the
        // profiler's totals.
        const qint64 cycleMs = static_cast<qint64>(spc.toDouble() * 1000.0);
        // Each round pops one block from each buffer, so the loop ends when the first of them runs
        // empty.
        while (isDataForAllInput()) {
            // Copying into the connectors can allocate and therefore throw, and an exception must
            // not escape from a slot into Qt's event loop.
            try {
                if (loadCycle(doublePrecision) != 0) {
                    qCritical().noquote() << "EngineController::send: input '" + inputName
                            + "' and the other time-series inputs differ in their connector type. Exit.";
                    processFatalError();
                    return;
                }
            } catch (const std::exception& e) {
                qCritical().noquote() << "EngineController::send: Error in the implementation of EngineController::send: "
                                         "frontData or frontReliab threw an exception: "
                        + QString::fromLocal8Bit(e.what()) + ". Exit.";
                processFatalError();
                return;
            }
            ptime now = flowbase::localTimeNow();
            // An ordinary age is cut to whole milliseconds before the comparison: with a
            // maxTimeLag of 100, an age of 100.9 ms counts as 100 and passes, while 101 ms is
            // late.
            const time_duration diff = now - timeStamp;
            // An undated block is late; one stamped in the future (also at +infinity) never is.
            const bool late = diff.is_special() ? !diff.is_neg_infinity()
                                                : diff.total_microseconds() / 1000 > maxTimeLag;
            if (late) {
                // A late cycle is not left out: it is still executed, with the flag telling the
                // engine to skip, and its blocks are popped as usual. That keeps the inputs in
                // step with each other. The flag then stays set for the remaining cycles of this
                // call.
                skipFlag = true;
                qWarning() << "ngineController::send: TimeStamp too old, skipping.";
                qDebug().noquote() << "TimeStamp too old, skipping. TimeStamp:" + boostText(timeStamp) + ", now: "
                        + boostText(now) + ", diff (mSec)"
                        + (diff.is_special() ? boostText(diff) : QString::number(diff.total_microseconds() / 1000)) + ")";
            }
            if (profiler.isActive())
                profiler.addDuration(QStringLiteral("EngineController::send() MINUS Velkengine::execute()"), now - mark);
            // Reuses the reading taken for the age check, so the time spent in execute() is
            // counted from the same instant that stamps the cycle.
            mark = now;
            int rc = 0;
            {
                // The cycle's blocks are stamped with this reading.
                const flowbase::CycleTime cycleTime(now);
                // Marker outputs that transmit during this call get the same time from
                // cycleStamp(). The braces end the scope right afterwards, so nothing sent outside
                // the cycle picks up its stamp.
                rc = engine.execute(skipFlag);
            }
            if (profiler.isActive()) {
                now = flowbase::localTimeNow();
                profiler.addDuration(QStringLiteral("Velkengine::execute()"), now - mark);
                // Books the nominal length of a cycle, not the time it took, so skipped and
                // calculated signal time can be set against the measured durations.
                profiler.addDuration(skipFlag ? QStringLiteral("SkippedRealTime") : QStringLiteral("CalculatedRealTime"),
                                     boost::posix_time::milliseconds(cycleMs));
                mark = now;
            }
            if (rc != 0) {
                qCritical().noquote() << QStringLiteral("ngineController::send: engine.execute(%1): failed.").arg(skipFlag);
                processFatalError();
                return;
            }
            // The blocks are released only after the cycle has succeeded, and from all buffers
            // together, which keeps the inputs aligned. If one pop fails the rest are not tried,
            // as the fatal error ends the controller anyway.
            for (auto it = inBuffers.cbegin(); it != inBuffers.cend(); ++it) {
                int popped = -1;
                try {
                    popped = it.value()->pop();
                } catch (const std::exception&) {
                    // An exception is handled like an error code, so both take the same fatal path
                    // below.
                    popped = -1;
                }
                if (popped != 0) {
                    qCritical().noquote() << "EngineController::send: inBuffers.pop() failed for input '" + it.key() + "'";
                    processFatalError();
                    return;
                }
            }
        }
    } else {
        qWarning() << "EngineController::send but is in state EXIT. Staying in the same state.";
    }
    // Adds the time since the last execute(), including the final pops. If no cycle ran, this is
    // the whole call from its first clock reading. The fatal paths above return without booking
    // this last stretch.
    if (profiler.isActive())
        profiler.addDuration(QStringLiteral("EngineController::send() MINUS Velkengine::execute()"),
                             flowbase::localTimeNow() - mark);
}
