#pragma once

#include <resultrecords/VireonixRecords.h>

#include <flowbasetypes/Rational.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

class PluginXMLParserBase;

// The aEEG output configuration (VireonixOutputConfigParser::parseOutputConfigAEEG), with a
// denominator of 0 in SamplesPerSecond or EffectiveDelay a parse error: 0 or -1 (logged).
int parseAEEGOutputConfig(const QString& xml, s_OutputConfig& out);

// The seizure worker's calculation thread: the object is the thread and lives in it, so every
// slot runs there, one at a time. It owns the processor (the flat interface of the processor
// library), configures its input "EEG" from the initial configuration, sends it one sample
// block at a time, turns the block's outputs into result records and hands them to the result
// store through queued signals. Failures are logged critical and emitted with sig_SendError.
class VireonixCalcCore : public QThread
{
    Q_OBJECT

public:
    VireonixCalcCore(const QString& setupText, const PluginXMLParserBase* initialConfig);
    ~VireonixCalcCore() override;

    // Called from the worker's main thread; queued into this thread (the update and the blocks
    // it moves are serialised there).
    void updateBeginTime(double seconds);
    void updateBeginTime(boost::posix_time::ptime newBegin, double timeDiff);

    // Time of a stream position: referenceTime + (cycle + offset / samplesPerCycle) * secondsPerCycle.
    boost::posix_time::ptime positionToTime(std::uint32_t cycleNum, double sampleOffset,
                                            std::uint32_t samplesPerCycle) const;
    // Parameter block of a plug-in output; 0, or -1 on malformed XML (reported).
    int parseParamBlock(const QString& block, double& maxSegmentDelay, double& maxSegmentLength,
                        QString& electrodes, QString& unused, double& samplesPerSecond);

    // Turns the segment blocks of one binary output (count, bytes, lengths) into records; the
    // ids come from markerCounter. Exposed for the tests.
    vigilarMarkerMap decodeACNSMarkers(int count, const char* bytes, const int* lengths);
    vigilarBGEEGMap decodeBGEEGMarkers(int count, const char* bytes, const int* lengths);
    vigilarSeizureMap decodeSeizureMarkers(int count, const char* bytes, const int* lengths, bool nnOutput);
    // The aEEG rows of one block after the start-up skip; false when nothing is left.
    bool aeegBlock(const float* data, int rows, int cols, s_AEEGMarker& marker);

    void* processorHandle() const { return processor.load(); }

    std::atomic<bool> isExiting{false};
    // Set once a failure has been reported, here or by the worker: blocks that were read ahead
    // and arrive afterwards are not calculated.
    std::atomic<bool> halted{false};
    Rational::Rational<int> secondsPerCycle{0, 1};
    int markerCounter = -1;
    double maxSegmentDelay = 0;
    quint64 sampleCounter = 0;
    boost::posix_time::ptime referenceTime;
    QString electrodeLabels;
    s_OutputConfig outConfAEEG;
    int aEEGSamplesToSkip = 0;
    bool storageEnabled = true;

public slots:
    void slot_exit();
    void slot_sendData(int samples, int channels, QByteArray data);
    void slot_configureProcessor();
    void slot_createProcessor();
    void slot_destroyProcessor();
    void slot_cleanCalcCore();

signals:
    void sig_stopThreadOnFinish();
    void sig_statusChange(QString status);
    void sig_storeParameterBlock(QString parameterBlock);
    void sig_processorStarted(bool success);
    void sig_processorDestroyed();
    void sig_cleanedCalcCore();
    void sig_SendAcknowledge(QString command);
    void sig_SendError(QString error);
    void sig_currentlyCalculatedRange(quint64 samplesStart, quint64 samplesEnd);
    void sig_sendACNSMarkerToInsert(vigilarMarkerMap acnsMarker);
    void sig_sendBGEEGMarkerToInsert(vigilarBGEEGMap bgEEGMarker);
    void sig_sendAEEGMarkerToInsert(vigilarAEEGMap aEEGMarker);
    void sig_sendSeizureMarkerToInsert(vigilarSeizureMap seizureMarker);
    void sig_transmitAEEGConfig(s_OutputConfig outConfAEEG);
    void sig_sendMarker(QString marker);
    void sig_sendHTTPLog(QString message);
    void sig_setMaxBlockSize(int extraSecondsToBeSend);

private slots:
    void slot_updateBeginTimeText();
    void slot_updateBeginTimeAt(boost::posix_time::ptime newBegin, double timeDiff);

private:
    void report(const QString& text);
    void destroyProcessor();
    int obtainACNSResult();
    int obtainBGEEGResult();
    int obtainAEEGResult();
    int obtainSeizureResult(bool nnOutput);
    bool readBinaryOutput(const char* output, int& count, const char*& bytes, const int*& lengths);

    QMutex mutex;
    std::atomic<void*> processor{nullptr};
    QString setupText;
    const PluginXMLParserBase* initialConfig = nullptr;
};
