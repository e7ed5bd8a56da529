#pragma once

#include <flowbase/EngineController.h>
#include <flowbase/MetaTypes.h>
#include <flowbase/Rational.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/VelkMarker.h>

#include <algorithm/Algorithm.h>

#include <boost/circular_buffer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <QByteArray>
#include <QDomNode>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <cstddef>
#include <list>
#include <utility>
#include <vector>

// Runs one algorithm synchronously over the engine controller: every operation calls the
// controller's slots directly, and the controller's result signals land in this object's slots
// inside the same call. A send empties every output store first, so that afterwards the stores
// hold exactly what that block produced. Once the controller has terminated, the sticky error
// flag makes every later operation fail.
class VelkProcessor : public EngineController
{
    Q_OBJECT

public:
    explicit VelkProcessor(bool redirectLog = true);
    ~VelkProcessor() override;

    int setup(const QString& setup);
    int configureInput(const QString& inputName, const Rational::Rational<int>& samplesPerSecond,
                       const std::vector<QString>& posChannelLabels, const std::vector<QString>& negChannelLabels,
                       const std::vector<QString>& channelTypes, const Rational::Rational<int>& effDelay);
    int configureInputBF(const QString& inputName, const QString& subType, QByteArray parameterBlock);
    int setStartTime(const boost::posix_time::ptime& refTime);
    int init();
    int send(const QString& inputName, const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, bool skip);
    int send(const QString& inputName, QByteArray& dataBlocks, QList<int>& blockLengths, bool skip);
    // send of rows x cols column-major samples (reliab may be null), read where they lie.
    int send(const QString& inputName, int rows, int cols, const float* data, const float* reliab, bool skip);
    int setParameter(const QString& xml);
    void setSkipRate(int skipBlocks, int calcBlocks);
    int reset();
    bool getErrorFlag() const { return m_errorFlag; }
    static const QByteArray& getInterfaceVersion() { return stat_interfaceVersion; }

    int getOutputStream(const QString& outputName, const ublas_matrix_fc** data, const ublas_matrix_fc** reliab);
    int getOutputStream(const QString& outputName, const ublas_matrix_dc** data, const ublas_matrix_fc** reliab);
    int getOutputStreamThreeD(const QString& outputName, const ublas::vector<float>** data,
                              const ublas::vector<float>** reliab, int* size1, int* size2, int* size3);
    int getOutputStreamThreeD(const QString& outputName, const ublas::vector<double>** data,
                              const ublas::vector<float>** reliab, int* size1, int* size2, int* size3);
    int getOutputStreamBF(const QString& outputName, const int** blockCount, const QByteArray** blocks,
                          const QList<int>** blockLengths);
    const QByteArray& getOutputConfig(const QString& outputName);
    const QByteArray& getOutputConfigThreeD(const QString& outputName);
    int getOutputConfigBF(const QString& outputName, const QByteArray** subType, const QByteArray** parameterBlock);
    const QByteArray& getResult(const QString& outputName);
    // The block lengths of a "Bin" output as one contiguous array (valid until the next send).
    const int* blockLengthArray(const QString& outputName) const;

    Rational::Rational<int> getSecondsPerCycle() const { return m_secondsPerCycle; }
    boost::posix_time::ptime getStartTime() const { return m_startTime; }

    // The folder that LogFilePath names files in: machineDataFolder() + "/Velk/Log".
    static QString logFolder();

protected:
    void takeResult(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                    const boost::posix_time::ptime& timeStamp) override
    {
        slot_result(data, reliab, outputName, timeStamp);
    }
    void takeResult(const ublas_matrix_dc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                    const boost::posix_time::ptime& timeStamp) override
    {
        slot_result(data, reliab, outputName, timeStamp);
    }
    void takeResult(const QByteArray& block, const QString& outputName, const boost::posix_time::ptime& timeStamp) override
    {
        slot_result(block, outputName, timeStamp);
    }

private slots:
    void slot_algLoaded(Rational::Rational<int> secPerCyc);
    void slot_result(boost::circular_buffer<ublas_matrix_fc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                     QString outputName, boost::posix_time::ptime timeStamp);
    void slot_result(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                     const boost::posix_time::ptime& timeStamp);
    void slot_result(boost::circular_buffer<ublas_matrix_dc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                     QString outputName, boost::posix_time::ptime timeStamp);
    void slot_result(const ublas_matrix_dc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                     const boost::posix_time::ptime& timeStamp);
    void slot_result(std::list<VelkMarker> markers, QString outputName, boost::posix_time::ptime timeStamp);
    void slot_result(const QByteArray& block, const QString& outputName, const boost::posix_time::ptime& timeStamp);
    void slot_terminated(int returnValue);
    void slot_transmitTSI(TimeSeriesInfo<2> info, QString outputName);
    void slot_transmitTSI(TimeSeriesInfo<3> info, QString outputName);
    void slot_transmitParam(QString subType, QByteArray parameterBlock, QString conName);

private:
    // The cycles of one send for a two-dimensional output, back to back as they came (each
    // matrix column-major); put into the output's matrix once per send.
    template <class T>
    struct PendingRows
    {
        struct Cycle
        {
            size_t rows, cols, reliabRows, reliabCols;
        };
        std::vector<T> values;
        std::vector<float> reliab;
        std::vector<Cycle> cycles;
        void clear()
        {
            values.clear();
            reliab.clear();
            cycles.clear();
        }
    };

    // The entry of an output in its map (made when missing), found by a short scan of the names
    // seen before, starting after the last one found: the outputs send in the same order every
    // cycle, so the first name compared is mostly the one. The maps it serves never lose an
    // entry and are never copied, so a remembered entry stays where it is.
    template <class V>
    class OutputEntries
    {
    public:
        V& of(QMap<QString, V>& map, const QString& name)
        {
            const std::size_t n = seen.size();
            for (std::size_t k = 0; k < n; ++k) {
                std::size_t i = next + k;
                if (i >= n)
                    i -= n;
                // The engine hands on the connector's own name: mostly the very same text.
                const QString& known = seen[i].first;
                if (known.size() == name.size() && (known.constData() == name.constData() || known == name)) {
                    next = i + 1 == n ? 0 : i + 1;
                    return *seen[i].second;
                }
            }
            V& entry = map[name];
            if (n < kMaxSeen)
                seen.emplace_back(name, &entry);
            return entry;
        }

    private:
        static constexpr std::size_t kMaxSeen = 64;
        std::vector<std::pair<QString, V*>> seen;
        std::size_t next = 0;
    };

    bool getSkipFlag(bool skip);
    bool resetOutputs();
    // Puts the pending cycles of the output below the rows its matrix holds: once it is asked
    // for, so that an output nobody reads is never put together.
    void deliverRows(const QString& outputName);
    void connectSignals();
    void redirectLog(const QString& filePath);
    void restoreLog();
    QByteArray configDocument(const char* rootName, int channels, const Rational::Rational<int>& samplesPerCycle,
                              const Rational::Rational<int>& effDelay, const s_ElectrodeSetup& setup) const;

    Rational::Rational<int> m_secondsPerCycle;
    boost::posix_time::ptime m_startTime;
    int m_skipBlocks = 0;
    int m_calcBlocks = 1;
    bool m_skipPhase = true;
    int m_phaseCounter = 0;
    QMap<QString, QString> m_outputTypes;
    QMap<QString, std::list<VelkMarker>> m_outputMarkers;
    QMap<QString, ublas_matrix_fc> m_outputData;
    QMap<QString, ublas_matrix_dc> m_outputDataD;
    QMap<QString, ublas_matrix_fc> m_outputReliab;
    QMap<QString, PendingRows<float>> m_pendingRows;
    QMap<QString, PendingRows<double>> m_pendingRowsD;
    QMap<QString, TimeSeriesInfo<2>> m_outputTSI;
    QMap<QString, QByteArray> m_outputSubType;
    QMap<QString, QByteArray> m_outputParamBlock;
    // A Bin output's blocks since the last reset: one entry per output, found once per block.
    struct BinStream
    {
        int count = 0;
        QByteArray blocks;
        QList<int> lengths;
        std::vector<int> lengthArray;
    };
    QMap<QString, BinStream> m_binStreams;
    OutputEntries<PendingRows<float>> m_pendingRowsOf;
    OutputEntries<PendingRows<double>> m_pendingRowsDOf;
    OutputEntries<BinStream> m_binStreamOf;
    QMap<QString, boost::circular_buffer<ublas_matrix_fc>> m_outputData3D;
    QMap<QString, boost::circular_buffer<ublas_matrix_dc>> m_outputData3DD;
    QMap<QString, boost::circular_buffer<ublas_matrix_fc>> m_outputReliab3D;
    QMap<QString, TimeSeriesInfo<3>> m_outputTSI3D;
    QMap<QString, std::vector<int>> m_outputDims3D;
    ublas::vector<float> m_outputVector3D;
    ublas::vector<double> m_outputVector3DD;
    ublas::vector<float> m_outputReliabVector3D;
    QByteArray m_resultText;
    bool m_errorFlag = false;
    // Something may have been stored in the outputs since their last reset.
    bool m_outputsTouched = true;
    QFile* m_logFile = nullptr;
    QList<QString> m_inputNames;
    bool m_redirectLog;
    // The handler that was installed before this processor redirected the log, and whether it
    // did: only then does destruction give it back.
    QtMessageHandler m_previousHandler = nullptr;
    bool m_installedHandler = false;
    static const QByteArray stat_interfaceVersion;

    friend class VelkProcessorTestAccess;
};

// Reads `node` and its following siblings (the children of one inline Module element) into
// `module`. 0, or -1 at the first fault (logged).
int getModuleInfo(struct_algmodule& module, QDomNode& node);
