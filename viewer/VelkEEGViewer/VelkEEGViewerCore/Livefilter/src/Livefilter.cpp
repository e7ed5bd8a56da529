/*
 * Sits between a viewer and its data source and applies FIR filters to the pages that pass
 * through. A request is widened on both sides by the delay of the filters and sent on; the block
 * that comes back is convolved, cut to the length first asked for and emitted. The filters are
 * designed when the filter text of a request changes, with the sampling rate taken from the last
 * initial block. The delay stored by the latest request is also used to cut the answer, so both
 * directions share that state. Messages for other plot IDs, and data or requests during a reset,
 * are dropped.
 */
#include "Livefilter.h"

#include <fir2common/Fir2Common.h>
#include <mkl_orv/velk_vsl.h>

#include <QDebug>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace pt = boost::posix_time;

namespace {

// With this text no filter is designed and the delay is 0, so slot_sendData can pass the block on
// untouched.
const char* const NoFilter = "notch_raw,lowpass_None,highpass_None";

// The value after "_" of a low- or high-pass item; "05" and "02" are 0.5 and 0.2 Hz for the
// high-pass.
bool itemValue(const QString& item, bool highPass, double& value)
{
    // Takes what follows the first underscore: "lowpass_70" gives "70". The special texts count
    // for the high-pass alone; a low-pass "05" is read as 5 Hz.
    const QString text = item.section(QLatin1Char('_'), 1);
    if (highPass && text == QLatin1String("05")) {
        value = 0.5;
        return true;
    }
    if (highPass && text == QLatin1String("02")) {
        value = 0.2;
        return true;
    }
    bool ok = false;
    value = static_cast<double>(text.toFloat(&ok));
    return ok;
}

} // namespace

// The nothrow form gives a null pointer when memory runs out, so the slots that use the buffers
// check both pointers and report an error.
Livefilter::Livefilter(QString name)
    : DataObjectsBase(std::move(name))
    , m_dataIn(new (std::nothrow) ublas_matrix_fc(0, 0))
    , m_dataOut(new (std::nothrow) ublas_matrix_fc(0, 0))
{
    if (!m_dataIn)
        qCritical() << "Livefilter::Constructor - could not allocate object";
    if (!m_dataOut)
        qCritical() << "Livefilter::Constructor - could not allocate object";
}

Livefilter::~Livefilter() = default;

void Livefilter::setPlotID(quint64 plotID)
{
    m_plotID = plotID;
}

// Turns the filter text into the points of the wanted frequency response, in Hz with a magnitude
// for each. The text must have three items in the order notch, low-pass, high-pass. Vectors left
// empty mean that this filter is not needed. Returns -1 if the number of items is wrong or a
// cut-off cannot be read.
int Livefilter::calculateMagnitudesAndFrequencyPoints()
{
    const QStringList parts = m_filterSettings.split(QLatin1Char(','));
    if (parts.size() != 3)
        return -1;
    const QString& notch = parts[0];
    const QString& low = parts[1];
    const QString& high = parts[2];
    const double half = m_fs / 2.0;
    const double t = m_transition;

    if (!notch.contains(QLatin1String("notch_raw"))) {
        // A band whose upper point is not below half the rate is left out of the design.
        std::vector<double> f{0.0};
        std::vector<double> m{1.0};
        for (double mains : {50.0, 60.0}) {
            // At a rate of 120 Hz and t = 0.1 the 50 Hz band ends at 55, below 60, and is kept,
            // while the 60 Hz band would end at 66 and is skipped.
            if (!(mains * (1 + t) < half))
                continue;
            // With t = 0.1 the 50 Hz band becomes 45, 47.5, 52.5 and 55 Hz: full magnitude at the
            // outer points and zero between the inner ones.
            f.insert(f.end(), {mains * (1 - t), mains * (1 - t / 2), mains * (1 + t / 2), mains * (1 + t)});
            m.insert(m.end(), {1.0, 0.0, 0.0, 1.0});
        }
        // If only the starting point is there, no mains band fitted. The vectors then stay empty
        // and slot_sendData treats the notch as raw.
        if (f.size() > 1) {
            f.push_back(half);
            m.push_back(0.0);
            m_notchFrequencies = f;
            m_notchMagnitudes = m;
        }
    }

    double l = 0.0;
    double h = 0.0;
    // At most one of the three cases is true. Low-pass and high-pass together form one band-pass,
    // so a single convolution does both.
    const bool bandPass = !low.contains(QLatin1String("lowpass_None"), Qt::CaseInsensitive)
        && !high.contains(QLatin1String("highpass_None"), Qt::CaseInsensitive);
    const bool lowPass = !bandPass && !low.contains(QLatin1String("lowpass_None"));
    const bool highPass = !bandPass && !lowPass && !high.contains(QLatin1String("highpass_None"));
    // A cut-off is read only if its case is chosen, so "lowpass_None" is never taken for a number
    // that failed to convert.
    if ((bandPass || lowPass) && !itemValue(low, false, l)) {
        qCritical() << "Livefilter::calculateMagnitudesAndFrequencyPoints - String to Float convert failed.";
        return -1;
    }
    if ((bandPass || highPass) && !itemValue(high, true, h)) {
        qCritical() << "Livefilter::calculateMagnitudesAndFrequencyPoints - String to Float convert failed.";
        return -1;
    }
    if (bandPass) {
        // With t = 0.1, a 0.5 Hz high-pass, a 70 Hz low-pass and a rate of 256 Hz the points are
        // 0, 0.45, 0.55, 63, 77 and 128. The upper edge is held at half the rate: a 120 Hz
        // low-pass would otherwise reach 132.
        m_bandFrequencies = {0.0, h * (1 - t), h * (1 + t), l * (1 - t), std::min(l * (1 + t), half), half};
        m_bandMagnitudes = {0, 0, 1, 1, 0, 0};
    } else if (lowPass) {
        m_bandFrequencies = {0.0, l * (1 - t), std::min(l * (1 + t), half), half};
        m_bandMagnitudes = {1, 1, 0, 0};
    } else if (highPass) {
        m_bandFrequencies = {0.0, h * (1 - t), std::min(h * (1 + t), half), half};
        m_bandMagnitudes = {0, 0, 1, 1};
    }
    return 0;
}

int Livefilter::calculateCoefficients()
{
    // Everything is emptied first, because an empty coefficient vector is how the other methods
    // see that a filter is not in use.
    m_bandFrequencies.clear();
    m_bandMagnitudes.clear();
    m_bandCoefficients.clear();
    m_notchFrequencies.clear();
    m_notchMagnitudes.clear();
    m_notchCoefficients.clear();
    m_bandOrder = static_cast<int>(std::floor(m_fs * m_bandHalfLength * 2));
    m_notchOrder = static_cast<int>(std::floor(m_fs * m_notchHalfLength * 2));
    // A FIR filter of order n has n + 1 taps. An even order therefore gives an odd number of taps
    // and a delay of whole samples.
    if (m_bandOrder % 2 != 0)
        ++m_bandOrder;
    if (m_notchOrder % 2 != 0)
        ++m_notchOrder;
    if (calculateMagnitudesAndFrequencyPoints() != 0) {
        qCritical() << "Livefilter::calculateCoefficients - function calculateMagnitudesAndFrequencyPoints() returned with error.";
        return -1;
    }
    // Holds references, so the loop below writes straight into the members even though each Design
    // is copied.
    struct Design
    {
        std::vector<double>& frequencies;
        std::vector<double>& magnitudes;
        std::vector<float>& coefficients;
        int order;
    };
    for (Design d : {Design{m_bandFrequencies, m_bandMagnitudes, m_bandCoefficients, m_bandOrder},
                     Design{m_notchFrequencies, m_notchMagnitudes, m_notchCoefficients, m_notchOrder}}) {
        if (d.frequencies.empty())
            continue;
        // The design takes frequencies as fractions of half the rate. The last point is set to
        // exactly 1.0 instead of being divided, so rounding cannot move it. From here on the
        // member vectors no longer hold Hz.
        for (size_t i = 0; i + 1 < d.frequencies.size(); ++i)
            d.frequencies[i] /= m_fs / 2.0;
        d.frequencies.back() = 1.0;
        QString error;
        if (Fir2Common::fir2(d.order, d.frequencies, d.magnitudes, d.coefficients, error) != 0) {
            qCritical().noquote() << "Livefilter::calculateCoefficients(): fir2() call return error: " + error;
            return -1;
        }
    }
    // A response that starts at magnitude 0 must block a constant offset, which needs taps that
    // add up to zero. Taking the mean off each tap does this: 1, 2, 3 become -1, 0, 1. A low-pass
    // starts at magnitude 1 and is left as it is.
    if (!m_bandCoefficients.empty() && m_bandFrequencies.front() == 0.0 && m_bandMagnitudes.front() == 0.0) {
        double sum = 0.0;
        for (float c : m_bandCoefficients)
            sum += c;
        const float mean = static_cast<float>(sum / static_cast<double>(m_bandCoefficients.size()));
        for (float& c : m_bandCoefficients)
            c -= mean;
    }
    return 0;
}

Livefilter::ConvTask::~ConvTask()
{
    release();
}

// Frees the convolution task and forgets the sizes it was made for. The pointer is cleared even
// when deleting fails, so the same task is never deleted twice. Calling it without a task does no
// harm.
void Livefilter::ConvTask::release()
{
    auto* handle = static_cast<VSLConvTaskPtr>(task);
    if (handle && Velk_vslConvDeleteTask(&handle) != VSL_STATUS_OK)
        qCritical() << "vslConvDeleteTask failed.";
    task = nullptr;
    kernel = rows = start = 0;
}

// Convolves each column with the coefficients and writes a result of the same size. With start at
// (taps - 1) / 2, output row i lines up with input row i, so no shift remains. Rows near both ends
// lack real neighbours, which is why cut() removes them later. Returns -1 on unequal sizes or a
// library error, and 0 for an empty block.
int Livefilter::filterUndelayed(ConvTask& kept, const std::vector<float>& coefficients, const ublas_matrix_fc& in,
                                ublas_matrix_fc& out, int start)
{
    if (in.size1() != out.size1() || in.size2() != out.size2()) {
        qCritical() << "Size of input and output of function filterUndelayed must be equal.";
        return -1;
    }
    const int rows = static_cast<int>(in.size1());
    // Must come before the addresses below are taken, as empty storage has no first element.
    if (rows == 0 || in.size2() == 0)
        return 0;
    const int kernel = static_cast<int>(coefficients.size());
    // A task is tied to the kernel length, row count and start it was made with. Pages of equal
    // length reuse it; a change in any of the three builds a new one.
    if (kept.task && (kept.kernel != kernel || kept.rows != rows || kept.start != start))
        kept.release();
    if (!kept.task) {
        VSLConvTaskPtr task = nullptr;
        if (Velk_vslsConvNewTask1D(&task, VSL_CONV_MODE_AUTO, kernel, rows, rows) != VSL_STATUS_OK) {
            qCritical() << "vslsConvNewTask1D failed.";
            return -1;
        }
        // Stored before the start is set, so that release() can free the task if that step fails.
        kept.task = task;
        if (Velk_vslConvSetStart(task, &start) != VSL_STATUS_OK) {
            qCritical() << "vslConvSetStart failed.";
            kept.release();
            return -1;
        }
        kept.kernel = kernel;
        kept.rows = rows;
        kept.start = start;
    }
    auto* task = static_cast<VSLConvTaskPtr>(kept.task);
    const float* src = &in.data()[0];
    float* dst = &out.data()[0];
    // The columns lie one after another in memory, so column col starts at col * rows and is read
    // with a step of 1.
    for (size_t col = 0; col < in.size2(); ++col) {
        if (Velk_vslsConvExec1D(task, coefficients.data(), 1, src + col * rows, 1, dst + col * rows, 1)
            != VSL_STATUS_OK) {
            qCritical() << "vslsConvExec1D failed.";
            // A task that failed is not kept; the next call makes a new one.
            kept.release();
            return -1;
        }
    }
    return 0;
}

// Copies the block to m_result without the first and last m_delay rows. With a delay of 384, a
// block of 1280 rows gives 512. A block of no more than twice the delay gives 0 rows but keeps its
// columns, and the loop is then skipped.
void Livefilter::cut(const ublas_matrix_fc& block)
{
    const size_t delay = static_cast<size_t>(m_delay);
    const size_t rows = block.size1() > 2 * delay ? block.size1() - 2 * delay : 0;
    const size_t columns = block.size2();
    m_result.resize(rows, columns, false);
    for (size_t col = 0; col < columns && rows > 0; ++col)
        std::copy_n(&block.data()[0] + col * block.size1() + delay, rows, &m_result.data()[0] + col * rows);
}

void Livefilter::slot_reset(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    // Set before the signal goes out and held until slot_resetFinished, so an answer to a request
    // made before the reset is dropped and not shown.
    m_resetActive = true;
    if (m_dataIn)
        m_dataIn->resize(0, 0, false);
    if (m_dataOut)
        m_dataOut->resize(0, 0, false);
    m_result.resize(0, 0, false);
    m_bandFrequencies.clear();
    m_bandMagnitudes.clear();
    m_bandCoefficients.clear();
    m_notchFrequencies.clear();
    m_notchMagnitudes.clear();
    m_notchCoefficients.clear();
    m_delay = 0.0;
    m_delayTime = pt::time_duration();
    // With the text cleared, the next request that names a filter designs it again. The sampling
    // rate is kept.
    m_filterSettings.clear();
    m_errorStop = false;
    emit sig_reset(m_plotID);
}

void Livefilter::slot_resetFinished(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    m_resetActive = false;
    emit sig_resetFinished(m_plotID);
}

void Livefilter::slot_getData(s_viewerparams params, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive)
        return;
    // An opening request lifts the stop set by an earlier error. Page requests are ignored until
    // then.
    if (!params.isInitialized)
        m_errorStop = false;
    if (m_errorStop)
        return;
    try {
        getData(params);
    } catch (...) {
        // Exceptions must not leave a slot, as Qt does not support throwing through signal
        // delivery, so they are turned into an error message.
        qCritical() << "Filter caught an exception from slot_getData";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
    }
}

void Livefilter::getData(s_viewerparams params)
{
    // Cleared first, so that a request passed on unwidened is also answered uncut.
    m_delay = 0.0;
    m_delayTime = pt::time_duration();
    // The request for the default first block goes on unfiltered. Clearing the text makes the next
    // page design its filter anew, with the rate that this initial block brings.
    if (params.numberOfSamples == -1) {
        m_filterSettings.clear();
        emit sig_getData(params, m_plotID);
        return;
    }
    // The design is repeated only when the text changes; further pages with the same text reuse
    // the coefficients.
    if (params.filterSettings != m_filterSettings) {
        if (params.filterSettings.split(QLatin1Char(',')).size() != 3) {
            qCritical() << "Livefilter::slot_getData - parameters received are too short. Error is sent.";
            emit sig_sendError(ErrorFilter, m_plotID, QString());
            return;
        }
        m_filterSettings = params.filterSettings;
        if (calculateCoefficients() != 0) {
            // The next request with this text designs again.
            m_filterSettings.clear();
            qCritical() << "Livefilter::slot_getData - calculateCoefficients returned with error.";
            emit sig_sendError(ErrorFilter, m_plotID, QString());
            return;
        }
    }
    // The filters run one after the other, so their delays add up: 257 and 513 taps give 128 + 256
    // = 384 samples.
    double delay = 0.0;
    if (!m_bandCoefficients.empty())
        delay += (static_cast<double>(m_bandCoefficients.size()) - 1) / 2;
    if (!m_notchCoefficients.empty())
        delay += (static_cast<double>(m_notchCoefficients.size()) - 1) / 2;
    m_delay = std::round(delay);
    if (m_delay > 0 && m_fs > 0) {
        // Whole seconds and the rest in microseconds are set apart: 384 samples at 256 Hz are 1.5
        // s, which gives 1 s and 500000 microseconds.
        const double seconds = m_delay / m_fs;
        const double whole = std::trunc(seconds);
        m_delayTime = pt::seconds(static_cast<long>(whole))
            + pt::microseconds(static_cast<int64_t>(std::trunc((seconds - whole) * 1000000.0)));
    }
    // Worked out as a double, so the sum cannot overflow before it is compared with the largest
    // 32-bit value. A request for 512 samples with a delay of 384 becomes 1280.
    const double widened = m_delay * 2 + params.numberOfSamples;
    if (widened > std::numeric_limits<qint32>::max()) {
        qCritical() << "Livefilter::slot_getData - the widened request is too long. Error is sent.";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
        return;
    }
    // The start moves back by one delay while the length grows by two, so the block asked for
    // stays in the middle. A special value such as not-a-date-time is left unchanged.
    if (!params.startTime.is_special())
        params.startTime -= m_delayTime;
    params.numberOfSamples = static_cast<qint32>(widened);
    emit sig_getData(params, m_plotID);
}

void Livefilter::slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                                      const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                                      const pt::ptime& startTime, const pt::ptime& endTime,
                                      const FileMontagesMap& patientMontages, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive || m_errorStop)
        return;
    if (!m_dataIn || !m_dataOut) {
        qCritical() << "Livefilter::slot_sendInitialData - m_dataIn/m_dataOut is NULL.";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
        return;
    }
    // The filter design uses this rate, so it has to be stored before the first page that asks for
    // a filter. A zero denominator gives 0 instead of a division by zero.
    m_fs = sps.denominator() != 0 ? static_cast<double>(sps.numerator()) / sps.denominator() : 0.0;
    if (m_delay > static_cast<double>(data.size1())) {
        qCritical() << "Livefilter::slot_sendInitialData - effective delay is bigger than received data. Filter not applyable.";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
        return;
    }
    try {
        // The initial block is cut but not filtered. After a request for the default block the
        // delay is 0 and the whole block is copied.
        cut(data);
    } catch (...) {
        qCritical() << "Filter caught an exception from slot_sendInitialData";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
        return;
    }
    emit sig_sendInitialData(m_result, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, m_plotID);
}

void Livefilter::slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                               const std::vector<ElecType>& channelTypes, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive || m_errorStop)
        return;
    try {
        // An empty block is passed on at once, so the request still gets an answer and the code
        // below can rely on at least one row.
        if (data.size1() == 0) {
            emit sig_sendData(data, channelSetup, channelTypes, m_plotID);
            return;
        }
        if (m_delay > static_cast<double>(data.size1())) {
            qCritical() << "Livefilter::slot_sendData - effective delay is bigger than received data. Filter not applyable.";
            emit sig_sendError(ErrorFilter, m_plotID, QString());
            return;
        }
        if (m_filterSettings.contains(QLatin1String(NoFilter))) {
            emit sig_sendData(data, channelSetup, channelTypes, m_plotID);
            return;
        }
        if (!m_dataIn || !m_dataOut) {
            qCritical() << "Livefilter::slot_sendData - m_dataIn/m_dataOut is NULL.";
            emit sig_sendError(ErrorFilter, m_plotID, QString());
            return;
        }
        // Both buffers need the size of the block, because they swap roles below and
        // filterUndelayed refuses unequal sizes.
        for (ublas_matrix_fc* m : {m_dataIn.get(), m_dataOut.get()})
            if (m->size1() != data.size1() || m->size2() != data.size2())
                m->resize(data.size1(), data.size2(), false);
        std::copy_n(&data.data()[0], data.size1() * data.size2(), &m_dataIn->data()[0]);
        // The band coefficients already cover both low-pass and high-pass. With
        // "lowpass_70,highpass_05" both items match, and this flag keeps the second from filtering
        // again.
        bool bandDone = false;
        for (const QString& part : m_filterSettings.split(QLatin1Char(','))) {
            int rc = 0;
            if (part.contains(QLatin1String("notch"))) {
                // Without notch coefficients (a rate too low for both bands) the notch is raw.
                if (part.contains(QLatin1String("raw")) || m_notchCoefficients.empty())
                    std::swap(m_dataIn, m_dataOut);
                else
                    rc = filterUndelayed(m_notchTask, m_notchCoefficients, *m_dataIn, *m_dataOut,
                                         (static_cast<int>(m_notchCoefficients.size()) - 1) / 2);
            } else if ((part.contains(QLatin1String("lowpass")) || part.contains(QLatin1String("highpass")))
                       && !part.contains(QLatin1String("None")) && !bandDone && !m_bandCoefficients.empty()) {
                // The result of the notch step is in m_dataOut. Swapping the pointers makes it the
                // input of the band filter without copying, and the new result lands in m_dataOut
                // again, where cut() reads it.
                std::swap(m_dataIn, m_dataOut);
                rc = filterUndelayed(m_bandTask, m_bandCoefficients, *m_dataIn, *m_dataOut,
                                     (static_cast<int>(m_bandCoefficients.size()) - 1) / 2);
                bandDone = true;
            }
            if (rc != 0) {
                qCritical() << "Livefilter::slot_sendData 'filterUndelayed' returned with error.";
                emit sig_sendError(ErrorFilterApply, m_plotID, QString());
                return;
            }
        }
        // Removes the rows that were added when the request was widened, together with the edge
        // effects of the convolution in them.
        cut(*m_dataOut);
        emit sig_sendData(m_result, channelSetup, channelTypes, m_plotID);
    } catch (...) {
        qCritical() << "Filter caught an exception from slot_sendData";
        emit sig_sendError(ErrorFilter, m_plotID, QString());
    }
}

void Livefilter::slot_sendError(int errorVal, qulonglong plotID, QString errorMsg)
{
    if (plotID != m_plotID || m_resetActive)
        return;
    // Codes below the threshold stop the filter until the next opening request. Codes from the
    // threshold upwards are passed on and the data keeps flowing.
    if (errorVal < NoticeThreshold)
        m_errorStop = true;
    emit sig_sendError(errorVal, m_plotID, errorMsg);
}

void Livefilter::slot_sendUpdateFileEndTime(const pt::ptime& endTime)
{
    // Passed on unchanged. There is no plot ID to check, and a reset or an earlier error does not
    // hold it back.
    emit sig_sendUpdateFileEndTime(endTime);
}
