#pragma once

#include <flowbase/ElectrodeSetup.h>
#include <flowbase/MetaTypes.h>
#include <flowbase/Rational.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/Velkengine.h>
#include <flowbase/api.h>

#include <algorithm/Algorithm.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

class ConnectorBase;
class ConnectorBin;
class ConnectorTSuBMdc;
class ConnectorTSuBMfc;
class InputBuffer;

// Drives one engine through Qt slots and reports through Qt signals: loads an algorithm,
// creates the algorithm's input and output connectors and an input buffer per input,
// configures the inputs, sets parameters, starts and stops, and runs one engine cycle whenever
// every input holds a whole cycle of data. Results leave through sig_result, to which the
// output connectors are bound. Every failure outside EXIT ends in EXIT with sig_terminated(-1).
class FLOWBASE_API EngineController : public QObject
{
    Q_OBJECT

public:
    enum State { INIT = 0, CONFIGURE_ALGORITHM = 1, RUNNING = 2, EXIT = 3 };

    explicit EngineController(QObject* parent = nullptr);
    ~EngineController() override;

    void setFilePathRoot(QString root);
    State getState() const { return state; }
    Velkengine& getEngine() { return engine; }
    int getMaxTimeLag() const { return maxTimeLag; }
    bool getAutostartFlag() const { return autostartFlag; }
    InputBuffer* getInputBuffer(const QString& name) const { return inBuffers.value(name, nullptr); }
    ConnectorBase* getInput(const QString& name) const { return inputs.value(name, nullptr); }
    ConnectorBase* getOutput(const QString& name) const { return outputs.value(name, nullptr); }

    // An output connector's result of a cycle: to sig_result's receivers, and first to the
    // controller's own taker (takeResult) where it takes them: by a call when the engine runs
    // in the controller's thread, queued with copies from any other thread.
    void result(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString& name,
                const boost::posix_time::ptime& timeStamp);
    void result(const ublas_matrix_dc& data, const ublas_matrix_fc& reliab, const QString& name,
                const boost::posix_time::ptime& timeStamp);
    void result(const QByteArray& block, const QString& name, const boost::posix_time::ptime& timeStamp);

signals:
    void sig_quit();
    void sig_algLoaded(Rational::Rational<int> secPerCyc);
    void sig_changedTimeAxis(boost::posix_time::ptime refTime, qlonglong cycleCounter);
    void sig_changedOfflineParameter(QString modName, QString parName, QString parValue);
    void sig_started();
    void sig_stopped();
    void sig_received(QString inputName, ublas_matrix_fc data, bool skipFlag, boost::posix_time::ptime timeStamp);
    void sig_received(QString inputName, ublas_matrix_fc data, ublas_matrix_fc reliab, bool skipFlag,
                      boost::posix_time::ptime timeStamp);
    void sig_received(QString inputName, QByteArray DataBlocks, QList<int> DataBlockLen, bool skipFlag,
                      boost::posix_time::ptime timeStamp);
    void sig_result(boost::circular_buffer<ublas_matrix_fc> t_data, boost::circular_buffer<ublas_matrix_fc> t_reliab,
                    QString conName, boost::posix_time::ptime timeStamp);
    // The matrix forms pass their blocks by reference: the output connector's emission that
    // is forwarded here copies nothing on the way to the receivers.
    void sig_result(const ublas_matrix_fc& t_data, const ublas_matrix_fc& t_reliab, const QString& conName,
                    const boost::posix_time::ptime& timeStamp);
    void sig_result(boost::circular_buffer<ublas_matrix_dc> t_data, boost::circular_buffer<ublas_matrix_fc> t_reliab,
                    QString conName, boost::posix_time::ptime timeStamp);
    void sig_result(const ublas_matrix_dc& t_data, const ublas_matrix_fc& t_reliab, const QString& conName,
                    const boost::posix_time::ptime& timeStamp);
    void sig_result(std::list<VelkMarker> marker, QString outputName, boost::posix_time::ptime timeStamp);
    // By reference as well: the connector's block reaches the receivers without a copy of the
    // block, name and time stamp per emission (the normalised signature is unchanged).
    void sig_result(const QByteArray& DataBlock, const QString& conName, const boost::posix_time::ptime& timeStamp);
    void sig_terminated(int returnValue);
    void sig_changedOnlineParameter(QString modName, QString parName, QString parValue);
    void sig_changedAutostartFlag(bool flag);
    void sig_r_message(QString key, QString value);
    void sig_transmitTSI(TimeSeriesInfo<2>, QString outputName);
    void sig_transmitTSI(TimeSeriesInfo<3>, QString outputName);
    void sig_transmitParam(QString qsSubType, QByteArray ParameterBlock, QString conName);
    void sig_changedInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup);
    void sig_changedInputStream(QString, QString, QByteArray);
    void sig_resetedInputStream(QString inputName);

public slots:
    void slot_load(Algorithm alg, Rational::Rational<int> secPerCyc, int maxTimeLag);
    void slot_load(Algorithm alg, Rational::Rational<int> secPerCyc);
    void slot_setTimeAxis(boost::posix_time::ptime RefTime, qlonglong cycleCounter);
    void slot_setOfflineParameter(QString modName, QString parName, QString parValue);
    void slot_start();
    void slot_send(QString inputName, ublas_matrix_fc data, bool skipFlag, boost::posix_time::ptime timeStamp);
    void slot_send(QString inputName, ublas_matrix_fc data, ublas_matrix_fc reliab, bool skipFlag,
                   boost::posix_time::ptime timeStamp);
    void slot_send(QString inputName, QByteArray DataBlocks, QList<int> DataBlockLen, bool skipFlag,
                   boost::posix_time::ptime timeStamp);
    void slot_stop();
    void slot_exit(int returnValue);
    void slot_setOnlineParameter(QString modName, QString parName, QString parValue);
    void slot_setAutostartFlag(bool flag);
    void slot_t_message(QString key, QString value);
    void slot_setInputStream(QString inputName, Rational::Rational<int> samplesPerSecond, Rational::Rational<int> effDelay,
                             s_ElectrodeSetup elecSetup);
    void slot_setInputStream(QString inputName, QString qsSubType, QByteArray ParameterBlock);
    void slot_resetInputStream(QString inputName);
    void slot_setFilePathRoot(QString filePathRoot);

protected:
    // A controller that takes the matrix and block results itself, without a connection of
    // its own to sig_result (whose dispatch costs more than the taking), sets this at its
    // construction and overrides the takers.
    void takeResultsItself() { takesResults = true; }
    virtual void takeResult(const ublas_matrix_fc& /*data*/, const ublas_matrix_fc& /*reliab*/, const QString& /*name*/,
                            const boost::posix_time::ptime& /*timeStamp*/)
    {
    }
    virtual void takeResult(const ublas_matrix_dc& /*data*/, const ublas_matrix_fc& /*reliab*/, const QString& /*name*/,
                            const boost::posix_time::ptime& /*timeStamp*/)
    {
    }
    virtual void takeResult(const QByteArray& /*block*/, const QString& /*name*/, const boost::posix_time::ptime& /*timeStamp*/) {}

    // slot_send of a block with reliabilities, without copying the blocks on the way in.
    void sendBlock(const QString& inputName, const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, bool skipFlag,
                   const boost::posix_time::ptime& timeStamp);
    // slot_send of a column-major rows x cols block seen through pointers (reliab may be null:
    // then as slot_send without reliabilities); the block goes straight into the input's buffer.
    void sendArray(const QString& inputName, size_t rows, size_t cols, const float* data, const float* reliab,
                   bool skipFlag, const boost::posix_time::ptime& timeStamp);

private:
    bool takesResults = false;
    // A result to takeResult, where the controller takes them itself (see result()).
    template <typename... Result>
    void handToTaker(const Result&... result);
    int start();
    void send(const QString& inputName, bool skipFlag, const boost::posix_time::ptime& timeStamp);
    bool isDataForAllInput() const;
    int loadCycle(bool doublePrecision);
    // An input's connector seen as the kinds a cycle loads, found once per connector: the index
    // is the input's place among the buffers.
    struct LoadTarget
    {
        const ConnectorBase* connector = nullptr;
        ConnectorBin* bin = nullptr;
        ConnectorTSuBMfc* fc = nullptr;
        ConnectorTSuBMdc* dc = nullptr;
    };
    LoadTarget& loadTarget(std::size_t index, ConnectorBase* c);
    void processFatalError();
    // The critical line, then the fatal-error path.
    void fatalError(const QString& text);
    // False (after the state's message) when the slot may not run: INIT is fatal, EXIT a warning.
    bool admitted(const QString& initText, const QString& exitText);
    // In RUNNING: stops the engine first (failure is fatal). False when the slot must end.
    bool stopIfRunning(const QString& failText);
    // The steps both slot_setInputStream forms begin with: the state checks, stopping a running
    // engine, a known input (invalidNameTail ends the forms' different texts) and a set cycle
    // length. False when the slot must end.
    bool inputStreamAdmitted(const QString& inputName, const char* invalidNameTail);
    // The steps both slot_send forms share up to the input's buffer: the state checks (without
    // autostart a configured controller echoes the block and drops it), the start that the first
    // data trigger and the buffer's kind. Null when the block goes no further.
    InputBuffer* bufferForBlock(const QString& inputName, bool binary, const std::function<void()>& echo);
    // After the insert: a failure is fatal; otherwise the block is echoed and the cycles run.
    void queueBlock(int insertResult, const QString& inputName, bool skipFlag, const boost::posix_time::ptime& timeStamp,
                    const std::function<void()>& echo);
    void deleteConnectorsAndBuffers();

    Velkengine engine;
    QString filePathRoot;
    QMap<QString, ConnectorBase*> inputs;
    QMap<QString, ConnectorBase*> outputs;
    QMap<QString, QString> inputTypes;
    QMap<QString, QString> outputsTypes;
    QMap<QString, InputBuffer*> inBuffers;
    std::vector<LoadTarget> loadTargets;
    int maxTimeLag = 2147483647;
    bool autostartFlag = false;
    bool reliabilityFlag = true;
    State state = INIT;
};
