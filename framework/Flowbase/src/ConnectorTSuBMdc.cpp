#include <flowbase/ConnectorTSuBMdc.h>

#include "ConnectorLogic.h"

using namespace flowbase::detail;

namespace {
constexpr const char* kClass = "ConnectorTSuBMdc";
}

ConnectorTSuBMdc::ConnectorTSuBMdc(QString name, bool unused, bool reliabilityOn)
    : ConnectorBase(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSuBMdc::~ConnectorTSuBMdc() = default;

int ConnectorTSuBMdc::connect(ConnectorBase* target)
{
    if (!connectPair(SIGNAL(sig_transmit(ublas_matrix_dc,ublas_matrix_fc, QString, boost::posix_time::ptime)), target,
                     SLOT(slot_receive(ublas_matrix_dc,ublas_matrix_fc)),
                     SIGNAL(sig_transmit(TimeSeriesInfo<2>, QString)), target, SLOT(slot_receive(TimeSeriesInfo<2>)))) {
        qCritical() << "ConnectorTSuBMdc::connect failed.";
        return -1;
    }
    target->setConnected(true);
    return 0;
}

int ConnectorTSuBMdc::connectEngine(QObject* controller)
{
    if (!connectPair(SIGNAL(sig_transmit(ublas_matrix_dc,ublas_matrix_fc, QString, boost::posix_time::ptime)), controller,
                     SIGNAL(sig_result(ublas_matrix_dc,ublas_matrix_fc, QString, boost::posix_time::ptime)),
                     SIGNAL(sig_transmit(TimeSeriesInfo<2>, QString)), controller,
                     SIGNAL(sig_transmitTSI(TimeSeriesInfo<2>, QString)))) {
        qCritical() << "QObject::connectEngine failed.";
        return -1;
    }
    return 0;
}

int ConnectorTSuBMdc::setTSInfo(const TimeSeriesInfo<2>& tsi)
{
    if (initialized) {
        qCritical().noquote() << QStringLiteral("ConnectorTSuBMdc::setTSInfo: Connector %1 is already initialized.").arg(name);
        return -1;
    }
    if (TimeSeriesUBM::setTSInfo(tsi) != 0) {
        qDebug() << "ConnectorTSuBMdc::setTSInfo: ConnectorTSuBMdc::setTSInfo: invalid time series info.";
        return -1;
    }
    return 0;
}

int ConnectorTSuBMdc::autoInit()
{
    autoInitInfo(tsInfo, srcInfo);
    return 0;
}

int ConnectorTSuBMdc::initialize()
{
    if (connected && sourceCompatibility(srcInfo) != 0) {
        qCritical() << "ConnectorTSuBMdc::initialize: Source is incompatible.";
        return -1;
    }
    if (TimeSeriesUBM::initialize(ConnectorBase::reliabilityOn) != 0) {
        qCritical() << "ConnectorTSuBMdc::initialize: TimeSeriesUBM::initialize() failed.";
        return -1;
    }
    return 0;
}

bool ConnectorTSuBMdc::isInitialized() const
{
    return initialized;
}

int ConnectorTSuBMdc::cyclicOperation()
{
    return cyclicShift();
}

int ConnectorTSuBMdc::reset()
{
    return TimeSeriesUBM::reset();
}

void ConnectorTSuBMdc::getMatrixIndices(int& firstRow, int& lastRow, int& firstColumn, int& lastColumn) const
{
    matrixIndices2(tsInfo, firstRow, lastRow, firstColumn, lastColumn);
}

int ConnectorTSuBMdc::sourceCompatibility(const TimeSeriesInfo<2>& src) const
{
    return flowbase::detail::sourceCompatibility<2>(kClass, tsInfo, src);
}

int ConnectorTSuBMdc::transmit()
{
    int fr, lr, fc, lc;
    getMatrixIndices(fr, lr, fc, lc);
    if (!rangeInside(data, fr, lr, fc, lc)) {
        qCritical() << "ConnectorTSuBMdc::transmit: data matrix is too small.";
        return -1;
    }
    const bool relOn = ConnectorBase::reliabilityOn;
    if (relOn && !rangeInside(reliab, fr, lr, fc, lc)) {
        qCritical() << "ConnectorTSuBMdc::transmit: reliab matrix is too small.";
        return -1;
    }
    const boost::posix_time::ptime timeStamp = now();
    copyRange(txData, data, fr, lr, fc, lc);
    if (relOn)
        copyRange(txReliab, reliab, fr, lr, fc, lc);
    else if (txReliab.size1() != 0 || txReliab.size2() != 0)
        txReliab.resize(0, 0, false);
    emit sig_transmit(txData, txReliab, name, timeStamp);
    return 0;
}

int ConnectorTSuBMdc::transmitParam()
{
    emit sig_transmit(tsInfo, name);
    return 0;
}

template <typename S>
void ConnectorTSuBMdc::receive(const ublas::matrix<S, ublas::column_major>& r_data, const ublas_matrix_fc& r_reliab)
{
    int fr, lr, fc, lc;
    getMatrixIndices(fr, lr, fc, lc);
    if (!writeRange(data, r_data, fr, lr, fc, lc)) {
        qWarning().noquote() << QStringLiteral("ConnectorTSuBMdc::slot_receive: block of %1 x %2 does not fit the newest cycle of connector %3; ignored.")
                                    .arg(r_data.size1()).arg(r_data.size2()).arg(name);
        return;
    }
    if (!ConnectorBase::reliabilityOn)
        return;
    if (r_reliab.size1() > 0 && r_reliab.size2() > 0) {
        if (!writeRange(reliab, r_reliab, fr, lr, fc, lc))
            qWarning().noquote() << QStringLiteral("ConnectorTSuBMdc::slot_receive: reliability block does not fit connector %1; ignored.").arg(name);
    } else {
        fillOnes(reliab, data.size1(), data.size2());
    }
}

void ConnectorTSuBMdc::slot_receive(const ublas_matrix_fc& r_data, const ublas_matrix_fc& r_reliab)
{
    receive(r_data, r_reliab);
}

void ConnectorTSuBMdc::slot_receive(const ublas_matrix_dc& r_data, const ublas_matrix_fc& r_reliab)
{
    receive(r_data, r_reliab);
}

void ConnectorTSuBMdc::slot_receive(const TimeSeriesInfo<2>& r_tsi)
{
    srcInfo = r_tsi;
}
