/*
 * Thins out the sample blocks on their way to the consumer while keeping their peaks visible. A
 * request sets the factor and has its start moved to a run boundary before it goes upstream; the
 * block that comes back is reduced with the factor kept from the latest request. The initial block
 * also supplies the recording start and rate on which that alignment depends. Signals for other
 * plots are dropped, as are requests and data during a reset or after a serious error.
 */
#include "Decimator.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>

namespace pt = boost::posix_time;

Decimator::Decimator(QString name)
    : DataObjectsBase(std::move(name))
{
}

void Decimator::setPlotID(quint64 plotID)
{
    // Before this call the ID is the largest quint64, so signals for ordinary plot IDs are
    // ignored.
    m_plotID = plotID;
}

void Decimator::reduce(const ublas_matrix_fc& in, int factor, ublas_matrix_fc& out)
{
    // A run of 2 x factor rows yields two, and an incomplete run at the end is dropped: factor 4
    // with 50 rows makes 6 runs of 8, so 12 rows come out and the last 2 are left out. The factor
    // must be at least 1, or the division below fails.
    const size_t c = static_cast<size_t>(2 * factor);
    const size_t rows = in.size1();
    const size_t columns = in.size2();
    const size_t d = rows / c;
    if (out.size1() != 2 * d || out.size2() != columns)
        out.resize(2 * d, columns, false);
    // An empty matrix has no first element whose address could be taken below.
    if (d == 0 || columns == 0)
        return;
    const float* src = &in.data()[0];
    float* dst = &out.data()[0];
    for (size_t col = 0; col < columns; ++col) {
        const float* channel = src + col * rows;
        float* target = dst + col * 2 * d;
        for (size_t j = 0; j < d; ++j) {
            const float* run = channel + j * c;
            size_t mn = 0;
            size_t mx = 0;
            for (size_t k = 1; k < c; ++k) {
                // Strict comparison keeps the earliest of equal values. The run 3, 9, 1, 9 has its
                // maximum at 1 and its minimum at 2, so 9, 1 is written; a constant run writes its
                // first sample twice.
                if (run[k] < run[mn])
                    mn = k;
                if (run[k] > run[mx])
                    mx = k;
            }
            const size_t first = mn <= mx ? mn : mx;
            const size_t second = mn <= mx ? mx : mn;
            target[2 * j] = run[first];
            target[2 * j + 1] = run[second];
        }
    }
}

int64_t Decimator::Time2SampleIdx(const pt::ptime& t) const
{
    if (t.is_not_a_date_time()) {
        qCritical() << "Purgeline::Time2SampleIdx(): input parameter is not a valid boost::posix_time::ptime value!";
        return 0;
    }
    if (m_fs == 0.0) {
        qCritical() << "Purgeline::Time2SampleIdx(): m_fs=0!";
        return 0;
    }
    const pt::time_duration d = t - m_recordingStart;
    const double seconds = static_cast<double>(d.total_seconds()) + static_cast<double>(d.fractional_seconds()) / 1000000.0;
    // Rounds to the nearest sample because SampleIdx2Time() cuts to whole microseconds: index 1 at
    // 256 Hz becomes 3906 us, or 0.999936 samples, and must return as 1.
    return static_cast<int64_t>(std::floor(seconds * m_fs + 0.5));
}

pt::ptime Decimator::SampleIdx2Time(int64_t index) const
{
    if (m_fs == 0.0) {
        qCritical() << "Purgeline::SampleIdx2Time(): m_fs=0!";
        return pt::ptime(pt::not_a_date_time);
    }
    const double s = static_cast<double>(index) / m_fs;
    const double whole = std::trunc(s);
    return m_recordingStart + pt::seconds(static_cast<long>(whole))
        + pt::microseconds(static_cast<int64_t>(std::trunc((s - whole) * 1000000.0)));
}

void Decimator::slot_reset(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    // Set before the signal goes out: over a direct connection slot_resetFinished() may run inside
    // the emit, and setting the flag afterwards would leave the reset active.
    m_resetActive = true;
    m_input.resize(0, 0, false);
    m_result.resize(0, 0, false);
    m_factor = 1;
    m_errorStop = false;
    emit sig_reset(m_plotID);
}

void Decimator::slot_resetFinished(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    // Cleared first, so that a request sent in direct response to the signal is not dropped.
    m_resetActive = false;
    emit sig_resetFinished(m_plotID);
}

void Decimator::slot_getData(s_viewerparams params, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive)
        return;
    // An initial request lifts the error stop; other requests stay blocked until then or until a
    // reset.
    if (!params.isInitialized)
        m_errorStop = false;
    if (m_errorStop)
        return;
    bool ok = false;
    const int factor = params.downSamplingFactor.toInt(&ok, 10);
    if (!ok || factor < 1) {
        qCritical().noquote() << "Decimator::slot_getData() - downSamplingFactor \"" + params.downSamplingFactor
                + "\" is not a positive integer; the request is not passed on.";
        emit sig_sendError(ErrorDownSampling, m_plotID, QString());
        return;
    }
    m_factor = factor;
    if (m_factor > 1 && !m_recordingStart.is_not_a_date_time()) {
        // Moves the start back to a multiple of the run length, so overlapping requests cut the
        // signal into the same runs: with factor 4, index 29 becomes 24. The number of samples is
        // left as requested.
        const int64_t i = Time2SampleIdx(params.startTime);
        params.startTime = SampleIdx2Time(i - i % (2 * static_cast<int64_t>(m_factor)));
    }
    emit sig_getData(params, m_plotID);
}

void Decimator::slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                                     const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                                     const pt::ptime& startTime, const pt::ptime& endTime,
                                     const FileMontagesMap& patientMontages, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive || m_errorStop)
        return;
    try {
        m_recordingStart = startTime;
        // A rate of 0 stands for unknown, which the time conversions check for.
        m_fs = sps.denominator() != 0 ? static_cast<double>(sps.numerator()) / sps.denominator() : 0.0;
        if (m_factor == 1) {
            emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages,
                                     m_plotID);
            return;
        }
        m_input = data;
        reduce(m_input, m_factor, m_result);
        // The rate is passed on as received although there are fewer rows: 1280 rows with factor 4
        // become 320.
        emit sig_sendInitialData(m_result, sps, channelSetup, channelTypes, startTime, endTime, patientMontages,
                                 m_plotID);
    } catch (...) {
        // Exceptions must not leave a slot, as Qt does not carry them through signal delivery.
        // Those thrown by directly connected receivers during the emit end up here too.
        qCritical() << "Decimator::slot_sendInitialData() -> DS caught an exception";
        emit sig_sendError(ErrorDownSampling, m_plotID, QString());
    }
}

void Decimator::slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                              const std::vector<ElecType>& channelTypes, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive || m_errorStop)
        return;
    try {
        // An empty block is still passed on, so the request does not go unanswered.
        if (data.size1() == 0 || m_factor == 1) {
            emit sig_sendData(data, channelSetup, channelTypes, m_plotID);
            return;
        }
        m_input = data;
        reduce(m_input, m_factor, m_result);
        emit sig_sendData(m_result, channelSetup, channelTypes, m_plotID);
    } catch (...) {
        qCritical() << "Decimator::slot_sendData() -> DS caught an exception";
        emit sig_sendError(ErrorDownSampling, m_plotID, QString());
    }
}

void Decimator::slot_sendError(int errorVal, qulonglong plotID, QString errorMsg)
{
    if (plotID != m_plotID || m_resetActive)
        return;
    // Only codes below the threshold stop the flow; notices are just forwarded. The module's own
    // down-sampling errors do not pass through here and set no stop.
    if (errorVal < NoticeThreshold)
        m_errorStop = true;
    emit sig_sendError(errorVal, m_plotID, errorMsg);
}

void Decimator::slot_sendUpdateFileEndTime(const pt::ptime& endTime)
{
    // This signal carries no plot ID, so it is forwarded even during a reset or an error stop.
    emit sig_sendUpdateFileEndTime(endTime);
}
