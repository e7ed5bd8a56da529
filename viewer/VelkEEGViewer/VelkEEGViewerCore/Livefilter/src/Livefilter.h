#pragma once

#include <dataobjectsbase/DataObjectsBase.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

// The display filter of a viewer data chain: a mains notch (50 and 60 Hz) and a low-, high- or
// band-pass, linear-phase FIR filters designed by fir2 and applied without delay. Requests are
// widened by the filters' combined half-lengths on both sides; answers are cut back.
class Livefilter : public DataObjectsBase
{
    Q_OBJECT

public:
    explicit Livefilter(QString name);
    ~Livefilter() override;

    void setPlotID(quint64 plotID) override;

public slots:
    void slot_reset(qulonglong plotID) override;
    void slot_resetFinished(qulonglong plotID) override;
    void slot_getData(s_viewerparams params, qulonglong plotID) override;
    void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                              const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                              const boost::posix_time::ptime& startTime, const boost::posix_time::ptime& endTime,
                              const FileMontagesMap& patientMontages, qulonglong plotID) override;
    void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                       const std::vector<ElecType>& channelTypes, qulonglong plotID) override;
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString()) override;
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime& endTime) override;

private:
    // slot_getData after the checks.
    void getData(s_viewerparams params);
    int calculateCoefficients();
    int calculateMagnitudesAndFrequencyPoints();
    // A convolution task kept between pages: made again only for another kernel length, column
    // length or start (new coefficients of the same length only renew its kernel spectrum).
    struct ConvTask
    {
        ConvTask() = default;
        ConvTask(const ConvTask&) = delete;
        ConvTask& operator=(const ConvTask&) = delete;
        ~ConvTask();
        void release();
        void* task = nullptr; // VSLConvTaskPtr
        int kernel = 0;
        int rows = 0;
        int start = 0;
    };
    // Filters every column of `in` into `out` (same size): out[j] = sum c[i] in[j + start - i].
    int filterUndelayed(ConvTask& kept, const std::vector<float>& coefficients, const ublas_matrix_fc& in,
                        ublas_matrix_fc& out, int start);
    // Rows delay .. rows - delay - 1 of `block` into the result.
    void cut(const ublas_matrix_fc& block);

    std::unique_ptr<ublas_matrix_fc> m_dataIn;
    std::unique_ptr<ublas_matrix_fc> m_dataOut;
    ublas_matrix_fc m_result;
    double m_fs = 0.0;
    quint64 m_plotID = 0;
    double m_delay = 0.0;
    boost::posix_time::time_duration m_delayTime;
    QString m_filterSettings;
    bool m_errorStop = false;
    std::vector<double> m_bandFrequencies;
    std::vector<double> m_bandMagnitudes;
    std::vector<float> m_bandCoefficients;
    std::vector<double> m_notchFrequencies;
    std::vector<double> m_notchMagnitudes;
    std::vector<float> m_notchCoefficients;
    const double m_bandHalfLength = 3.0;
    const double m_notchHalfLength = 1.5;
    const double m_transition = 0.035;
    int m_bandOrder = 0;
    int m_notchOrder = 0;
    ConvTask m_notchTask;
    ConvTask m_bandTask;
};
