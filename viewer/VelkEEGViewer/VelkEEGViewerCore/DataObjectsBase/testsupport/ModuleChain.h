#pragma once

// Test and benchmark rig of the viewer data modules: module libraries loaded by name from the
// plug-in folder, a chain of them created in a thread of its own and wired as the chain loader
// does (direct between modules, queued to the upstream and to the consumer), a consumer that
// records every answer, and a scripted upstream that records every request and answers from a
// generated signal.

#include <dataobjectsbase/DataObjectsBase.h>

#include <QLibrary>
#include <QList>
#include <QObject>
#include <QThread>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class EEGViewerProvider;

namespace vx::viewertest {

// One module library, loaded by plain name from the program folder.
struct ModuleLibrary
{
    bool load(const QString& name, QString& error);
    std::unique_ptr<QLibrary> library;
    CreateViewerModuleFunction create = nullptr;
    DestroyViewerModuleFunction destroy = nullptr;
};

// What arrives at the consumer end of a chain (or at an upstream).
struct Answer
{
    enum Kind { Initial, Data, Error, ResetFinished, EndTime };
    Kind kind = Data;
    ublas_matrix_fc data;
    Rational::Rational<int> sps{0, 1};
    s_channelSetup setup;
    boost::posix_time::ptime start{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime end{boost::posix_time::not_a_date_time};
    int error = 0;
    QString text;
    quint64 plotID = 0;
};

// The consumer: lives in the test's thread; requests and resets go out queued.
class RecordingConsumer : public QObject
{
    Q_OBJECT

public:
    explicit RecordingConsumer(quint64 plotID) : m_plotID(plotID) {}
    void request(const s_viewerparams& p) { emit sig_getData(p, m_plotID); }
    void reset() { emit sig_reset(m_plotID); }
    QList<Answer> answers;
    int count(Answer::Kind kind) const;
    const Answer* last(Answer::Kind kind) const;
    std::atomic<int>* activity = nullptr;

signals:
    void sig_reset(qulonglong plotID);
    void sig_getData(s_viewerparams params, qulonglong plotID);

public slots:
    void slot_resetFinished(qulonglong plotID);
    void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                              const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                              const boost::posix_time::ptime& startTime, const boost::posix_time::ptime& endTime,
                              const FileMontagesMap& patientMontages, qulonglong plotID);
    void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                       const std::vector<ElecType>& channelTypes, qulonglong plotID);
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg);
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime& endTime);

private:
    void add(Answer a);
    quint64 m_plotID;
};

// An upstream in the provider's place: records every request, answers from `signal` (sample k
// of channel c, k counted from `start`; 0 outside 0 .. length - 1). With `hold` set, data
// requests wait for release().
class ScriptedUpstream : public QObject
{
    Q_OBJECT

public:
    ScriptedUpstream();
    Rational::Rational<int> sps{256, 1};
    int channels = 2;
    boost::posix_time::ptime start;
    int64_t length = 256 * 600;
    std::function<float(int channel, int64_t k)> signal;
    bool hold = false;
    // Resets are recorded but not answered.
    bool holdResets = false;
    // Rows added to every answer of a data request (a block longer than asked).
    int64_t extraRows = 0;

    QList<s_viewerparams> requests;
    QList<s_viewerparams> pending;
    int resets = 0;
    std::atomic<int>* activity = nullptr;

    double rate() const { return double(sps.numerator()) / sps.denominator(); }
    int64_t indexOf(const boost::posix_time::ptime& t) const;
    boost::posix_time::ptime timeOf(int64_t k) const;
    ublas_matrix_fc block(int64_t first, int64_t count) const;
    // Answers the oldest held request.
    bool releaseOne();
    void sendEndTime(const boost::posix_time::ptime& end) { emit sig_sendUpdateFileEndTime(end); }
    void sendError(int code, quint64 plotID) { emit sig_sendError(code, plotID, QString()); }

signals:
    void sig_resetFinished(quint64 plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      quint64 plotID);
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());
    void sig_sendUpdateFileEndTime(boost::posix_time::ptime endTime);

public slots:
    void slot_reset(quint64 plotID);
    void slot_getData(s_viewerparams params, quint64 plotID);

private:
    void answer(const s_viewerparams& p, quint64 plotID);
    s_channelSetup setup() const;
};

// The process's provider in its "DataProvider" thread (started once).
EEGViewerProvider& providerInItsThread();
QThread* providerThread();

// A chain of modules (head first: the head meets the upstream, the tail the consumer), created
// in a thread of its own.
class ModuleChain
{
public:
    ModuleChain(const QStringList& libraries, quint64 plotID);
    ~ModuleChain();
    ModuleChain(const ModuleChain&) = delete;
    ModuleChain& operator=(const ModuleChain&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    DataObjectsBase* module(int i) const { return m_modules[static_cast<size_t>(i)]; }
    int size() const { return static_cast<int>(m_modules.size()); }
    QThread* thread() { return &m_thread; }

    // Wires the chain: queued to the upstream (provider or scripted) and to the consumer,
    // direct between modules. False when a connection fails.
    template <class Upstream>
    bool wire(Upstream* up, RecordingConsumer* consumer);

    // Runs the chain's thread, `others` and the test's event loop until no module sends
    // anything any more (or `timeoutMs` passed). False on time-out.
    bool settle(const QList<QThread*>& others = {}, int timeoutMs = 20000);

    // Resets through `consumer`, sends the initial request for one file and settles after each.
    void open(RecordingConsumer& consumer);

    // Calls f in the chain's thread and waits.
    void inChainThread(const std::function<void()>& f);

    std::atomic<int> activity{0};

private:
    QThread m_thread;
    std::vector<ModuleLibrary> m_libraries;
    std::vector<DataObjectsBase*> m_modules;
    QObject* m_pump = nullptr;
    QString m_error;
};

template <class Upstream>
bool ModuleChain::wire(Upstream* up, RecordingConsumer* consumer)
{
    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection& c) { ok = ok && static_cast<bool>(c); };
    consumer->activity = &activity;
    if (m_modules.empty()) {
        // Without modules the consumer meets the upstream directly.
        check(QObject::connect(up, &Upstream::sig_resetFinished, consumer, &RecordingConsumer::slot_resetFinished, Qt::QueuedConnection));
        check(QObject::connect(up, &Upstream::sig_sendInitialData, consumer, &RecordingConsumer::slot_sendInitialData, Qt::QueuedConnection));
        check(QObject::connect(up, &Upstream::sig_sendData, consumer, &RecordingConsumer::slot_sendData, Qt::QueuedConnection));
        check(QObject::connect(up, &Upstream::sig_sendError, consumer, &RecordingConsumer::slot_sendError, Qt::QueuedConnection));
        check(QObject::connect(up, &Upstream::sig_sendUpdateFileEndTime, consumer, &RecordingConsumer::slot_sendUpdateFileEndTime, Qt::QueuedConnection));
        check(QObject::connect(consumer, &RecordingConsumer::sig_reset, up, &Upstream::slot_reset, Qt::QueuedConnection));
        check(QObject::connect(consumer, &RecordingConsumer::sig_getData, up, &Upstream::slot_getData, Qt::QueuedConnection));
        return ok;
    }
    DataObjectsBase* head = m_modules.front();
    check(QObject::connect(up, &Upstream::sig_resetFinished, head, &DataObjectsBase::slot_resetFinished, Qt::QueuedConnection));
    check(QObject::connect(up, &Upstream::sig_sendInitialData, head, &DataObjectsBase::slot_sendInitialData, Qt::QueuedConnection));
    check(QObject::connect(up, &Upstream::sig_sendData, head, &DataObjectsBase::slot_sendData, Qt::QueuedConnection));
    check(QObject::connect(up, &Upstream::sig_sendError, head, &DataObjectsBase::slot_sendError, Qt::QueuedConnection));
    check(QObject::connect(up, &Upstream::sig_sendUpdateFileEndTime, head, &DataObjectsBase::slot_sendUpdateFileEndTime, Qt::QueuedConnection));
    check(QObject::connect(head, &DataObjectsBase::sig_reset, up, &Upstream::slot_reset, Qt::QueuedConnection));
    check(QObject::connect(head, &DataObjectsBase::sig_getData, up, &Upstream::slot_getData, Qt::QueuedConnection));
    std::atomic<int>* counter = &activity;
    check(QObject::connect(head, &DataObjectsBase::sig_getData, head, [counter] { ++*counter; }, Qt::DirectConnection));
    for (size_t i = 0; i + 1 < m_modules.size(); ++i) {
        DataObjectsBase* a = m_modules[i];
        DataObjectsBase* b = m_modules[i + 1];
        check(QObject::connect(a, &DataObjectsBase::sig_resetFinished, b, &DataObjectsBase::slot_resetFinished, Qt::DirectConnection));
        check(QObject::connect(a, &DataObjectsBase::sig_sendInitialData, b, &DataObjectsBase::slot_sendInitialData, Qt::DirectConnection));
        check(QObject::connect(a, &DataObjectsBase::sig_sendData, b, &DataObjectsBase::slot_sendData, Qt::DirectConnection));
        check(QObject::connect(a, &DataObjectsBase::sig_sendError, b, &DataObjectsBase::slot_sendError, Qt::DirectConnection));
        check(QObject::connect(a, &DataObjectsBase::sig_sendUpdateFileEndTime, b, &DataObjectsBase::slot_sendUpdateFileEndTime, Qt::DirectConnection));
        check(QObject::connect(b, &DataObjectsBase::sig_reset, a, &DataObjectsBase::slot_reset, Qt::DirectConnection));
        check(QObject::connect(b, &DataObjectsBase::sig_getData, a, &DataObjectsBase::slot_getData, Qt::DirectConnection));
    }
    DataObjectsBase* tail = m_modules.back();
    check(QObject::connect(tail, &DataObjectsBase::sig_resetFinished, consumer, &RecordingConsumer::slot_resetFinished, Qt::QueuedConnection));
    check(QObject::connect(tail, &DataObjectsBase::sig_sendInitialData, consumer, &RecordingConsumer::slot_sendInitialData, Qt::QueuedConnection));
    check(QObject::connect(tail, &DataObjectsBase::sig_sendData, consumer, &RecordingConsumer::slot_sendData, Qt::QueuedConnection));
    check(QObject::connect(tail, &DataObjectsBase::sig_sendError, consumer, &RecordingConsumer::slot_sendError, Qt::QueuedConnection));
    check(QObject::connect(tail, &DataObjectsBase::sig_sendUpdateFileEndTime, consumer, &RecordingConsumer::slot_sendUpdateFileEndTime, Qt::QueuedConnection));
    check(QObject::connect(consumer, &RecordingConsumer::sig_reset, tail, &DataObjectsBase::slot_reset, Qt::QueuedConnection));
    check(QObject::connect(consumer, &RecordingConsumer::sig_getData, tail, &DataObjectsBase::slot_getData, Qt::QueuedConnection));
    return ok;
}

// Microvolt samples into a two-or-more-channel EDF ("C1-Ref", "C2-Ref", ...): records of
// `samplesPerRecord` samples lasting `recordText` seconds (`recordTicks` in 100 ns).
bool writeSignalEdf(const QString& path, int channels, int samplesPerRecord, const QByteArray& recordText,
                    int64_t recordTicks, int64_t records, const std::function<double(int, int64_t)>& microvolts,
                    QString& error);

// Requests as the consumers send them.
s_viewerparams initialRequest(const QStringList& files = {});
s_viewerparams dataRequest(const boost::posix_time::ptime& start, int samples,
                           const QString& filter = QStringLiteral("notch_raw,lowpass_None,highpass_None"),
                           const QString& factor = QStringLiteral("1"));

} // namespace vx::viewertest
