#pragma once

#include <spectrowork/EigenFFTComplex.h>

#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSuBMdc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/SegmentModuleBase.h>

#include <Eigen/Dense>
#include <QString>

#include <map>
#include <vector>

// Time-frequency map: every channel convolved with complex Morlet-type wavelets on a
// logarithmic frequency grid by FFT, resampled to a reduced rate in the frequency domain,
// decimated and output in decibels as frequency x time x channel. Long wavelets reach into
// later cycles through an overlap-add ring.
class Spectrowork : public SegmentModuleBase
{
public:
    Spectrowork(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                std::map<QString, s_connect> dynamicOutputs);
    ~Spectrowork() override;

    ConnectorTSuBMdc Input;
    ConnectorTSVuBMdc Output;

    // Read access for tests.
    int reducedSamples() const { return m_M; }
    int outputSteps() const { return m_P; }
    int frequencyCount() const { return m_F; }
    int waveletLength() const { return m_C; }
    int fftLength() const { return m_Nfft; }
    int inputFftLength() const { return m_N; }
    int ringSlots() const { return static_cast<int>(m_ring.size()); }
    const std::vector<double>& frequencies() const { return m_frequencies; }
    const std::vector<int>& bins() const { return m_bins; }

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int checkIfWithinRange(double lower, double value, const QString& parameterName, bool strict);
    int initConnector_Input();
    int initConnector_Output();
    int fullBands(double resample);
    int foldedBands(double resample);

    Parameter<float> pMinFrequency;
    Parameter<float> pMaxFrequency;
    Parameter<float> pFreqPerOctave;
    Parameter<float> pBandwidth;
    Parameter<int> pDownsampling;

    float m_minFrequency = 0;
    float m_maxFrequency = 0;
    float m_freqPerOctave = 0;
    float m_bandwidth = 0;
    int m_ds = 0;

    int m_L = 0;
    int m_M = 0;
    int m_P = 0;
    int m_F = 0;
    int m_C = 0;
    int m_Nfft = 0;
    int m_N = 0;
    int m_channels = 0;
    std::vector<double> m_frequencies;
    std::vector<int> m_bins;
    Eigen::MatrixXcd m_wavelets;   // Nfft x F, spectra of the wavelets
    Eigen::MatrixXcd m_work;       // N x channels
    Eigen::MatrixXcd m_band;       // Nfft x channels
    std::vector<Eigen::MatrixXcd> m_ring; // Nfft / ds slots of F x channels
    EigenFFTComplex m_fftForwardObj;
    EigenFFTComplex m_fftBackwardObj;
    // When ds divides Nfft only every ds-th sample of a backward transform is kept: the band's
    // spectrum folded onto Nfft / ds bins gives those samples by a transform ds times shorter,
    // one batch for every frequency and channel.
    bool m_folded = false;
    Eigen::MatrixXcd m_spectrum;   // Nfft x channels, the input's bins scaled for the resampling
    Eigen::MatrixXcd m_folds;      // Nfft / ds x (F * channels), column k * channels + c
    EigenFFTComplex m_fftFoldedObj;
    TimeSeriesInfo<2> m_inputInfo;
};
