/*
 * Runs a chain of viewer modules in a worker thread and tells a test when the chain has come to
 * rest. A request leaves the consumer, passes the modules from tail to head and reaches the
 * upstream; the answer travels back from head to tail and is stored as an Answer. The parties
 * share an activity counter, which settle() watches while it pumps the threads in turn. A test
 * constructs the chain, checks ok(), wires it, calls open() and then sends its data requests,
 * settling before it looks at the answers.
 */
#include "ModuleChain.h"

#include <eegviewerprovider/EEGViewerProvider.h>
#include <fixturegen/EdfWriter.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace pt = boost::posix_time;

namespace vx::viewertest {

bool ModuleLibrary::load(const QString& name, QString& error)
{
    // "/lib" is the file prefix, not a folder: the name "Decimator" gives libDecimator.so beside
    // the program.
    library = std::make_unique<QLibrary>(QCoreApplication::applicationDirPath() + QStringLiteral("/lib") + name
                                         + QStringLiteral(".so"));
    if (!library->load()) {
        error = library->errorString();
        return false;
    }
    create = reinterpret_cast<CreateViewerModuleFunction>(library->resolve("create_viewermodule"));
    destroy = reinterpret_cast<DestroyViewerModuleFunction>(library->resolve("destroy_viewermodule"));
    if (!create || !destroy) {
        error = QStringLiteral("%1: entry points missing").arg(name);
        return false;
    }
    return true;
}

int RecordingConsumer::count(Answer::Kind kind) const
{
    int n = 0;
    for (const Answer& a : answers)
        n += a.kind == kind ? 1 : 0;
    return n;
}

// The pointer leads into `answers`, so it holds only until that list is next changed; nullptr when
// no answer of this kind has arrived.
const Answer* RecordingConsumer::last(Answer::Kind kind) const
{
    for (int i = answers.size() - 1; i >= 0; --i)
        if (answers[i].kind == kind)
            return &answers[i];
    return nullptr;
}

void RecordingConsumer::add(Answer a)
{
    answers.append(std::move(a));
    // Counted after the append; settle() takes a changed counter as a sign that the chain is still
    // busy.
    if (activity)
        ++*activity;
}

void RecordingConsumer::slot_resetFinished(qulonglong plotID)
{
    Answer a;
    a.kind = Answer::ResetFinished;
    a.plotID = plotID;
    add(a);
}

void RecordingConsumer::slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                                             const s_channelSetup& channelSetup, const std::vector<ElecType>&,
                                             const pt::ptime& startTime, const pt::ptime& endTime,
                                             const FileMontagesMap&, qulonglong plotID)
{
    Answer a;
    a.kind = Answer::Initial;
    a.data = data;
    a.sps = sps;
    a.setup = channelSetup;
    a.start = startTime;
    a.end = endTime;
    a.plotID = plotID;
    add(a);
}

void RecordingConsumer::slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                                      const std::vector<ElecType>&, qulonglong plotID)
{
    Answer a;
    a.kind = Answer::Data;
    a.data = data;
    a.setup = channelSetup;
    a.plotID = plotID;
    add(a);
}

void RecordingConsumer::slot_sendError(int errorVal, qulonglong plotID, QString errorMsg)
{
    Answer a;
    a.kind = Answer::Error;
    a.error = errorVal;
    a.text = errorMsg;
    a.plotID = plotID;
    add(a);
}

void RecordingConsumer::slot_sendUpdateFileEndTime(const pt::ptime& endTime)
{
    Answer a;
    a.kind = Answer::EndTime;
    a.end = endTime;
    add(a);
}

ScriptedUpstream::ScriptedUpstream()
    : start(boost::gregorian::date(2026, 3, 14), pt::hours(22))
{
    registerViewerMetaTypes();
    // The value names its own origin: channel 1, sample 5 gives 2000005. Whole numbers up to 2^24
    // are exact in a float, so tests may compare for equality below that.
    signal = [](int c, int64_t k) { return static_cast<float>((c + 1) * 1000000 + k); };
}

int64_t ScriptedUpstream::indexOf(const pt::ptime& t) const
{
    const pt::time_duration d = t - start;
    // Rounding to nearest undoes the microsecond rounding of timeOf(): at 256 Hz sample 1 lies at
    // 3906 us, which is 0.999936 samples and must come back as 1.
    return static_cast<int64_t>(std::llround(static_cast<double>(d.total_microseconds()) * rate() / 1e6));
}

pt::ptime ScriptedUpstream::timeOf(int64_t k) const
{
    return start + pt::microseconds(static_cast<int64_t>(std::llround(static_cast<double>(k) * 1e6 / rate())));
}

ublas_matrix_fc ScriptedUpstream::block(int64_t first, int64_t count) const
{
    // A negative count gives a block without rows, and the loop below then writes nothing.
    ublas_matrix_fc m(static_cast<size_t>(std::max<int64_t>(count, 0)), static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (int64_t i = 0; i < count; ++i) {
            const int64_t k = first + i;
            m(static_cast<size_t>(i), static_cast<size_t>(c)) = k >= 0 && k < length ? signal(c, k) : 0.0f;
        }
    return m;
}

s_channelSetup ScriptedUpstream::setup() const
{
    s_channelSetup s;
    s_channelGroup g;
    g.electrodeType = QStringLiteral("EEG");
    for (int c = 0; c < channels; ++c)
        g.channels.push_back(QStringLiteral("C%1-Ref").arg(c + 1));
    s.groups.push_back(g);
    s.reference = QStringLiteral("Ref");
    return s;
}

void ScriptedUpstream::slot_reset(quint64 plotID)
{
    ++resets;
    if (!holdResets)
        emit sig_resetFinished(plotID);
}

void ScriptedUpstream::slot_getData(s_viewerparams params, quint64 plotID)
{
    requests.append(params);
    if (activity)
        ++*activity;
    // Initial requests are answered even while `hold` is set, so a test can open a file first and
    // still hold its data requests.
    if (hold && params.isInitialized) {
        pending.append(params);
        return;
    }
    answer(params, plotID);
}

bool ScriptedUpstream::releaseOne()
{
    if (pending.isEmpty())
        return false;
    // Held requests are kept without their plot ID; the answer goes out with 0, so a receiver that
    // checks the ID accepts it only if its own is 0.
    answer(pending.takeFirst(), 0);
    return true;
}

void ScriptedUpstream::answer(const s_viewerparams& p, quint64 plotID)
{
    const std::vector<ElecType> types(static_cast<size_t>(channels), ELEC_EEG);
    if (!p.isInitialized) {
        // A count of -1 asks for the first five seconds from sample 0, whatever the start time
        // says: 1280 rows at 256 Hz. Other counts start at the requested time.
        const int64_t n = p.numberOfSamples == -1 ? static_cast<int64_t>(std::floor(5 * rate())) : p.numberOfSamples;
        const int64_t first = p.numberOfSamples == -1 ? 0 : indexOf(p.startTime);
        emit sig_sendInitialData(block(first, n), sps, setup(), types, start, timeOf(length), FileMontagesMap(),
                                 plotID);
        return;
    }
    // Extra rows are added only to a positive count: 100 samples with extraRows = 28 give 128
    // rows, while a count of 0 is still answered, with an empty block.
    const int64_t n = p.numberOfSamples > 0 ? p.numberOfSamples + extraRows : 0;
    emit sig_sendData(block(indexOf(p.startTime), n), setup(), types, plotID);
}

EEGViewerProvider& providerInItsThread()
{
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    providerThread();
    return provider;
}

QThread* providerThread()
{
    // The static initializer runs once per process, so later calls get the same running thread.
    // moveToThread() can only push an object out of its current thread, so the first call must
    // come from the thread the provider lives in.
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("DataProvider"));
        Singleton<EEGViewerProvider>::instance().moveToThread(t);
        t->start();
        return t;
    }();
    return thread;
}

ModuleChain::ModuleChain(const QStringList& libraries, quint64 plotID)
{
    registerViewerMetaTypes();
    m_thread.setObjectName(QStringLiteral("ModuleChain"));
    m_thread.start();
    // An object without behaviour of its own: it lives in the chain's thread and serves as the
    // target for calls that have to run there.
    m_pump = new QObject;
    m_pump->moveToThread(&m_thread);
    for (const QString& name : libraries) {
        ModuleLibrary lib;
        QString error;
        if (!lib.load(name, error)) {
            m_error = error;
            return;
        }
        m_libraries.push_back(std::move(lib));
    }
    // Modules are created inside the chain's thread so that they belong to it and queued signals
    // are delivered there.
    inChainThread([this, &libraries, plotID] {
        for (size_t i = 0; i < m_libraries.size(); ++i) {
            DataObjectsBase* m = m_libraries[i].create(libraries[static_cast<int>(i)]);
            if (!m) {
                m_error = QStringLiteral("Instantiation of module %1 failed.").arg(libraries[static_cast<int>(i)]);
                return;
            }
            m->setPlotID(plotID);
            // Module i belongs to library i, which the destructor relies on. If a creation fails,
            // the modules made so far still match their libraries.
            m_modules.push_back(m);
        }
    });
}

ModuleChain::~ModuleChain()
{
    // Each module is destroyed in its own thread and by the library that made it. The pump goes
    // last, as inChainThread() cannot work without it.
    inChainThread([this] {
        for (size_t i = 0; i < m_modules.size(); ++i)
            m_libraries[i].destroy(m_modules[i]);
        m_modules.clear();
        delete m_pump;
        m_pump = nullptr;
    });
    m_thread.quit();
    // A QThread must not be destroyed while it is running, so the end of its event loop is awaited
    // here.
    m_thread.wait();
}

void ModuleChain::inChainThread(const std::function<void()>& f)
{
    // The caller blocks until f has returned, so f may capture locals by reference. Calling this
    // from the chain's own thread would deadlock.
    QMetaObject::invokeMethod(m_pump, f, Qt::BlockingQueuedConnection);
}

namespace {

// Blocks until the events posted to t earlier have been handled, since the empty call queues up
// behind them. t must run an event loop and must not be the calling thread.
void drain(QThread* t)
{
    QObject pump;
    pump.moveToThread(t);
    QMetaObject::invokeMethod(&pump, [] {}, Qt::BlockingQueuedConnection);
    // Back to this thread before it is destroyed here.
    QMetaObject::invokeMethod(&pump, [&pump] { pump.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
}

} // namespace

void ModuleChain::open(RecordingConsumer& consumer)
{
    // The reset has to be finished before the request is sent, because a module such as Decimator
    // drops requests while a reset is active.
    consumer.reset();
    settle();
    consumer.request(initialRequest({QStringLiteral("x.edf")}));
    settle();
}

bool ModuleChain::settle(const QList<QThread*>& others, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    int quietRounds = 0;
    while (timer.elapsed() < timeoutMs) {
        // A round is quiet if the counter is the same at its end. One quiet round is not enough,
        // as a message may still be on its way between threads; three in a row are required, and
        // any activity starts the count again.
        const int before = activity.load();
        inChainThread([] {});
        for (QThread* t : others)
            drain(t);
        // Delivers what is queued for objects of the calling thread, such as the consumer. The
        // second pass through the chain then handles what this sent to the modules.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        inChainThread([] {});
        if (activity.load() == before) {
            if (++quietRounds >= 3)
                return true;
        } else {
            quietRounds = 0;
        }
    }
    return false;
}

bool writeSignalEdf(const QString& path, int channels, int samplesPerRecord, const QByteArray& recordText,
                    int64_t recordTicks, int64_t records, const std::function<double(int, int64_t)>& microvolts,
                    QString& error)
{
    vx::fixture::EdfSpec spec;
    spec.records = records;
    spec.recordDurationText = recordText;
    spec.recordDurationTicks = recordTicks;
    for (int c = 0; c < channels; ++c) {
        vx::fixture::EdfSignal s;
        s.label = QByteArray("C") + QByteArray::number(c + 1) + QByteArray("-Ref");
        s.samplesPerRecord = samplesPerRecord;
        spec.signalList.push_back(s);
    }
    // 0.1 uV per digital step.
    spec.samples = [microvolts](int64_t record, int signal, int* out, int count) {
        // `microvolts` takes an index over the whole file: with 256 samples per record, i = 3 of
        // record 2 is sample 515. A value of 12.34 uV is stored as step 123.
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(std::lround(microvolts(signal, record * count + i) * 10.0));
    };
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    // Empty bytes mean that building failed; nothing is written then.
    return !bytes.isEmpty() && vx::fixture::writeFileBytes(path, bytes, error);
}

s_viewerparams initialRequest(const QStringList& files)
{
    // The start time stays unset: -1 samples together with isInitialized = false asks for the
    // opening block. Factor "1" makes Decimator pass data through unreduced.
    s_viewerparams p;
    p.files = files;
    p.filterSettings = QStringLiteral("notch_50,lowpass_None,highpass_None");
    p.montageName = QStringLiteral("NONE");
    p.downSamplingFactor = QStringLiteral("1");
    p.processingOptions = QStringLiteral("off,no");
    p.numberOfSamples = -1;
    p.isInitialized = false;
    return p;
}

s_viewerparams dataRequest(const pt::ptime& start, int samples, const QString& filter, const QString& factor)
{
    // No files are named, as the request refers to the recording already opened; isInitialized =
    // true has it answered as plain data.
    s_viewerparams p;
    p.filterSettings = filter;
    p.montageName = QStringLiteral("NONE");
    p.downSamplingFactor = factor;
    p.processingOptions = QStringLiteral("off,no,Ref");
    p.startTime = start;
    p.numberOfSamples = samples;
    p.isInitialized = true;
    return p;
}

} // namespace vx::viewertest
