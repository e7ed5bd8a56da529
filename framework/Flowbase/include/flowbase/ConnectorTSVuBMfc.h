#pragma once

#include <flowbase/TimeSeriesConnector.h>
#include <flowbase/api.h>

// Three-dimensional time-series connector of float values ("TSVuBM_FC"): a circular buffer of
// equally sized matrices (dimension 2 is the position in the buffer, oldest first) with a
// buffer of float reliability matrices beside it.
// What it does is TimeSeriesConnector's; this class adds its signals and slots.
class FLOWBASE_API ConnectorTSVuBMfc : public flowbase::TimeSeriesConnector<ConnectorTSVuBMfc, TimeSeriesVUBM<float, ublas::column_major> >
{
    Q_OBJECT

public:
    explicit ConnectorTSVuBMfc(QString name = QString(), bool unused = true, bool reliabilityOn = true);
    ~ConnectorTSVuBMfc() override;

signals:
    void sig_transmit(const boost::circular_buffer<ublas_matrix_fc>& t_data,
                      const boost::circular_buffer<ublas_matrix_fc>& t_reliab, const QString& conName,
                      const boost::posix_time::ptime& timeStamp);
    void sig_transmit(const TimeSeriesInfo<3>& t_tsi, const QString& conName);

public slots:
    void slot_receive(const boost::circular_buffer<ublas_matrix_fc>& r_data,
                      const boost::circular_buffer<ublas_matrix_fc>& r_reliab) { receive(r_data, r_reliab); }
    void slot_receive(const boost::circular_buffer<ublas_matrix_dc>& r_data,
                      const boost::circular_buffer<ublas_matrix_fc>& r_reliab) { receive(r_data, r_reliab); }
    void slot_receive(const TimeSeriesInfo<3>& r_tsi) { receiveInfo(r_tsi); }
};

extern template class flowbase::TimeSeriesConnector<ConnectorTSVuBMfc, TimeSeriesVUBM<float, ublas::column_major> >;
