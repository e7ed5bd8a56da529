#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/TimeSeriesVUBM.h>
#include <flowbase/api.h>

// Three-dimensional time-series connector of float values ("TSVuBM_FC"): a circular buffer of
// equally sized matrices (dimension 2 is the position in the buffer, oldest first) with a
// buffer of float reliability matrices beside it.
class FLOWBASE_API ConnectorTSVuBMfc : public ConnectorBase, public TimeSeriesVUBM<float,ublas::column_major>
{
    Q_OBJECT

public:
    explicit ConnectorTSVuBMfc(QString name = QString(), bool unused = true, bool reliabilityOn = true);
    ~ConnectorTSVuBMfc() override;

    int connect(ConnectorBase* target) override;
    int connectEngine(QObject* controller) override;
    int initialize() override;
    int autoInit() override;
    int cyclicOperation() override;
    int transmit() override;
    int transmitParam() override;
    int reset() override;
    bool isInitialized() const override;

    using TimeSeriesVUBM<float, ublas::column_major>::initialize;

    int setTSInfo(const TimeSeriesInfo<3>& tsi);
    const TimeSeriesInfo<3>& getTSInfo() const { return tsInfo; }
    const TimeSeriesInfo<3>& getSrcTSInfo() const { return srcInfo; }

signals:
    void sig_transmit(const boost::circular_buffer<ublas_matrix_fc>& t_data,
                      const boost::circular_buffer<ublas_matrix_fc>& t_reliab, const QString& conName,
                      const boost::posix_time::ptime& timeStamp);
    void sig_transmit(const TimeSeriesInfo<3>& t_tsi, const QString& conName);

public slots:
    void slot_receive(const boost::circular_buffer<ublas_matrix_fc>& r_data,
                      const boost::circular_buffer<ublas_matrix_fc>& r_reliab);
    void slot_receive(const boost::circular_buffer<ublas_matrix_dc>& r_data,
                      const boost::circular_buffer<ublas_matrix_fc>& r_reliab);
    void slot_receive(const TimeSeriesInfo<3>& r_tsi);

private:
    // false for a time dimension other than -1 .. 2 (the outputs are then left unchanged).
    bool getMatrixIndices(int& first0, int& last0, int& first1, int& last1, int& first2, int& last2) const;
    int sourceCompatibility(const TimeSeriesInfo<3>& src) const;
    template <typename S>
    void receive(const boost::circular_buffer<ublas::matrix<S, ublas::column_major>>& r_data,
                 const boost::circular_buffer<ublas_matrix_fc>& r_reliab);

    TimeSeriesInfo<3> srcInfo;
    boost::circular_buffer<ublas_matrix_fc> txData;
    boost::circular_buffer<ublas_matrix_fc> txReliab;
};
