#pragma once

// The spectrogram of a block of montaged EEG: runs "spectrogram_algorithm.xml" through the
// engine in 16-second cycles and answers one frequency x time matrix per channel. Lives in the
// controller's worker thread and is driven only through its two slots.

#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Rational.h>
#include <flowbase/Velkengine.h>

#include <Eigen/Dense>

#include <QObject>
#include <QStringList>

// The float input connector with one more slot: a whole cycle of samples as an Eigen block.
class ConnectorTSuBMfc_plus : public ConnectorTSuBMfc
{
    Q_OBJECT

public:
    using ConnectorTSuBMfc::ConnectorTSuBMfc;
    using ConnectorTSuBMfc::slot_receive;

public slots:
    // r_data: rows = samples of one cycle, columns = channels; it must have exactly that shape.
    void slot_receive(Eigen::MatrixXf r_data);
};

class SpectrogramAnalysis : public QObject
{
    Q_OBJECT

public:
    SpectrogramAnalysis();
    ~SpectrogramAnalysis() override;

    // The description to load in place of "spectrogram_algorithm.xml" of the resource folder;
    // only before the first initialisation (tests run their own modules).
    void setDescriptionPath(const QString& path) { m_descriptionPath = path; }

signals:
    void sig_sendInitResult(double outputSamplingRate, QStringList freqAxis, int leadingSamples, int trailingSamples);
    void sig_sendAnalysisResult(spectrogramResultTemplate spectrograms);
    void sig_sendErrorMsg(QString errorMsg);

public slots:
    void slot_initSpectrogramAnalysis(Rational::Rational<int> samplingRate, int numChannels, float f_lower,
                                      float f_upper, float freqPerOctave, int downSampling);
    void slot_startSpectrogramAnalysis(Eigen::MatrixXf inputData);

private:
    bool prepareEngine();
    bool initializeAnalysis();
    bool doTheAnalysis();

    Rational::Rational<int> m_samplingRate{0, 1};
    int m_numChannels = 0;
    float m_fLower = 0.0f;
    float m_fUpper = 0.0f;
    float m_freqPerOctave = 0.0f;
    int m_downSampling = 0;
    Eigen::MatrixXf m_inputData;
    spectrogramResultTemplate m_spectrograms;
    int m_inputSamplesPerCycle = 0;
    int m_outputSamplesPerCycle = 0;
    double m_outputSamplingRate = 0.0;
    QStringList m_freqAxis;
    int m_numFrequencies = 0;
    int m_leadingSamples = 0;
    int m_trailingSamples = 0;
    int m_outputSkip = 0;
    Velkengine m_engine;
    ConnectorTSuBMfc_plus* m_inputConnector = nullptr;
    ConnectorTSVuBMdc* m_outputConnector = nullptr;
    // Whether the last initialisation succeeded; a run without one is refused.
    bool m_initialized = false;
    Eigen::MatrixXf m_cycleBlock;
    QString m_descriptionPath;
};
