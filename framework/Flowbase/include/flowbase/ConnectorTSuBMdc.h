#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/TimeSeriesUBM.h>
#include <flowbase/api.h>

// Two-dimensional time-series connector of double samples ("TSuBM_DC"): rows are time steps,
// columns are channels, with a float reliability matrix of the same shape. It sends the newest
// cycle of samples, receives the newest cycle into its own history and checks a received stream
// description for compatibility with its own.
class FLOWBASE_API ConnectorTSuBMdc : public ConnectorBase, public TimeSeriesUBM<double,ublas::column_major>
{
    Q_OBJECT

public:
    explicit ConnectorTSuBMdc(QString name = QString(), bool unused = true, bool reliabilityOn = true);
    ~ConnectorTSuBMdc() override;

    int connect(ConnectorBase* target) override;
    int connectEngine(QObject* controller) override;
    int initialize() override;
    int autoInit() override;
    int cyclicOperation() override;
    int transmit() override;
    int transmitParam() override;
    int reset() override;
    bool isInitialized() const override;

    using TimeSeriesUBM<double, ublas::column_major>::initialize;

    // Only before initialisation; -1 when already initialised or when the description is invalid.
    int setTSInfo(const TimeSeriesInfo<2>& tsi);
    const TimeSeriesInfo<2>& getTSInfo() const { return tsInfo; }
    const TimeSeriesInfo<2>& getSrcTSInfo() const { return srcInfo; }

signals:
    void sig_transmit(const ublas_matrix_dc& t_data, const ublas_matrix_fc& t_reliab, const QString& conName,
                      const boost::posix_time::ptime& timeStamp);
    void sig_transmit(const TimeSeriesInfo<2>& t_tsi, const QString& conName);

public slots:
    void slot_receive(const ublas_matrix_fc& r_data, const ublas_matrix_fc& r_reliab);
    void slot_receive(const ublas_matrix_dc& r_data, const ublas_matrix_fc& r_reliab);
    void slot_receive(const TimeSeriesInfo<2>& r_tsi);

private:
    void getMatrixIndices(int& firstRow, int& lastRow, int& firstColumn, int& lastColumn) const;
    int sourceCompatibility(const TimeSeriesInfo<2>& src) const;
    template <typename S>
    void receive(const ublas::matrix<S, ublas::column_major>& r_data, const ublas_matrix_fc& r_reliab);

    TimeSeriesInfo<2> srcInfo;
    // Outgoing blocks, kept so that a transmit does not allocate once the shape is known.
    ublas_matrix_dc txData;
    ublas_matrix_fc txReliab;
};
