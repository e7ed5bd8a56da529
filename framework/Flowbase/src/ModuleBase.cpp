/*
 * Runs the life of a processing module: its connectors, parameters and time series are registered,
 * initModule() checks and initializes them, and executeModule() and cyclicOperation() do the
 * repeated work until cleanUpModule() resets it all. Each stage calls the module's own operation
 * (init(), calculate(), cyclic(), cleanUp()) inside an exception guard and then deals with the
 * registered objects. Errors end in a critical log line and a return value of -1, while errors
 * during construction clear constructorOk. The input, output and series lists mirror the
 * registries for the repeated loops.
 */
#include <flowbase/ModuleBase.h>

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSVuBMfc.h>
#include <flowbase/ConnectorTSuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/LocalClock.h>
#include <flowbase/Profiler.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <flowbase/Trace.h>

#include <QDebug>

#include <exception>

namespace {

using boost::posix_time::ptime;

const QString kExecute = QStringLiteral("Velkengine::execute()");

// Steps of the cyclic operation and of the execution, as named in the profile.
const char* const kCyclicSteps[] = {"cyclic()", "Inputs - cyclicOperation()", "Outputs - cyclicOperation()",
                                    "TimeSeries - cyclicOperation()"};
// The positions in both tables are the step numbers given to StepTimer::record(), so a new step
// must be added at the same place in both.
const char* const kExecuteSteps[] = {"calculate()", "Module outputs - transmit()"};

// Times the steps of one call into the given profiler nodes (none: nothing is timed).
class StepTimer
{
public:
    // Without nodes the profiler is dropped as well, so record() returns at once and the clock is
    // not read.
    explicit StepTimer(ProfilerTask* const* nodes_, Profiler* p) : nodes(nodes_), profiler(nodes_ ? p : nullptr)
    {
        if (profiler)
            mark = flowbase::localTimeNow();
    }
    // Books the time since the previous mark under this step and starts the next one. Steps must
    // be recorded in the order they run; one that fails and returns early is not booked.
    void record(int step)
    {
        if (!profiler)
            return;
        const ptime now = flowbase::localTimeNow();
        profiler->addDuration(nodes[step], now - mark);
        mark = now;
    }

private:
    ProfilerTask* const* nodes;
    Profiler* profiler;
    ptime mark;
};

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Runs one of the module's own operations (`what`, e.g. "cyclic()") for ModuleBase::`step`, catching
// what it throws. False after the exception's critical line (unknownText() for anything but a
// standard exception); true with the operation's result in rc otherwise.
template <typename Op, typename Text>
bool callCaught(const char* step, const char* what, const QString& module, Op&& op, Text&& unknownText, int& rc)
{
    try {
        // rc is assigned only if the operation returns. After an exception it keeps the caller's
        // value, so callers must look at the bool first.
        rc = op();
        return true;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("ModuleBase::%1: Standard exception: ").arg(QLatin1String(step))
                + QString::fromLocal8Bit(e.what()) + QStringLiteral(" in %1 of Module '").arg(QLatin1String(what)) + module
                + ".";
    } catch (...) {
        qCritical().noquote() << unknownText();
    }
    return false;
}

// The text of an exception other than a standard one in most steps.
QString caughtText(const char* step, const char* what, const QString& module)
{
    return QStringLiteral("ModuleBase::%1: Caugth exception when calling %2 of module ").arg(QLatin1String(step), QLatin1String(what))
        + quoted(module) + ". Exit.";
}
std::vector<ConnectorBase*> valuesOf(const std::map<QString, ConnectorBase*>& connectors)
{
    // The pointers come out in the order of the map's keys, which thus sets the order in which
    // connectors are handled each cycle.
    std::vector<ConnectorBase*> list;
    list.reserve(connectors.size());
    for (const auto& e : connectors)
        list.push_back(e.second);
    return list;
}

} // namespace

// Only forgets the pointers; the connectors must have been deleted before.
void ModuleBase::dynCons::clear()
{
    tsubmFC.clear();
    tsubmDC.clear();
    tsvubmFC.clear();
    tsvubmDC.clear();
    bin.clear();
}

ModuleBase::ModuleBase(QString name_, std::map<QString, s_connect> dynamicInputs,
                       std::map<QString, s_connect> dynamicOutputs)
    : name(std::move(name_))
{
    qDebug().noquote() << "ModuleBase() constructor of module '" + name + "'...";
    // An unknown connector type ends the construction early without an exception. The object then
    // exists with constructorOk false, which is the sign of the failure.
    if (!createDynamic(dynamicInputs, true))
        return;
    if (!createDynamic(dynamicOutputs, false))
        return;
    qDebug().noquote() << "ModuleBase() constructor of module '" + name + "' successful.";
}

// Creates a connector for each entry according to its type text, stores it in the matching table
// and registers it. False only for an unknown type, which also leaves the remaining entries
// uncreated.
bool ModuleBase::createDynamic(const std::map<QString, s_connect>& entries, bool asInput)
{
    dynCons& cons = asInput ? dynInputs : dynOutputs;
    for (const auto& [key, c] : entries) {
        // Enters a new connector in its kind's table (which owns it from now on).
        const auto keep = [&key](auto& table, auto* connector) -> ConnectorBase* {
            table[key] = connector;
            return connector;
        };
        ConnectorBase* created = nullptr;
        if (c.type == QLatin1String("TSuBM_FC")) {
            created = keep(cons.tsubmFC, new ConnectorTSuBMfc(key, true, c.reliabilityOn));
        } else if (c.type == QLatin1String("TSuBM_DC")) {
            created = keep(cons.tsubmDC, new ConnectorTSuBMdc(key, true, c.reliabilityOn));
        } else if (c.type == QLatin1String("TSVuBM_FC")) {
            created = keep(cons.tsvubmFC, new ConnectorTSVuBMfc(key, true, c.reliabilityOn));
        } else if (c.type == QLatin1String("TSVuBM_DC")) {
            created = keep(cons.tsvubmDC, new ConnectorTSVuBMdc(key, true, c.reliabilityOn));
        } else if (c.type == QLatin1String("Bin")) {
            created = keep(cons.bin, new ConnectorBin(key, true));
        } else if (c.type == QLatin1String("TSuBM_MX") || c.type == QLatin1String("Bin_MX")) {
            // The _MX types are accepted, but no connector is created for them here.
            continue;
        } else {
            qCritical().noquote() << "ModuleBase::ModuleBase: Unknown connector type " + c.type + ".";
            constructorOk = false;
            return false;
        }
        // The table already owns the connector at this point, so it is deleted with the module
        // even if the registration fails. Such a failure clears constructorOk, but the loop goes
        // on with the other entries.
        const int rc = asInput ? registerInput(created) : registerOutput(created);
        if (rc != 0) {
            qCritical().noquote() << QStringLiteral("ModuleBase::ModuleBase: Registration of dynamic %1 '%2' in module '%3' failed.")
                                         .arg(asInput ? QStringLiteral("input") : QStringLiteral("output"), key, name);
            constructorOk = false;
        }
    }
    return true;
}

// Deletes just the connectors made by createDynamic(). Those registered in other ways are not
// deleted here, and inputs and outputs hold plain pointers.
ModuleBase::~ModuleBase()
{
    qDebug().noquote() << "ModuleBase() destructor of module '" + name + "'...";
    const auto drop = [](auto& table) {
        for (auto& e : table)
            delete e.second;
    };
    for (dynCons* cons : {&dynInputs, &dynOutputs}) {
        drop(cons->tsubmFC);
        drop(cons->tsubmDC);
        drop(cons->tsvubmFC);
        drop(cons->tsvubmDC);
        drop(cons->bin);
        cons->clear();
    }
    qDebug().noquote() << "ModuleBase() destructor of module '" + name + "' successful.";
}

// The first connector of a name stays; a second one is refused and marks the construction as
// failed. The map holds the pointer without taking ownership.
int ModuleBase::registerInput(ConnectorBase* connector)
{
    const QString n = connector->getName();
    if (inputs.count(n)) {
        qCritical().noquote() << "ModuleBase::registerInput: There is already an input with name '" + n + "' in module '"
                + name + "'.";
        constructorOk = false;
        return -1;
    }
    inputs[n] = connector;
    // The list has to be rebuilt with every change of the map, because cyclicOperation() walks the
    // list and not the map.
    inputList = valuesOf(inputs);
    return 0;
}

int ModuleBase::registerOutput(ConnectorBase* connector)
{
    const QString n = connector->getName();
    if (outputs.count(n)) {
        qCritical().noquote() << "ModuleBase::registerOutput: There is already an output with name '" + n
                + "' in module '" + name + "'.";
        constructorOk = false;
        return -1;
    }
    outputs[n] = connector;
    // executeModule() and cyclicOperation() walk this copy, so it must follow the map.
    outputList = valuesOf(outputs);
    return 0;
}

// Gives the parameter its first value and enters it under its name. A value in params replaces the
// default, even with an empty text, and an empty text means that set() is not called.
int ModuleBase::registerParameter(ParameterBase* parameter, QString defaultValue, std::map<QString, QString> params)
{
    const QString pname = parameter->getName();
    const auto it = params.find(pname);
    if (it != params.end())
        defaultValue = it->second;
    // A refused value clears constructorOk, but the parameter is still registered.
    if (!defaultValue.isEmpty() && parameter->set(defaultValue) != 0)
        constructorOk = false;
    // Names are compared without regard to case, so "Gain" and "gain" count as the same parameter.
    // The look-up in params above needs the exact case.
    if (findInParamsMap(pname)) {
        qCritical().noquote() << "ModuleBase::registerParameter: There is already an parameter with name '" + pname
                + "' in module '" + name + "'.";
        constructorOk = false;
        return -1;
    }
    paramsMap.insert(pname, parameter);
    return 0;
}

int ModuleBase::registerTimeSeries(TimeSeriesBase* ts)
{
    timeSeries.insert(ts);
    // The list is what the cyclic shift walks, so it is refilled after each insertion.
    seriesList.assign(timeSeries.begin(), timeSeries.end());
    return 0;
}

// Compares the keys one by one, since a plain map look-up would be sensitive to case. Null if
// there is no match.
ParameterBase* ModuleBase::findParameter(const QString& n) const
{
    for (auto it = paramsMap.cbegin(); it != paramsMap.cend(); ++it)
        if (it.key().compare(n, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

bool ModuleBase::findInParamsMap(QString n) const
{
    return findParameter(n) != nullptr;
}

bool ModuleBase::hasParameter(QString n) const
{
    return findInParamsMap(n);
}

// Returns 0 if the parameter took the value, and -1 for an unknown name, a refused value or an
// exception.
int ModuleBase::setParameter(QString pname, QString value)
{
    qDebug().noquote() << "setParameter() of module '" + name + "'...\nparamName: " + pname + "\nparamValue: " + value;
    ParameterBase* p = findParameter(pname);
    if (!p) {
        qCritical().noquote() << "ModuleBase::setParameter: Parameter " + quoted(pname) + " not found in module "
                + quoted(name) + ". Exit.";
        return -1;
    }
    int rc = 0;
    const auto unknown = [&] {
        return "ModuleBase::setParameter: Caugth exception when setting value " + quoted(value) + " for Parameter "
            + quoted(pname) + " in module " + quoted(name) + ". Exit.";
    };
    if (!callCaught("setParameter", "setParameter()", name, [&] { return p->set(value); }, unknown, rc))
        return -1;
    if (rc != 0) {
        qCritical().noquote() << "ModuleBase::setParameter: Invalid value " + quoted(value) + " for Parameter "
                + quoted(pname) + " in module " + quoted(name) + ". Exit.";
        return -1;
    }
    // Set only after the value was accepted, and cleared again by cleanUpModule().
    parameterChanged = true;
    qDebug().noquote() << "setParameter() of module '" + name + "' successful.";
    return 0;
}

// A missing name is logged as critical and gives null, so callers have to test the result.
ConnectorBase* ModuleBase::getInputPtr(QString n) const
{
    const auto it = inputs.find(n);
    if (it == inputs.end()) {
        qCritical().noquote() << "ModuleBase::getInputPtr: Module '" + name + "' does not have an input connector '" + n
                + "'.";
        return nullptr;
    }
    return it->second;
}

ConnectorBase* ModuleBase::getOutputPtr(QString n) const
{
    const auto it = outputs.find(n);
    if (it == outputs.end()) {
        qCritical().noquote() << "ModuleBase::getOutputPtr: Module '" + name + "' does not have an output connector '"
                + n + "'.";
        return nullptr;
    }
    return it->second;
}

// Stops at the first output that fails; the outputs after it have then not passed on their
// parameters. With onlyInitialized, outputs that are not ready yet are skipped without an error.
int ModuleBase::transmitParamOutputs(bool onlyInitialized)
{
    for (const auto& [cname, c] : outputs) {
        if (onlyInitialized && !c->isInitialized())
            continue;
        if (c->transmitParam() != 0) {
            qCritical().noquote() << "ModuleBase::initModule: Failure in transmitParam of output connector " + cname + ".";
            return -1;
        }
    }
    return 0;
}

// Returns 0 when the module is ready, 1 when init() needs another run, and -1 on failure. After a
// 1 the caller may call again, up to maxNumInitCalls times in all.
int ModuleBase::initModule(const Rational::Rational<int>& spc, const boost::posix_time::ptime& refTime)
{
    // Stored before init() runs, so that it can already use both values.
    secondsPerCycle = spc;
    referenceTime = refTime;
    // Refused and failed calls count too. With maxNumInitCalls = 3 the fourth call fails;
    // cleanUpModule() sets the count back to 0.
    ++numInitCalls;
    if (numInitCalls > maxNumInitCalls) {
        qCritical().noquote() << QStringLiteral("ModuleBase::initModule: Module %1: number of calls of initModule() must not "
                                                "exceed maxNumInitCalls, which is %2 for this module.")
                                     .arg(name)
                                     .arg(maxNumInitCalls);
        return -1;
    }
    if (initialized) {
        qCritical().noquote() << "ModuleBase::initModule: Module " + name + " is already initialized.";
        return -1;
    }
    // Inputs need a connection before init() runs. Outputs are not tested for one.
    for (const auto& [cname, c] : inputs) {
        if (!c->isConnected()) {
            qCritical().noquote() << "ModuleBase::initModule: Module " + name + ": connector " + cname
                    + " not connected. (A connection is always required.)";
            return -1;
        }
    }
    qDebug().noquote() << "init() of module '" + name + "'...";
    int rc = -1;
    if (!callCaught("initModule", "init()", name, [this] { return init(); },
                    [this] { return caughtText("initModule", "init()", name); }, rc))
        return -1;
    // A result of 0 is not taken on trust: every input, output and time series must now be
    // initialized, or the call fails although init() reported success.
    if (rc == 0) {
        for (const auto& [cname, c] : inputs) {
            if (!c->isInitialized()) {
                qCritical().noquote() << "ModuleBase::initModule: init () of module " + name
                        + " returned 0, but input connector " + cname + " is not initialized.";
                return -1;
            }
        }
        for (const auto& [cname, c] : outputs) {
            if (!c->isInitialized()) {
                qCritical().noquote() << "ModuleBase::initModule: init () of module " + name
                        + " returned 0, but output connector " + cname + " is not initialized.";
                return -1;
            }
        }
        for (TimeSeriesBase* ts : timeSeries) {
            if (!ts->isInitialized()) {
                qCritical() << "ModuleBase::initModule: A registered time series is not initialized.";
                return -1;
            }
        }
        // All outputs are known to be initialized here, so none is skipped.
        if (transmitParamOutputs(false) != 0)
            return -1;
        // Set last, so a failed check or transmission above leaves the module uninitialized.
        initialized = true;
        qDebug().noquote() << "init() of module '" + name + "' successful.";
        return 0;
    }
    if (rc == 1) {
        // Outputs that are ready pass on their parameters already now, while initialized stays
        // false so that a further call is accepted.
        if (transmitParamOutputs(true) != 0)
            return -1;
        qDebug().noquote() << "init() of module " + name
                + ": initialization not yet finalized. Further runs could be required.";
        return 1;
    }
    // Any value other than 0, 1 and -1 is logged as invalid, but the caller gets -1 in both cases.
    if (rc == -1)
        qCritical().noquote() << "ModuleBase::initModule: init() of module " + name + " failed.";
    else
        qCritical().noquote() << QStringLiteral("ModuleBase::initModule: Invalid return value %1 from init() of module '%2'.")
                                     .arg(rc)
                                     .arg(name);
    return -1;
}

// Every cycle: the profiler's test inline, the look-up only while it records.
Q_ALWAYS_INLINE ProfilerTask* const* ModuleBase::profileNodes()
{
    // Null tells StepTimer not to time anything.
    if (!profiler || !profiler->isActive())
        return nullptr;
    return findProfileNodes();
}

// Looks up the six nodes once per profiler and keeps them, so that the names are not built again
// each cycle. A different profiler pointer causes a new look-up.
ProfilerTask* const* ModuleBase::findProfileNodes()
{
    if (stepNodesOf != profiler) {
        const QString cyclicTask = name + QLatin1String(" - ModuleBase::cyclicOperation");
        const QString executeTask = name + QLatin1String(" - ModuleBase::executeModule");
        // Entries 0 to 3 belong to cyclicOperation() and entries 4 and 5 to executeModule().
        for (int i = 0; i < 4; ++i)
            stepNodes[i] = profiler->taskNode({kExecute, cyclicTask, QString::fromLatin1(kCyclicSteps[i])});
        for (int i = 0; i < 2; ++i)
            stepNodes[4 + i] = profiler->taskNode({kExecute, executeTask, QString::fromLatin1(kExecuteSteps[i])});
        stepNodesOf = profiler;
    }
    return stepNodes;
}

// Runs calculate() and then sends the outputs. If calculate() throws or returns anything but 0, no
// output is transmitted.
int ModuleBase::executeModule(const qint64& cycleCounter)
{
    // The debug filter read once for the call's two trace lines.
    const bool tracing = flowbase::traceCategory()->isDebugEnabled();
    if (tracing)
        qDebug().noquote() << "calculate() of module '" + name + "'...";
    // Stored first, so that calculate() sees the number of the current cycle.
    cylceCounter = cycleCounter;
    ProfilerTask* const* nodes = profileNodes();
    // Skips the four cyclic entries, so that steps 0 and 1 here reach nodes 4 and 5.
    StepTimer timer(nodes ? nodes + 4 : nullptr, profiler);
    int rc = 0;
    if (!callCaught("executeModule", "calculate()", name, [this] { return calculate(); },
                    [this] { return "ModuleBase::executeModule: Unknown exception in calculate() of module " + name + "."; }, rc))
        return -1;
    if (rc != 0) {
        qCritical().noquote() << "ModuleBase::executeModule: calculate() of module '" + name + "' failed.";
        return -1;
    }
    timer.record(0);
    if (tracing)
        qDebug().noquote() << "calculate() of module '" + name + "' successful.";
    // The first failing output ends the loop: outputs before it have been sent, those after it
    // have not.
    for (ConnectorBase* c : outputList) {
        if (c->transmit() != 0) {
            qCritical().noquote() << "ModuleBase::executeModule: prepareOutputData of output '" + c->getName()
                    + "' in module '" + name + "' failed.";
            return -1;
        }
    }
    timer.record(1);
    return 0;
}

// Closes a cycle in a fixed order: the module's cyclic(), then the inputs, the outputs and the
// time series. cyclic() thus still sees connectors and series as they were before this call moved
// them on. A failure stops the sequence, and the steps already done are not undone.
int ModuleBase::cyclicOperation(const qint64& cycleCounter)
{
    const bool tracing = flowbase::traceCategory()->isDebugEnabled();
    if (tracing)
        qDebug().noquote() << "cyclic() of module '" + name + "'...";
    cylceCounter = cycleCounter;
    StepTimer timer(profileNodes(), profiler);
    int rc = 0;
    if (!callCaught("cyclicOperation", "cyclic()", name, [this] { return cyclic(); },
                    [this] { return caughtText("cyclicOperation", "cyclic()", name); }, rc))
        return -1;
    if (rc != 0) {
        qCritical().noquote() << "ModuleBase::cyclicOperation: Error in the cyclic() function of module " + name + ".";
        return -1;
    }
    timer.record(0);
    if (tracing)
        qDebug().noquote() << "cyclic() of module '" + name + "' successful.";
    for (ConnectorBase* c : inputList) {
        // Unconnected inputs are skipped here instead of being treated as an error.
        if (c->isConnected() && c->cyclicOperation() != 0) {
            qCritical().noquote() << "ModuleBase::cyclicOperation: Error in the cyclic() function of input " + c->getName()
                    + " in module " + name + ".";
            return -1;
        }
    }
    timer.record(1);
    for (ConnectorBase* c : outputList) {
        if (c->cyclicOperation() != 0) {
            qCritical().noquote() << "ModuleBase::cyclicOperation: Error in the cyclic() function of output " + c->getName()
                    + " in module " + name + ".";
            return -1;
        }
    }
    timer.record(2);
    // The series are shifted last, after the module and its connectors are done with the current
    // cycle.
    for (TimeSeriesBase* ts : seriesList) {
        if (ts->cyclicShift() != 0) {
            qCritical().noquote() << "ModuleBase::cyclicOperation: Error in the cyclic() function of a time series in module "
                    + name + ".";
            return -1;
        }
    }
    timer.record(3);
    return 0;
}

// Lets the module clean up first, while its connectors and time series are still intact, and
// resets those afterwards. The first failure returns -1 and leaves the rest as it is.
int ModuleBase::cleanUpModule()
{
    qDebug().noquote() << "cleanUp() of module '" + name + "'...";
    int rc = 0;
    if (!callCaught("cleanUpModule", "cleanUp()", name, [this] { return cleanUp(); },
                    [this] { return caughtText("cleanUpModule", "cleanUp()", name); }, rc))
        return -1;
    if (rc != 0) {
        qCritical().noquote() << "ModuleBase::cleanUpModule: Error in the cleanUp() function of module " + name + ".";
        return -1;
    }
    qDebug().noquote() << "cleanUp() of module '" + name + "' successful.";
    for (const auto& [cname, c] : inputs) {
        if (c->reset() != 0) {
            qCritical().noquote() << "ModuleBase::cleanUpModule: Error in the reset() function of input " + cname
                    + " in module " + name + ".";
            return -1;
        }
    }
    for (const auto& [cname, c] : outputs) {
        if (c->reset() != 0) {
            qCritical().noquote() << "ModuleBase::cleanUpModule: Error in the reset() function of output " + cname
                    + " in module " + name + ".";
            return -1;
        }
    }
    for (TimeSeriesBase* ts : timeSeries) {
        if (ts->reset() != 0) {
            qCritical().noquote() << "ModuleBase::cleanUpModule: Error in the reset() function of a time series in module "
                    + name + ".";
            return -1;
        }
    }
    // Reached only when every reset succeeded. Clearing the count and the flag lets initModule()
    // run again; after a failed clean-up an initialized module stays marked as such, and
    // initModule() would refuse it.
    numInitCalls = 0;
    initialized = false;
    parameterChanged = false;
    return 0;
}
