#pragma once

#include <flowbase/ConnectorBase.h>

#include <QObject>

// Stands in for the engine controller: declares the result and description signals that the
// output connectors are bound to with connectEngine.
class TestController : public QObject
{
    Q_OBJECT

signals:
    void sig_result(ublas_matrix_fc data, ublas_matrix_fc reliab, QString conName, boost::posix_time::ptime timeStamp);
    void sig_result(ublas_matrix_dc data, ublas_matrix_fc reliab, QString conName, boost::posix_time::ptime timeStamp);
    void sig_result(boost::circular_buffer<ublas_matrix_fc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                    QString conName, boost::posix_time::ptime timeStamp);
    void sig_result(boost::circular_buffer<ublas_matrix_dc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                    QString conName, boost::posix_time::ptime timeStamp);
    void sig_result(std::list<VelkMarker> markers, QString outputName, boost::posix_time::ptime timeStamp);
    void sig_result(QByteArray data, QString conName, boost::posix_time::ptime timeStamp);
    void sig_transmitTSI(TimeSeriesInfo<2> tsi, QString outputName);
    void sig_transmitTSI(TimeSeriesInfo<3> tsi, QString outputName);
    void sig_transmitParam(QString subType, QByteArray parameterBlock, QString conName);
};

// A fed connector that has the two-dimensional data slot but no description slot: a
// connection to it succeeds halfway and must then be undone.
class HalfTarget : public ConnectorBase
{
    Q_OBJECT

public:
    HalfTarget() : ConnectorBase(QStringLiteral("half"), true, true) {}
    int connect(ConnectorBase*) override { return -1; }
    int initialize() override { return 0; }
    int autoInit() override { return 0; }
    int cyclicOperation() override { return 0; }
    int transmit() override { return 0; }
    int transmitParam() override { return 0; }
    int reset() override { return 0; }
    bool isInitialized() const override { return false; }

    int received = 0;

public slots:
    void slot_receive(const ublas_matrix_fc&, const ublas_matrix_fc&) { ++received; }
};
