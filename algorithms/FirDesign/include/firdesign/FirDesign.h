#pragma once

#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/FirKernel.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/SegmentModuleBase.h>

#include <QString>

#include <map>
#include <memory>
#include <vector>

class PartitionedCorrelation;

// Filters every channel with a linear-phase FIR filter designed at init from frequency points
// and magnitudes (fir2), of order twice the wanted delay in samples; by single-precision
// convolution or by one product with a banded matrix (the input windows of the two differ by
// one sample); both run as one correlation prepared at init: long filters by partitioned
// transforms (the direct sums serve a window holding a value that is not finite or a flat
// stretch of zeros), the others by the direct sums; a window of +0 values takes their outputs
// for a zero window, kept from init. A filter whose taps are all 0 computes nothing: its output
// is 0.
class FirDesign : public SegmentModuleBase
{
public:
    FirDesign(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
              std::map<QString, s_connect> dynamicOutputs);
    ~FirDesign() override;

    ConnectorTSuBMfc Input;
    ConnectorTSuBMfc Output;

    // Read access for tests.
    int filterOrder() const { return m_filterOrder; }
    int inputLength() const { return m_inputLength; }
    bool usesConvolution() const { return m_useConvolution; }
    const std::vector<double>& normalizedFrequencies() const { return m_normalized; }
    const std::vector<double>& magnitudes() const { return m_magnitudes; }
    const std::vector<float>& coefficients() const { return m_coefficients; }
    bool computesNothing() const { return m_allZero; }
    bool usesTransforms() const { return m_transforms != nullptr; }

protected:
    int init() override;
    int calculate() override;
    int cleanUp() override;

private:
    Parameter<double> pDelaySec;
    Parameter<std::vector<double>> pFrequPoints;
    Parameter<std::vector<double>> pMagnitudes;
    Parameter<int> pMethod;

    double m_delaySec = 1.0;
    std::vector<double> m_frequencies;
    std::vector<double> m_magnitudes;
    int m_method = 0;
    bool m_useConvolution = true;
    int m_numChannels = 0;
    int m_spc = 0;
    double m_fs = 0.0;
    int m_filterOrder = 0;
    int m_inputLength = 0;
    int m_halfLength = 0;
    std::vector<double> m_normalized;
    std::vector<float> m_coefficients;
    bool m_allZero = false;
    int m_windowOffset = 0; // first input row of the correlation
    flowbase::FirKernel m_kernel;
    std::unique_ptr<PartitionedCorrelation> m_transforms; // long filters
    flowbase::AlignedFloats m_line; // one channel's window, then the zeros the kernel reads
    std::vector<float> m_zeroResponse; // the direct sums' outputs for a window of +0 values
    ConnectorTSuBMfc::DataHistory m_inputSeen; // the input's history when last read
    bool m_inputRead = false;                  // since init
    double m_totalTime = 0.0;
};
