#pragma once

#include <flowbase/ModuleBase.h>
#include <flowbase/Profiler.h>
#include <flowbase/Rational.h>
#include <flowbase/api.h>

#include <algorithm/Algorithm.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>

#include <map>
#include <vector>

class ConnectorBase;
class InputBuffer;
class QLibrary;

// Runs one algorithm: loads the module library of every module of the description (plain
// names, from the program's plug-in folder only), creates and wires the modules, initialises
// them and runs one processing cycle per execute(). The caller creates the algorithm's own
// input and output connectors and hands them over by name before load(). All int results are
// 0 for success and -1 for failure, with critical log lines.
class FLOWBASE_API Velkengine
{
public:
    Velkengine();
    ~Velkengine();
    Velkengine(const Velkengine&) = delete;
    Velkengine& operator=(const Velkengine&) = delete;

    // Folder in front of every library name, used as given (no separator added). It must be the
    // program's folder or a folder inside it; empty means the program's folder.
    void setFilePathRoot(QString root) { filePathRoot = std::move(root); }
    void setInput(QString name, ConnectorBase* connector) { algInputs[name] = connector; }
    void setOutput(QString name, ConnectorBase* connector) { algOutputs[name] = connector; }
    void setInputBuffer(QString name, InputBuffer* buffer) { inputBuffers[name] = buffer; }
    void setSPC(Rational::Rational<int> spc) { secondsPerCycle = spc; }
    Rational::Rational<int> getSPC() const { return secondsPerCycle; }
    void setTimeAxis(boost::posix_time::ptime referenceTime, qint64 cycleCounter);

    int load(const Algorithm& alg);
    // Initialises the modules in up to ten passes; -1 also when some are still not initialised.
    int start();
    int execute(bool skipFlag);
    int setParameter(QString moduleName, QString parameterName, QString value);
    int stop();
    int exit();

    qint64 getCycleCounter() const { return cycleCounter; }
    Profiler& getProfiler() { return profiler; }
    // The module of that name (exact case), or null.
    ModuleBase* getModule(const QString& name) const;
    int moduleCount() const { return static_cast<int>(moduleEntries.size()); }

    // The library file name that load() hands the loader for a description's library text, or
    // an empty text (with errorText set) when the text or the folder is refused.
    QString libraryPath(const QString& library, QString& errorText) const;

private:
    struct ModuleEntry
    {
        QString name;
        QString library;
        QLibrary* qLibrary = nullptr;
        VelkCreateModuleFn create = nullptr;
        VelkDestroyModuleFn destroy = nullptr;
        ModuleBase* module = nullptr;
        // The profiler's nodes of the module's two steps, found at their first recording.
        ProfilerTask* cyclicNode = nullptr;
        ProfilerTask* executeNode = nullptr;
    };

    int connectAll(const Algorithm& alg);
    int connectModule(const QString& moduleName, const QMap<QString, s_connect>& connections);
    int connectConnectors(const QString& sourceModule, ConnectorBase* source, const QString& targetModule,
                          ConnectorBase* target);
    ConnectorBase* getInputPtr(const QString& moduleName, const QString& connectorName) const;
    ConnectorBase* getOutputPtr(const QString& moduleName, const QString& connectorName) const;
    // "Engine" names one of the algorithm's own connectors (missingText when absent), any other
    // name a module, which is asked with moduleSide.
    ConnectorBase* findConnector(const QString& moduleName, const QString& connectorName,
                                 const std::map<QString, ConnectorBase*>& engineSide, const char* missingText,
                                 ConnectorBase* (ModuleBase::*moduleSide)(QString) const) const;

    Profiler profiler;
    Algorithm algorithm;
    std::vector<ModuleEntry> moduleEntries;
    std::map<QString, InputBuffer*> inputBuffers;
    std::map<QString, ConnectorBase*> algInputs;
    std::map<QString, ConnectorBase*> algOutputs;
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    qint64 cycleCounter = 0;
    QString filePathRoot;
};
