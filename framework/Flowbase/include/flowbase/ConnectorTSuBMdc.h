#pragma once

#include <flowbase/TimeSeriesConnector.h>
#include <flowbase/api.h>

// Two-dimensional time-series connector of double samples ("TSuBM_DC"): rows are time steps,
// columns are channels, with a float reliability matrix of the same shape. It sends the newest
// cycle of samples, receives the newest cycle into its own history and checks a received stream
// description for compatibility with its own.
// What it does is TimeSeriesConnector's; this class adds its signals and slots.
class FLOWBASE_API ConnectorTSuBMdc : public flowbase::TimeSeriesConnector<ConnectorTSuBMdc, TimeSeriesUBM<double, ublas::column_major> >
{
    Q_OBJECT

public:
    explicit ConnectorTSuBMdc(QString name = QString(), bool unused = true, bool reliabilityOn = true);
    ~ConnectorTSuBMdc() override;

signals:
    void sig_transmit(const ublas_matrix_dc& t_data, const ublas_matrix_fc& t_reliab, const QString& conName,
                      const boost::posix_time::ptime& timeStamp);
    void sig_transmit(const TimeSeriesInfo<2>& t_tsi, const QString& conName);

public slots:
    void slot_receive(const ublas_matrix_fc& r_data, const ublas_matrix_fc& r_reliab) { receive(r_data, r_reliab); }
    void slot_receive(const ublas_matrix_dc& r_data, const ublas_matrix_fc& r_reliab) { receive(r_data, r_reliab); }
    void slot_receive(const TimeSeriesInfo<2>& r_tsi) { receiveInfo(r_tsi); }
};

extern template class flowbase::TimeSeriesConnector<ConnectorTSuBMdc, TimeSeriesUBM<double, ublas::column_major> >;
