#pragma once

#include <dataobjectsbase/DataObjectsBase.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

// The min/max down-sampler of a viewer data chain: every run of 2 x factor samples of a channel
// becomes its minimum and maximum in the order they occur; requests are aligned to whole runs
// from the recording start.
class Decimator : public DataObjectsBase
{
    Q_OBJECT

public:
    explicit Decimator(QString name);

    void setPlotID(quint64 plotID) override;

    // Reduces `in` by `factor` (> 1) into `out` (2 x floor(rows / (2 x factor)) rows).
    static void reduce(const ublas_matrix_fc& in, int factor, ublas_matrix_fc& out);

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
    int64_t Time2SampleIdx(const boost::posix_time::ptime& t) const;
    boost::posix_time::ptime SampleIdx2Time(int64_t index) const;

    quint64 m_plotID = ~quint64(0);
    boost::posix_time::ptime m_recordingStart{boost::posix_time::not_a_date_time};
    double m_fs = 0.0;
    int m_factor = 1;
    ublas_matrix_fc m_input;
    ublas_matrix_fc m_result;
    bool m_errorStop = false;
};
