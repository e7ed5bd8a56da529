#include <flowbase/ConnectorTSVuBMdc.h>

#include "ConnectorLogic.h"

using namespace flowbase::detail;

namespace {
constexpr const char* kClass = "ConnectorTSVuBMdc";

template <typename M>
void setCount(boost::circular_buffer<M>& buf, std::size_t n)
{
    if (buf.capacity() < n)
        buf.set_capacity(n);
    while (buf.size() > n)
        buf.pop_back();
    while (buf.size() < n)
        buf.push_back(M());
}

// Copies the given range of every matrix of src into dst (one matrix per position).
template <typename D, typename S>
void copyRanges(boost::circular_buffer<Matrix<D>>& dst, const boost::circular_buffer<Matrix<S>>& src, int f0, int l0,
                int f1, int l1)
{
    setCount(dst, src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (rangeInside(src[i], f0, l0, f1, l1))
            copyRange(dst[i], src[i], f0, l0, f1, l1);
        else
            dst[i].resize(0, 0, false);
    }
}

// Copies whole matrices of src from position `from` to the end.
template <typename D, typename S>
void copyTail(boost::circular_buffer<Matrix<D>>& dst, const boost::circular_buffer<Matrix<S>>& src, int from)
{
    const std::size_t first = static_cast<std::size_t>(std::max(0, from));
    const std::size_t n = src.size() > first ? src.size() - first : 0;
    setCount(dst, n);
    for (std::size_t k = 0; k < n; ++k) {
        const Matrix<S>& s = src[first + k];
        Matrix<D>& d = dst[k];
        if (d.size1() != s.size1() || d.size2() != s.size2())
            d.resize(s.size1(), s.size2(), false);
        std::copy(s.data().begin(), s.data().end(), d.data().begin());
    }
}

// Writes each received matrix into the range of the own matrix at the same position.
template <typename D, typename S>
bool writeRanges(boost::circular_buffer<Matrix<D>>& own, const boost::circular_buffer<Matrix<S>>& rec, int f0, int l0,
                 int f1, int l1)
{
    bool ok = rec.size() >= own.size();
    const std::size_t n = std::min(own.size(), rec.size());
    for (std::size_t i = 0; i < n; ++i)
        ok = writeRange(own[i], rec[i], f0, l0, f1, l1) && ok;
    return ok;
}

// Replaces the own matrices at positions f2..l2 by the received ones from position 0.
template <typename D, typename S>
bool replaceMatrices(boost::circular_buffer<Matrix<D>>& own, const boost::circular_buffer<Matrix<S>>& rec, int f2, int l2)
{
    bool ok = f2 >= 0 && l2 < static_cast<int>(own.size()) && l2 - f2 + 1 <= static_cast<int>(rec.size());
    for (int k = std::max(0, f2); k <= l2 && k < static_cast<int>(own.size()); ++k) {
        const std::size_t r = static_cast<std::size_t>(k - f2);
        if (r >= rec.size())
            break;
        Matrix<D>& d = own[static_cast<std::size_t>(k)];
        const Matrix<S>& s = rec[r];
        if (d.size1() != s.size1() || d.size2() != s.size2())
            d.resize(s.size1(), s.size2(), false);
        std::transform(s.data().begin(), s.data().end(), d.data().begin(), [](S v) { return static_cast<D>(v); });
    }
    return ok;
}
} // namespace

ConnectorTSVuBMdc::ConnectorTSVuBMdc(QString name, bool unused, bool reliabilityOn)
    : ConnectorBase(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSVuBMdc::~ConnectorTSVuBMdc() = default;

int ConnectorTSVuBMdc::connect(ConnectorBase* target)
{
    if (!connectPair(SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
                     target, SLOT(slot_receive(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>)),
                     SIGNAL(sig_transmit(TimeSeriesInfo<3>, QString)), target, SLOT(slot_receive(TimeSeriesInfo<3>)))) {
        qCritical() << "ConnectorTSVuBMdc::connect failed.";
        return -1;
    }
    target->setConnected(true);
    return 0;
}

int ConnectorTSVuBMdc::connectEngine(QObject* controller)
{
    if (!connectPair(SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
                     controller, SIGNAL(sig_result(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
                     SIGNAL(sig_transmit(TimeSeriesInfo<3>, QString)), controller,
                     SIGNAL(sig_transmitTSI(TimeSeriesInfo<3>, QString)))) {
        qCritical() << "ConnectorTSVuBMdc::connectEngine failed.";
        return -1;
    }
    return 0;
}

int ConnectorTSVuBMdc::setTSInfo(const TimeSeriesInfo<3>& tsi)
{
    if (initialized) {
        qCritical().noquote() << QStringLiteral("ConnectorTSVuBMdc::setTSInfo: Connector %1 is already initialized.").arg(name);
        return -1;
    }
    if (TimeSeriesVUBM::setTSInfo(tsi) != 0) {
        qCritical() << "ConnectorTSVuBMdc::setTSInfo: invalid time series info.";
        return -1;
    }
    return 0;
}

int ConnectorTSVuBMdc::autoInit()
{
    autoInitInfo(tsInfo, srcInfo);
    return 0;
}

int ConnectorTSVuBMdc::initialize()
{
    if (connected && sourceCompatibility(srcInfo) != 0) {
        qCritical() << "ConnectorTSVuBMdc::initialize: Source is incompatible.";
        return -1;
    }
    if (TimeSeriesVUBM::initialize(ConnectorBase::reliabilityOn) != 0) {
        qCritical() << "ConnectorTSVuBMdc::initialize() failed.";
        return -1;
    }
    return 0;
}

bool ConnectorTSVuBMdc::isInitialized() const
{
    return initialized;
}

int ConnectorTSVuBMdc::cyclicOperation()
{
    return cyclicShift();
}

int ConnectorTSVuBMdc::reset()
{
    return TimeSeriesVUBM::reset();
}

bool ConnectorTSVuBMdc::getMatrixIndices(int& first0, int& last0, int& first1, int& last1, int& first2, int& last2) const
{
    const int t = tsInfo.timeDim;
    if (t < -1 || t > 2 || tsInfo.lBound.size() < 3 || tsInfo.uBound.size() < 3)
        return false;
    const int s = tsInfo.samplesPerCycle;
    first0 = 0;
    last0 = tsInfo.uBound[0] - tsInfo.lBound[0];
    first1 = 0;
    last1 = tsInfo.uBound[1] - tsInfo.lBound[1];
    first2 = 0;
    last2 = tsInfo.uBound[2] - tsInfo.lBound[2];
    if (t == 0) {
        first0 = 1 - s - tsInfo.lBound[0];
        last0 = -tsInfo.lBound[0];
    } else if (t == 1) {
        first1 = 1 - s - tsInfo.lBound[1];
        last1 = -tsInfo.lBound[1];
    } else if (t == 2) {
        first2 = 1 - s - tsInfo.lBound[2];
        last2 = -tsInfo.lBound[2];
    }
    return true;
}

int ConnectorTSVuBMdc::sourceCompatibility(const TimeSeriesInfo<3>& src) const
{
    return flowbase::detail::sourceCompatibility<3>(kClass, tsInfo, src);
}

int ConnectorTSVuBMdc::transmit()
{
    int f0, l0, f1, l1, f2, l2;
    if (!getMatrixIndices(f0, l0, f1, l1, f2, l2))
        return 0;
    const bool relOn = ConnectorBase::reliabilityOn;
    const boost::posix_time::ptime timeStamp = now();
    switch (tsInfo.timeDim) {
    case -1:
        copyTail(txData, data, 0);
        if (relOn)
            copyTail(txReliab, reliab, 0);
        break;
    case 0:
    case 1:
        copyRanges(txData, data, f0, l0, f1, l1);
        if (relOn)
            copyRanges(txReliab, reliab, f0, l0, f1, l1);
        break;
    default: // 2
        copyTail(txData, data, f2);
        if (relOn)
            copyTail(txReliab, reliab, f2);
        break;
    }
    if (!relOn)
        txReliab.clear();
    emit sig_transmit(txData, txReliab, name, timeStamp);
    return 0;
}

int ConnectorTSVuBMdc::transmitParam()
{
    emit sig_transmit(tsInfo, name);
    return 0;
}

template <typename S>
void ConnectorTSVuBMdc::receive(const boost::circular_buffer<ublas::matrix<S, ublas::column_major>>& r_data,
                    const boost::circular_buffer<ublas_matrix_fc>& r_reliab)
{
    int f0, l0, f1, l1, f2, l2;
    if (!getMatrixIndices(f0, l0, f1, l1, f2, l2))
        return;
    const int t = tsInfo.timeDim;
    bool fits = true;
    if (t == 0 || t == 1)
        fits = writeRanges(data, r_data, f0, l0, f1, l1);
    else if (t == 2)
        fits = replaceMatrices(data, r_data, f2, l2);
    if (!fits)
        qWarning().noquote() << QStringLiteral("ConnectorTSVuBMdc::slot_receive: received buffer does not fit connector %1; only fitting matrices were written.").arg(name);

    if (!ConnectorBase::reliabilityOn) {
        reliab.clear();
        return;
    }
    if (!r_reliab.empty()) {
        if (t == -1) {
            setCount(reliab, r_reliab.size());
            for (std::size_t i = 0; i < r_reliab.size(); ++i)
                reliab[i] = r_reliab[i];
        } else if (t == 0 || t == 1) {
            writeRanges(reliab, r_reliab, f0, l0, f1, l1);
        } else {
            replaceMatrices(reliab, r_reliab, f2, l2);
        }
        return;
    }
    // No reliabilities from the source: one all-ones matrix per received data matrix. Each takes
    // the shape of the own data matrix at its position, so that a longer own history still
    // passes the next cyclic shift; beyond the own buffer, the received shape.
    setCount(reliab, r_data.size());
    for (std::size_t i = 0; i < r_data.size(); ++i) {
        const std::size_t rows = i < data.size() ? data[i].size1() : r_data[i].size1();
        const std::size_t cols = i < data.size() ? data[i].size2() : r_data[i].size2();
        fillOnes(reliab[i], rows, cols);
    }
}

void ConnectorTSVuBMdc::slot_receive(const boost::circular_buffer<ublas_matrix_fc>& r_data,
                         const boost::circular_buffer<ublas_matrix_fc>& r_reliab)
{
    receive(r_data, r_reliab);
}

void ConnectorTSVuBMdc::slot_receive(const boost::circular_buffer<ublas_matrix_dc>& r_data,
                         const boost::circular_buffer<ublas_matrix_fc>& r_reliab)
{
    receive(r_data, r_reliab);
}

void ConnectorTSVuBMdc::slot_receive(const TimeSeriesInfo<3>& r_tsi)
{
    srcInfo = r_tsi;
}
