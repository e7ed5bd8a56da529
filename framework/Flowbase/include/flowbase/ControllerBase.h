/*
 * Carries requests to an engine controller as emitted signals and takes its answers in virtual
 * slots; it holds no data of its own. Input blocks leave through sig_send, results come back
 * through slot_result, and the slot_changed callbacks carry settings back. Order matters: an
 * algorithm has to be loaded before input streams are set, and streams before data is sent.
 */
#pragma once

#include <flowbase/ElectrodeSetup.h>
#include <flowbase/MetaTypes.h>
#include <flowbase/Rational.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/api.h>

#include <algorithm/Algorithm.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The controlling side of an engine controller: one request signal per controller slot and
// one overridable callback per controller signal (each doing nothing by default). A program
// derives from it, connects the signals and callbacks of the same stem and overrides what it
// needs.
class FLOWBASE_API ControllerBase : public QObject
{
    Q_OBJECT

public:
    ControllerBase();
    ~ControllerBase() override;

signals:
    // The default equals the controller's own initial maxTimeLag, the largest 32-bit int.
    void sig_load(Algorithm alg, Rational::Rational<int> secPerCyc, int maxTimeLag = 2147483647);
    void sig_setTimeAxis(boost::posix_time::ptime RefTime, qlonglong cycleCounter);
    void sig_setOfflineParameter(QString modName, QString parName, QString parValue);
    void sig_start();
    // Rows need not match a cycle: with 4 samples per cycle, 10 rows give two cycles and 2 rows
    // wait for the next block. A wrong column count is fatal to the controller.
    void sig_send(QString inputName, ublas_matrix_fc data, bool skipFlag, boost::posix_time::ptime timeStamp);
    void sig_send(QString inputName, ublas_matrix_fc data, ublas_matrix_fc reliab, bool skipFlag,
                  boost::posix_time::ptime timeStamp);
    // A single length makes the whole array one block; lengths 3 and 5 cut 8 bytes into two
    // consecutive blocks.
    void sig_send(QString inputName, QByteArray DataBlocks, QList<int> DataBlockLen, bool skipFlag,
                  boost::posix_time::ptime timeStamp);
    void sig_stop();
    void sig_exit(int returnValue = 0);
    void sig_setOnlineParameter(QString modName, QString parName, QString parValue);
    // While the flag is off, a configured but not started controller echoes a sent block and drops
    // it; with it on, the first data triggers the start.
    void sig_setAutostartFlag(bool flag);
    void sig_t_message(QString key, QString value);
    void sig_setInputStream(QString inputName, Rational::Rational<int> samplesPerSecond, Rational::Rational<int> effDelay,
                            s_ElectrodeSetup elecSetup);
    void sig_setInputStream(QString inputName, QString qsSubType, QByteArray ParameterBlock);
    void sig_resetInputStream(QString inputName);
    void sig_setFilePathRoot(QString);

public slots:
    virtual void slot_startUp() {}
    virtual void slot_algLoaded(Rational::Rational<int>) {}
    virtual void slot_changedTimeAxis(boost::posix_time::ptime, qlonglong) {}
    virtual void slot_changedOfflineParameter(QString, QString, QString) {}
    virtual void slot_started() {}
    virtual void slot_stopped() {}
    // An echo does not prove that the block was processed. Overriding one overload in a derived
    // class hides the others from calls by name there.
    virtual void slot_received(QString, ublas_matrix_fc, bool, boost::posix_time::ptime) {}
    virtual void slot_received(QString, ublas_matrix_fc, ublas_matrix_fc, bool, boost::posix_time::ptime) {}
    virtual void slot_received(QString, QByteArray, QList<int>, bool, boost::posix_time::ptime) {}
    virtual void slot_result(boost::circular_buffer<ublas_matrix_fc>, boost::circular_buffer<ublas_matrix_fc>, QString,
                             boost::posix_time::ptime) {}
    // Taken by value, so each call copies both matrices even though the signal passes references.
    virtual void slot_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime) {}
    virtual void slot_result(boost::circular_buffer<ublas_matrix_dc>, boost::circular_buffer<ublas_matrix_fc>, QString,
                             boost::posix_time::ptime) {}
    virtual void slot_result(ublas_matrix_dc, ublas_matrix_fc, QString, boost::posix_time::ptime) {}
    virtual void slot_result(std::list<VelkMarker>, QString, boost::posix_time::ptime) {}
    virtual void slot_result(QByteArray, QString, boost::posix_time::ptime) {}
    // Receives -1 after a fatal error.
    virtual void slot_terminated(int) {}
    virtual void slot_changedOnlineParameter(QString, QString, QString) {}
    virtual void slot_changedAutostartFlag(bool) {}
    virtual void slot_r_message(QString, QString) {}
    // Dimension 2 describes outputs delivered as single matrices, dimension 3 those delivered as
    // circular buffers.
    virtual void slot_transmitTSI(TimeSeriesInfo<2>, QString) {}
    virtual void slot_transmitTSI(TimeSeriesInfo<3>, QString) {}
    virtual void slot_transmitParam(QString, QByteArray, QString) {}
    virtual void slot_changedInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup) {}
    virtual void slot_changedInputStream(QString, QString, QByteArray) {}
    virtual void slot_resetedInputStream(QString) {}
};
