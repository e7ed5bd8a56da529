#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/ParameterBase.h>
#include <flowbase/Rational.h>
#include <flowbase/TimeSeriesBase.h>
#include <flowbase/api.h>

#include <algorithm/Algorithm.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDebug>
#include <QMap>
#include <QString>

#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

class ConnectorTSuBMfc;
class ConnectorTSuBMdc;
class ConnectorTSVuBMfc;
class ConnectorTSVuBMdc;
class ConnectorBin;
class Profiler;
struct ProfilerTask;

// Base of every algorithm module. A plug-in's "create" constructs a derived class; the engine
// checks constructorOk, connects the registered connectors, initialises the module
// (initModule until 0), runs it per cycle (cyclicOperation, then executeModule), cleans it up
// and destroys it through the plug-in's "destroy". The wrappers turn failures and exceptions
// of the derived module into -1 with a critical message; nothing is thrown out of them.
class FLOWBASE_API ModuleBase
{
public:
    // The connectors created for the description's dynamic connectors, by kind.
    struct FLOWBASE_API dynCons
    {
        std::map<QString, ConnectorTSuBMfc*> tsubmFC;
        std::map<QString, ConnectorTSuBMdc*> tsubmDC;
        std::map<QString, ConnectorTSVuBMfc*> tsvubmFC;
        std::map<QString, ConnectorTSVuBMdc*> tsvubmDC;
        std::map<QString, ConnectorBin*> bin;
        void clear();
    };

    // Creates one connector per dynamic input and output by its type text ("TSuBM_FC",
    // "TSuBM_DC", "TSVuBM_FC", "TSVuBM_DC", "Bin"; "TSuBM_MX" and "Bin_MX" create none).
    ModuleBase(QString name, std::map<QString, s_connect> dynamicInputs, std::map<QString, s_connect> dynamicOutputs);
    // Copies share the connector objects; the engine never copies modules.
    ModuleBase(const ModuleBase&) = default;
    ModuleBase& operator=(const ModuleBase&) = default;
    virtual ~ModuleBase();

    // Sets the registered parameter (name compared without letter case). 0 or -1.
    virtual int setParameter(QString name, QString value);
    virtual bool hasParameter(QString name) const;

    QString getName() const { return name; }
    ConnectorBase* getInputPtr(QString name) const;
    ConnectorBase* getOutputPtr(QString name) const;

    // 0 initialised, 1 not yet finished (call again), -1 failure.
    int initModule(const Rational::Rational<int>& secondsPerCycle, const boost::posix_time::ptime& referenceTime);
    int executeModule(const qint64& cycleCounter);
    int cyclicOperation(const qint64& cycleCounter);
    int cleanUpModule();

    bool isInitialized() const { return initialized; }
    qint64 getCylceCounter() const { return cylceCounter; }
    Rational::Rational<int>& getSecondsPerCycle() { return secondsPerCycle; }
    void setProfiler(Profiler* p) { profiler = p; }
    void setReferenceTime(boost::posix_time::ptime time, qint64 cycleCounter)
    {
        referenceTime = time;
        cylceCounter = cycleCounter;
    }
    const dynCons& getDynInputs() const { return dynInputs; }
    const dynCons& getDynOutputs() const { return dynOutputs; }

    bool constructorOk = true;

protected:
    virtual int init() = 0;
    virtual int calculate() = 0;
    virtual int cyclic() { return 0; }
    virtual int cleanUp() { return 0; }

    int registerInput(ConnectorBase* connector);
    int registerOutput(ConnectorBase* connector);
    // Takes params[name] (exact key) in place of the default; a refused text clears constructorOk.
    int registerParameter(ParameterBase* parameter, QString defaultValue, std::map<QString, QString> params);
    int registerTimeSeries(TimeSeriesBase* ts);
    bool findInParamsMap(QString name) const;
    const std::map<QString, ConnectorBase*>& getInputs() const { return inputs; }
    const std::map<QString, ConnectorBase*>& getOutputs() const { return outputs; }

    QString name;
    int maxNumInitCalls = 1;
    QMap<QString, ParameterBase*> paramsMap;
    bool parameterChanged = false;
    Profiler* profiler = nullptr;
    qint64 cylceCounter = 0;
    boost::posix_time::ptime referenceTime;
    Rational::Rational<int> secondsPerCycle;
    bool initialized = false;
    int numInitCalls = 0;

private:
    bool createDynamic(const std::map<QString, s_connect>& entries, bool asInput);
    // The profiler's nodes of this module's steps (cyclic operation: 4, execution: 2), found
    // once per profiler; null while no recording profiler is set.
    ProfilerTask* const* profileNodes();
    ProfilerTask* const* findProfileNodes(); // its look-up, for a recording profiler
    ParameterBase* findParameter(const QString& name) const;
    int transmitParamOutputs(bool onlyInitialized);

    std::map<QString, ConnectorBase*> inputs;
    std::map<QString, ConnectorBase*> outputs;
    std::set<TimeSeriesBase*> timeSeries;
    // The same in the same order, walked by every cycle (rebuilt when one is registered).
    std::vector<ConnectorBase*> inputList;
    std::vector<ConnectorBase*> outputList;
    std::vector<TimeSeriesBase*> seriesList;
    dynCons dynInputs;
    dynCons dynOutputs;
    ProfilerTask* stepNodes[6] = {};
    Profiler* stepNodesOf = nullptr;
};

// The two entry points of every module plug-in, exported unadorned with C linkage.
typedef ModuleBase* (*VelkCreateModuleFn)(QString name, std::map<QString, QString> parameters,
                                          std::map<QString, s_connect> dynamicInputs,
                                          std::map<QString, s_connect> dynamicOutputs);
typedef void (*VelkDestroyModuleFn)(ModuleBase* module);

// Export macro for a plug-in's entry points (everything else of a plug-in stays hidden).
#define VELK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points "create" and "destroy" of a plug-in whose module class is T. A module that
// throws while it is constructed is logged and answered with null; destroy deletes through the
// virtual destructor (null is ignored).
#define VELK_MODULE_ENTRY_POINTS(T)                                                                \
    VELK_PLUGIN_EXPORT ModuleBase* create(QString name, std::map<QString, QString> parameters,     \
                                          std::map<QString, s_connect> dynamicInputs,              \
                                          std::map<QString, s_connect> dynamicOutputs)             \
    {                                                                                              \
        try {                                                                                      \
            return new T(std::move(name), std::move(parameters), std::move(dynamicInputs),        \
                         std::move(dynamicOutputs));                                               \
        } catch (const std::exception& e) {                                                        \
            qCritical() << "create(): module" << #T << "not constructed:" << e.what();             \
            return nullptr;                                                                        \
        }                                                                                          \
    }                                                                                              \
    VELK_PLUGIN_EXPORT void destroy(ModuleBase* module) { delete module; }
