/*
 * Loads the modules of an algorithm from plug-in libraries, connects them and runs them cycle by
 * cycle. load() fills moduleEntries in the order of algorithm.modules, and the other steps walk
 * that list. The calls go load(), start(), then execute() once per cycle; stop() cleans up,
 * releases everything and loads the same algorithm again, so start() must follow before the next
 * cycle. Blocks enter through algInputs and leave through algOutputs, which connections address by
 * the module name "Engine". A failing step logs its reason and returns -1.
 */
#include <flowbase/Velkengine.h>

#include <flowbase/ConnectorBase.h>
#include <flowbase/LocalClock.h>

#include <mkl_orv/BlasLoad.h>
#include <platform/Folders.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <flowbase/Trace.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

namespace {

using boost::posix_time::microsec_clock;
using boost::posix_time::ptime;

const QString kExecute = QStringLiteral("Velkengine::execute()");

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool isPlainName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(s).hasMatch();
}

// True when `folder` is the program's folder or lies inside it.
bool insideProgramFolder(const QString& folder)
{
    // Canonical paths have symbolic links and ".." resolved, so a link inside the program's folder
    // that points elsewhere counts as outside. The result is empty for a folder that does not
    // exist, which is then refused.
    const QString program = QFileInfo(vx::programFolder()).canonicalFilePath();
    const QString f = QFileInfo(folder).canonicalFilePath();
    if (program.isEmpty() || f.isEmpty())
        return false;
    // The added slash makes the match end at a folder boundary: with the program in /opt/app,
    // /opt/app/mods passes and /opt/app2 does not.
    return f == program || f.startsWith(program + QLatin1Char('/'));
}

} // namespace

Velkengine::Velkengine() = default;

Velkengine::~Velkengine()
{
    profiler.writeReport();
    exit();
}

// Modules that start() has not initialised yet are passed over, because initModule() hands them
// referenceTime later. A module that has already counted cycles keeps its own time axis.
void Velkengine::setTimeAxis(boost::posix_time::ptime refTime, qint64 counter)
{
    referenceTime = refTime;
    cycleCounter = counter;
    for (const ModuleEntry& e : moduleEntries)
        if (e.module && e.module->isInitialized() && e.module->getCylceCounter() == 0)
            e.module->setReferenceTime(refTime, counter);
}

// Turns a module's library name into a path for QLibrary, or returns an empty string and fills
// errorText. A leading '@' selects the shared library Flowscript: "@abc" is checked as "abc" and
// gives the path of Flowscript, while load() passes "abc" on as a parameter.
QString Velkengine::libraryPath(const QString& library, QString& errorText) const
{
    const bool outside = library.startsWith(QLatin1Char('@'));
    const QString plain = outside ? library.mid(1) : library;
    if (!isPlainName(plain)) {
        errorText = QStringLiteral("Velkengine::load: Invalid module library name '%1': only letters, digits and '_' "
                                   "are allowed.")
                            .arg(library);
        return QString();
    }
    const QString libName = outside ? QStringLiteral("Flowscript") : library;
    // filePathRoot is put directly before the library name, so it acts as a prefix and not as a
    // folder. Adding "x" and taking the absolute path finds the folder the file would really come
    // from: "/opt/app/mods/" gives /opt/app/mods, but "/opt/app/mods" gives /opt/app.
    QString folder = filePathRoot;
    if (folder.isEmpty()) {
        folder = vx::programFolder() + QLatin1Char('/');
    } else if (!insideProgramFolder(QFileInfo(filePathRoot + QStringLiteral("x")).absolutePath())) {
        errorText = QStringLiteral("Velkengine::load: Module folder '%1' is not the program's plug-in folder; module "
                                   "libraries are loaded only from there.")
                            .arg(filePathRoot);
        return QString();
    }
    return folder + libName;
}

// Works in two passes, all libraries first and then all instances, and connects last. On failure
// the entries made so far stay in moduleEntries, where exit() finds and releases them. Calling it
// again needs exit() first, since clear() drops the entries without destroying what they point to.
int Velkengine::load(const Algorithm& alg)
{
    if (&alg != &algorithm)
        algorithm = alg;
    moduleEntries.clear();

    for (const struct_algmodule& m : algorithm.modules) {
        QString refused;
        const QString libName = libraryPath(m.library, refused);
        if (libName.isEmpty()) {
            qCritical().noquote() << refused + "\nError: Cannot create module " + m.name + " from library " + m.library
                    + ". Exit.";
            return -1;
        }
        auto* lib = new QLibrary(libName);
        // Each plug-in binds its own symbols first, so that shared sources compiled into two
        // plug-ins never resolve into each other. The code stays mapped after unload: texts
        // and meta-objects of a plug-in live on in the blocks and names it sent.
        lib->setLoadHints(QLibrary::DeepBindHint | QLibrary::PreventUnloadHint);
        // A module may bring in a threaded BLAS with its libraries.
        if (!velk::loadWithSingleThreadedBlas([lib] { return lib->load(); })) {
            qCritical().noquote() << lib->errorString() + "\nError: Cannot create module " + m.name + " from library "
                    + libName + ". Exit.";
            delete lib;
            return -1;
        }
        auto create = reinterpret_cast<VelkCreateModuleFn>(lib->resolve("create"));
        if (!create) {
            qCritical().noquote() << lib->errorString() + "\nError loading module " + m.name + " from library " + libName
                    + ": Cannot find symbol " + quoted(QStringLiteral("create")) + ". Exit.";
            // The library is not in moduleEntries yet, so exit() would not find it and it has to
            // be released here.
            lib->unload();
            delete lib;
            return -1;
        }
        auto destroy = reinterpret_cast<VelkDestroyModuleFn>(lib->resolve("destroy"));
        if (!destroy) {
            qCritical().noquote() << lib->errorString() + "\nError loading module " + m.name + " from library " + libName
                    + ": Can not find symbol " + quoted(QStringLiteral("destroy")) + ". Exit.";
            lib->unload();
            delete lib;
            return -1;
        }
        ModuleEntry e;
        e.name = m.name;
        e.library = m.library;
        e.qLibrary = lib;
        e.create = create;
        e.destroy = destroy;
        moduleEntries.push_back(e);
    }

    // The first loop added exactly one entry for each module or returned, so index i means the
    // same module in both lists.
    for (size_t i = 0; i < moduleEntries.size(); ++i) {
        ModuleEntry& e = moduleEntries[i];
        const struct_algmodule& m = algorithm.modules.at(static_cast<int>(i));
        // The copy takes the extra entry for '@' libraries without changing the algorithm: "@abc"
        // adds MatlabModuleName = "abc". The check below covers this entry too, so such a module
        // must register that parameter.
        std::map<QString, QString> params(m.parameters.toStdMap());
        if (e.library.startsWith(QLatin1Char('@')))
            params[QStringLiteral("MatlabModuleName")] = e.library.mid(1);
        e.module = e.create(e.name, params, m.dynamicInputs.toStdMap(), m.dynamicOutputs.toStdMap());
        if (!e.module) {
            qCritical().noquote() << "Instantiation of module " + e.name + " failed.";
            return -1;
        }
        if (!e.module->constructorOk) {
            qCritical().noquote() << "Instantiation of module " + e.module->getName()
                    + " failed with an error in the constructor.";
            return -1;
        }
        for (const auto& p : params) {
            if (!e.module->hasParameter(p.first)) {
                qCritical().noquote() << "Module '" + e.module->getName() + "' does not have a registered parameter with name '"
                        + p.first + "'.";
                return -1;
            }
        }
        e.module->setProfiler(&profiler);
    }

    // Connections may name a module further down the list, so every instance must exist before the
    // first one is made.
    if (connectAll(algorithm) != 0) {
        qCritical() << "Velkengine::load: connectAllModules(...) failed.";
        return -1;
    }
    return 0;
}

// Each module lists the connections that feed it; the algorithm's outputs are handled as inputs of
// a target called "Engine". The first failure ends the work and leaves earlier connections in
// place.
int Velkengine::connectAll(const Algorithm& alg)
{
    for (const struct_algmodule& m : alg.modules) {
        if (connectModule(m.name, m.connections) != 0) {
            qCritical().noquote() << "Velkengine::connectModule for module " + m.name + " failed.";
            return -1;
        }
        if (connectModule(m.name, m.dynamicInputs) != 0) {
            qCritical().noquote() << "Velkengine::connectModule for dynamic input connectors of module " + m.name + " failed.";
            return -1;
        }
    }
    if (connectModule(QStringLiteral("Engine"), alg.outputs) != 0) {
        qCritical() << "Velkengine::connectModule for Algoritm Outputs failed.";
        return -1;
    }
    return 0;
}

// Each entry names its source by module and connector and its target by connector alone, the
// target module being moduleName. For moduleName "filter", an entry with module "Engine", source
// "eeg" and destination "in" joins algInputs["eeg"] to the input "in" of filter. The map's keys
// are not used.
int Velkengine::connectModule(const QString& moduleName, const QMap<QString, s_connect>& connections)
{
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        const s_connect& c = it.value();
        ConnectorBase* source = getOutputPtr(c.module, c.source);
        ConnectorBase* target = getInputPtr(moduleName, c.destination);
        if (!source || !target || connectConnectors(c.module, source, moduleName, target) != 0) {
            qCritical().noquote() << "Error connecting module " + moduleName + ":" + c.destination + " with " + c.module + ":"
                    + c.source + ".";
            return -1;
        }
        source->setModuleName(c.module);
        target->setModuleName(moduleName);
    }
    return 0;
}

int Velkengine::connectConnectors(const QString& /*sourceModule*/, ConnectorBase* source, const QString& targetModule,
                                  ConnectorBase* target)
{
    if (source->connect(target) != 0) {
        qCritical().noquote() << "Velkengine::connectConnectors: Error connecting a connector of module " + targetModule;
        return -1;
    }
    return 0;
}

ConnectorBase* Velkengine::getOutputPtr(const QString& moduleName, const QString& connectorName) const
{
    // An algorithm input feeds the modules.
    return findConnector(moduleName, connectorName, algInputs, "Invalid algorithm output connector name '",
                         &ModuleBase::getOutputPtr);
}

ConnectorBase* Velkengine::getInputPtr(const QString& moduleName, const QString& connectorName) const
{
    // An algorithm output is fed by a module.
    return findConnector(moduleName, connectorName, algOutputs, "Invalid algorithm input connector name '",
                         &ModuleBase::getInputPtr);
}

// One search serves both directions: the callers choose the engine's map and the module's getter.
// "Engine" is tested first, so a module of that name could not be reached here. If two modules
// share a name, the earlier one answers.
ConnectorBase* Velkengine::findConnector(const QString& moduleName, const QString& connectorName,
                                         const std::map<QString, ConnectorBase*>& engineSide, const char* missingText,
                                         ConnectorBase* (ModuleBase::*moduleSide)(QString) const) const
{
    if (moduleName == QLatin1String("Engine")) {
        const auto it = engineSide.find(connectorName);
        if (it == engineSide.end() || !it->second) {
            qCritical().noquote() << QString::fromLatin1(missingText) + connectorName + "'.";
            return nullptr;
        }
        return it->second;
    }
    for (const ModuleEntry& e : moduleEntries)
        if (e.name == moduleName)
            return e.module ? (e.module->*moduleSide)(connectorName) : nullptr;
    qCritical().noquote() << "There is no module with name " + moduleName + ".";
    return nullptr;
}

ModuleBase* Velkengine::getModule(const QString& name) const
{
    for (const ModuleEntry& e : moduleEntries)
        if (e.name == name)
            return e.module;
    return nullptr;
}

// initModule() may answer 1 when a module cannot be initialised yet, so the list is walked
// repeatedly and finished modules are skipped. If A waits for B and B for C, listed in that order,
// C succeeds in the first pass, B in the second and A in the third. An empty list succeeds at
// once.
int Velkengine::start()
{
    qDebug() << "Initializing modules (initializeModules).";
    for (int pass = 0; pass < 10; ++pass) {
        bool complete = true;
        for (ModuleEntry& e : moduleEntries) {
            if (!e.module || e.module->isInitialized())
                continue;
            const int rc = e.module->initModule(secondsPerCycle, referenceTime);
            if (rc == -1) {
                qCritical().noquote() << "Initialization of module " + quoted(e.name) + "  failed.";
                return -1;
            }
            if (rc == 1) {
                qDebug().noquote() << "Module " + quoted(e.name) + "  not yet initialized.";
                complete = false;
            } else if (rc == 0) {
                qDebug().noquote() << "Successful initialization of module \"" + e.name + ".";
            } else {
                qCritical() << "Undefined return value from ModuleBase::initModule().";
                return -1;
            }
        }
        if (complete)
            return 0;
    }
    // Reporting success here would run an engine whose modules never initialised.
    QStringList pending;
    for (const ModuleEntry& e : moduleEntries)
        if (e.module && !e.module->isInitialized())
            pending << quoted(e.name);
    qCritical().noquote() << "Velkengine::start: Modules not initialized after 10 passes: " + pending.join(QStringLiteral(", "))
            + ".";
    return -1;
}

// Runs one cycle: cyclicOperation() for the outputs and modules, then the inputs are sent, the
// modules execute in list order, the outputs are sent and the inputs get their cyclicOperation().
// With skipFlag the inputs are not sent and no module executes, but the rest still happens and the
// counter advances. A failure returns at once, leaves the remaining steps undone and keeps the
// counter.
int Velkengine::execute(bool skipFlag)
{
    // One time stamp for every block of the cycle (the controller's reading when it set one).
    const flowbase::CycleTime cycleTime;
    const bool timing = profiler.isActive();
    ptime mark = timing ? flowbase::localTimeNow() : ptime();
    auto record = [&](const QString& task) {
        if (!timing)
            return;
        const ptime now = flowbase::localTimeNow();
        profiler.addDuration(kExecute, task, now - mark);
        mark = now;
    };
    // A module's step, into its node (found once).
    auto recordStep = [&](ProfilerTask*& node, const QString& moduleName, const char* step) {
        if (!timing)
            return;
        if (!node)
            node = profiler.taskNode({kExecute, moduleName + QLatin1String(step)});
        const ptime now = flowbase::localTimeNow();
        profiler.addDuration(node, now - mark);
        mark = now;
    };

    // An algorithm connector handed over as null (and named by no connection) fails the cycle
    // at its first step instead of being called.
    VX_TRACE() << "Calling \"cyclicOperation()\" for the algorithm output connectors.";
    for (const auto& [name, c] : algOutputs) {
        if (!c || c->cyclicOperation() != 0) {
            qCritical().noquote() << "cyclicOperation failed for Algorithm output connector " + name + ".";
            return -1;
        }
    }
    record(QStringLiteral("Engine outputs - cyclicOperation"));
    for (ModuleEntry& e : moduleEntries) {
        VX_TRACE().noquote() << "Calling \"cyclicOperation()\" for module " + e.name + ".";
        if (!e.module || e.module->cyclicOperation(cycleCounter) != 0) {
            qCritical().noquote() << "cyclicOperation() of module '" + e.name + "' failed.";
            return -1;
        }
        recordStep(e.cyclicNode, e.name, " - ModuleBase::cyclicOperation");
    }
    if (!skipFlag) {
        for (const auto& [name, c] : algInputs) {
            if (!c || c->transmit() != 0) {
                qCritical().noquote() << "transmit failed for Algorithm input connector " + name + ".";
                return -1;
            }
        }
        record(QStringLiteral("Engine inputs - transmit"));
        for (ModuleEntry& e : moduleEntries) {
            VX_TRACE().noquote() << "Executing module " + quoted(e.name) + ".";
            if (!e.module || e.module->executeModule(cycleCounter) != 0) {
                qCritical().noquote() << "Module " + e.name + " (" + e.library + "): Execution Failed.";
                return -1;
            }
            recordStep(e.executeNode, e.name, " - ModuleBase::executeModule");
        }
    }
    for (const auto& [name, c] : algOutputs) {
        if (!c || c->transmit() != 0) {
            qCritical().noquote() << "transmit failed for Algorithm output connector " + name + ".";
            return -1;
        }
    }
    // The inputs come last so that the next block can be written into the shifted window between
    // two calls; the next execute() then sends it.
    for (const auto& [name, c] : algInputs) {
        if (!c || c->cyclicOperation() != 0) {
            qCritical().noquote() << "cyclicOperation failed for Algorithm input connector " + name + ".";
            return -1;
        }
    }
    ++cycleCounter;
    return 0;
}

// Module names are compared without regard to case. "Engine" or an empty name addresses every
// module that has the parameter, and finding none is then just a warning with result 0; for a
// named module it is an error. A failure part-way leaves the new value in the modules already
// handled.
int Velkengine::setParameter(QString moduleName, QString parameterName, QString value)
{
    const bool engineWide = moduleName.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0 || moduleName.isEmpty();
    bool any = false;
    for (ModuleEntry& e : moduleEntries) {
        if (!e.module)
            continue;
        if (e.name.compare(moduleName, Qt::CaseInsensitive) != 0 && !(engineWide && e.module->hasParameter(parameterName)))
            continue;
        if (e.module->setParameter(parameterName, value) == -1) {
            qCritical().noquote() << "setParameter() failed for parameter " + quoted(parameterName) + " in module "
                    + quoted(e.name) + ".";
            return -1;
        }
        any = true;
    }
    if (any) {
        qDebug().noquote() << "Set parameter " + parameterName + " in module " + moduleName + " to " + value + ".";
        return 0;
    }
    if (engineWide) {
        qWarning().noquote() << "Engine parameter named " + quoted(parameterName)
                + " cannot be configured in any modules, because no module have such a parameter.";
        return 0;
    }
    qCritical().noquote() << "No parameter named " + quoted(parameterName)
            + " cannot be configured in any modules, because no module have such a parameter.";
    return -1;
}

// All modules clean up while all of them still exist. The reload builds new instances from
// algorithm, so values given through setParameter() after the load are gone, while cycleCounter
// and referenceTime stay as they were.
int Velkengine::stop()
{
    for (ModuleEntry& e : moduleEntries)
        if (e.module)
            e.module->cleanUpModule();
    exit();
    // A reload that fails leaves no modules to start: report it rather than a silent success.
    return load(algorithm) == 0 ? 0 : -1;
}

// Can be called repeatedly, since released pointers are set to null; the destructor calls it even
// after stop(). All modules are destroyed before the first library is unloaded, because destroy
// and the modules' code live in those libraries.
int Velkengine::exit()
{
    for (ModuleEntry& e : moduleEntries) {
        if (!e.module)
            continue;
        qDebug().noquote() << "Closing module " + e.name + ".";
        e.destroy(e.module);
        e.module = nullptr;
    }
    for (ModuleEntry& e : moduleEntries) {
        if (!e.qLibrary)
            continue;
        if (!e.qLibrary->unload())
            qDebug().noquote() << "Error in QLibrary::unload of module " + e.name + ".";
        delete e.qLibrary;
        e.qLibrary = nullptr;
    }
    return 0;
}
