/*
 * Tests the module chains against the real provider, with chain files written to temporary folders
 * or the installed ones. Each test builds a consumer in its own thread, runs one or more chains in
 * theirs, and pumps events until the consumer has heard of success or failure. What passed through
 * the modules is read from the call lists of the recording modules, and failures are checked
 * through the captured log. Consumers are declared before the chains that use them, so they are
 * destroyed after the chain's thread has ended.
 */
#include "ModuleChain.h"

#include <vireonixviewerdataobjects/DataObjectChain.h>

#include <applicationlogger/Singleton.h>
#include <applicationpath/ApplicationPath.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <montagecommon/MontageReader.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

// A consumer with the slots and signals the chains wire to (lives in the test's thread).
class ChainConsumer : public QObject
{
    Q_OBJECT

public:
    // What arrived, in order of arrival. The chain's connections to the consumer are queued, so
    // entries are added only while the test's thread processes events.
    QStringList events;
    ublas_matrix_fc lastData;
    boost::posix_time::ptime start;
    // Becomes 0 when setup succeeds, because the chain sends 0 and not its plot number; -1 means
    // no such signal has arrived.
    int initialized = -1;
    // The code of a failed setup. Errors that come along the data path go into events instead, as
    // "error:" and the code.
    int error = 0;

signals:
    // The chain connects to these signals by their text, so the names and parameter types have to
    // match it exactly.
    void sig_reset(qulonglong plotID);
    void sig_getData(s_viewerparams params, qulonglong plotID);
    void sig_patientMarkers(viewerMarkerVector markers, QString format);

public slots:
    void slot_initializingFinished(quint64 id) { initialized = static_cast<int>(id); }
    void slot_chainError(int code, quint64, QString) { error = code; }
    void slot_resetFinished(qulonglong id) { events << QStringLiteral("resetFinished:%1").arg(id); }
    // Qt drops const references when it compares signatures, so this matches the by-value form in
    // the chain's connect text.
    void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>&, const s_channelSetup&,
                              const std::vector<ElecType>&, const boost::posix_time::ptime& begin, const boost::posix_time::ptime&,
                              const FileMontagesMap&, qulonglong)
    {
        events << QStringLiteral("initial");
        start = begin;
        lastData = data;
    }
    void slot_getData(const ublas_matrix_fc& data, const s_channelSetup&, const std::vector<ElecType>&, qulonglong)
    {
        events << QStringLiteral("data");
        lastData = data;
    }
    void slot_sendError(int code, qulonglong, QString) { events << QStringLiteral("error:%1").arg(code); }
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime&) { events << QStringLiteral("endTime"); }
    // This and the three empty slots below do nothing, but the page chain connects to them for a
    // Purgeline module and its setup fails if one is missing.
    void slot_getClarivoInformation(std::vector<QString>, const void*) {}
    void slot_sendInitDSObj(const void*) {}
    void slot_sendApplyableMontages(viewerapplyableMontages) {}
    void slot_vaziVOZInitialized() {}
};

namespace {

// Queued calls to a consumer are delivered only while this thread handles events, so waiting has
// to pump the loop instead of just sleeping. The condition is tested before the time, so one that
// already holds returns true at once; after more than ms milliseconds the result is false.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// One chain object in its own thread, as a consumer sets it up; ended and deleted at the end.
template <class Chain>
struct RunningChain
{
    RunningChain(ChainConsumer* consumer, quint64 plotID, const QString& folder)
    {
        chain = new Chain(consumer, plotID);
        // An empty folder keeps the chain's default, the installed Resources folder.
        if (!folder.isEmpty())
            chain->setConfigurationFolder(folder);
        // Without this the slot connected to started() would run in the test's thread, and the
        // modules would be created there too.
        chain->moveToThread(chain);
        QObject::connect(chain, SIGNAL(started()), chain, SLOT(slot_checkConnectionFile()));
        // The consumer lives in the test's thread, so both results arrive as queued calls and are
        // seen only through waitFor().
        QObject::connect(chain, SIGNAL(sig_sendError(int,quint64,QString)), consumer,
                         SLOT(slot_chainError(int,quint64,QString)));
        QObject::connect(chain, SIGNAL(sig_initializingFinished(quint64)), consumer,
                         SLOT(slot_initializingFinished(quint64)));
    }
    // The optional function runs in the calling thread before the chain's thread exists, which is
    // when handles and electrodes have to be set.
    void start(std::function<void(Chain*)> before = {})
    {
        if (before)
            before(chain);
        chain->start(QThread::InheritPriority);
    }
    ~RunningChain() { stop(); }
    // Ends the event loop, waits until run() has destroyed the modules in the chain's thread, and
    // only then deletes the object. The pointer is cleared, so the destructor's call after an
    // explicit stop() does nothing.
    void stop()
    {
        if (!chain)
            return;
        chain->exit(0);
        chain->wait();
        delete chain;
        chain = nullptr;
    }
    // Gives an empty list for an unknown name and for a row without a module. Must not be called
    // after stop(), when there is no chain to ask.
    QStringList calls(const QString& name) const
    {
        auto it = chain->moduleTable().find(name);
        if (it == chain->moduleTable().end() || !it->second.module)
            return {};
        return it->second.module->property("calls").toStringList();
    }
    Chain* chain = nullptr;
};

// A null connectedWith, as opposed to an empty one, leaves the ConnectedWith element out of the
// XML.
struct ModuleLine
{
    QString name, library, connectedWith;
};

// Writes the modules in list order, so the first entry becomes the head of the chain. Names go in
// unescaped, so they must not contain characters special to XML.
QString chainXml(const QList<ModuleLine>& modules)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataObjects>\n");
    for (const ModuleLine& m : modules) {
        xml += QStringLiteral("  <Module name=\"%1\" library=\"%2\">").arg(m.name, m.library);
        if (!m.connectedWith.isNull())
            xml += QStringLiteral("<ConnectedWith name=\"%1\"/>").arg(m.connectedWith);
        xml += QStringLiteral("</Module>\n");
    }
    return xml + QStringLiteral("</DataObjects>\n");
}

// A folder with both chain files and, unless left out, the installed schema.
struct ChainFolder
{
    explicit ChainFolder(const QString& pageXml, const QString& generatorXml = {}, bool schema = true)
    {
        // The trailing slash matters, because the chain appends the file names directly to the
        // folder.
        path = tmp.filePath(QStringLiteral("Resources/"));
        QDir().mkpath(path);
        write(QStringLiteral("VireonixDataObjectsConfig.xml"), pageXml);
        // A null generator text gives both chains the same modules; a test that needs them to
        // differ passes its own.
        write(QStringLiteral("EEGImageGeneratorDataObjectsConfig.xml"), generatorXml.isNull() ? pageXml : generatorXml);
        if (schema)
            QFile::copy(resolveApplicationPath(QStringLiteral("/Resources/")) + QStringLiteral("VireonixDataObjectsConfig.xsd"),
                        path + QStringLiteral("VireonixDataObjectsConfig.xsd"));
    }
    void write(const QString& name, const QString& text)
    {
        QFile f(path + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }
    vx::test::TempDataFolder tmp;
    QString path;
};

// Each value shows its channel and position: 10 times c plus k modulo 50, so c = 1 and k = 53 give
// 13.
QString writeRecording(const vx::test::TempDataFolder& folder)
{
    const QString file = folder.filePath(QStringLiteral("r.edf"));
    QString error;
    writeSignalEdf(file, 2, 256, "1", 10000000, 60, [](int c, int64_t k) { return 10.0 * c + static_cast<double>(k % 50); },
                   error);
    return file;
}

} // namespace

// The installed page chain end to end: first request, filtered page and reset, each answered
// through all three modules.
TEST(DataObjectChain, InstalledPageChainServesFilteredPagesFromTheProvider)
{
    providerInItsThread();
    vx::test::TempDataFolder data;
    const QString file = writeRecording(data);
    ChainConsumer consumer;
    RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, QString());
    rc.start();
    // Waits for either outcome, so a failed setup is reported by the next line at once instead of
    // after the time limit.
    ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 || consumer.error != 0; }));
    ASSERT_EQ(consumer.error, 0);
    const viewerModuleTable& table = rc.chain->moduleTable();
    ASSERT_EQ(table.size(), 3u);
    // The head comes from the file's order: by name "Decimator" would be the first of the three.
    EXPECT_TRUE(table.at(QStringLiteral("Livefilter")).isFirst);
    EXPECT_FALSE(table.at(QStringLiteral("Decimator")).isFirst);
    EXPECT_EQ(table.at(QStringLiteral("Scrollcache")).connectedWith, QStringLiteral("Viewer"));
    // Buffer, filter and down-sampler keep the recorded channels.
    EXPECT_FALSE(rc.chain->appliesMontages());

    emit consumer.sig_getData(initialRequest({file}), 0);
    ASSERT_TRUE(waitFor([&] { return consumer.events.contains(QStringLiteral("initial")); })) << consumer.events.join(' ').toStdString();
    // The first answer holds 5 times 256, that is 1280, rows.
    EXPECT_EQ(consumer.lastData.size1(), 5u * 256u);
    // A page of 10 s down-sampled by 2 comes as min/max pairs of runs of four.
    emit consumer.sig_getData(dataRequest(consumer.start + pt::seconds(20), 2560,
                                          QStringLiteral("notch_50,lowpass_None,highpass_None"), QStringLiteral("2")),
                              0);
    ASSERT_TRUE(waitFor([&] { return consumer.events.contains(QStringLiteral("data")); }));
    // 2560 samples make 640 runs of four, and each run gives a minimum and a maximum, so 1280 rows
    // come back.
    EXPECT_EQ(consumer.lastData.size1(), 2u * (2560u / 4u));
    EXPECT_EQ(consumer.lastData.size2(), 2u);
    // The reset goes through the modules to the provider and its answer returns the same way,
    // carrying the plot number 0.
    emit consumer.sig_reset(0);
    ASSERT_TRUE(waitFor([&] { return consumer.events.contains(QStringLiteral("resetFinished:0")); }));
    EXPECT_FALSE(consumer.events.join(' ').contains(QStringLiteral("error")));
}

TEST(DataObjectChain, InstalledGeneratorChainHoldsTheFilterAlone)
{
    providerInItsThread();
    ChainConsumer consumer;
    RunningChain<EEGImageGeneratorDataObject> rc(&consumer, 2, QString());
    rc.start();
    // Success is 0 here as well, although this chain's plot number is 2.
    ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 || consumer.error != 0; }));
    ASSERT_EQ(consumer.error, 0);
    ASSERT_EQ(rc.chain->moduleTable().size(), 1u);
    EXPECT_TRUE(rc.chain->moduleTable().at(QStringLiteral("Livefilter")).isFirst);
    EXPECT_FALSE(rc.chain->appliesMontages());
}

// The file names Zeta first while the table sorts Alpha first, so a mix-up of file order and name
// order would show in the head or in the wiring.
TEST(DataObjectChain, HeadByFileOrderWiringInNameOrder)
{
    providerInItsThread();
    vx::test::TempDataFolder data;
    const QString file = writeRecording(data);
    ChainFolder folder(chainXml({{QStringLiteral("Zeta"), QStringLiteral("Regrouper"), QStringLiteral("Alpha")},
                                 {QStringLiteral("Alpha"), QStringLiteral("Purgeline"), QStringLiteral("Viewer")}}));
    ChainConsumer consumer;
    RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, folder.path);
    rc.start();
    ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 || consumer.error != 0; }));
    ASSERT_EQ(consumer.error, 0);
    EXPECT_TRUE(rc.chain->moduleTable().at(QStringLiteral("Zeta")).isFirst);
    EXPECT_FALSE(rc.chain->moduleTable().at(QStringLiteral("Alpha")).isFirst);
    // True because both libraries, Regrouper and Purgeline, count as able to apply montages.
    EXPECT_TRUE(rc.chain->appliesMontages());
    // Created in name order; only the artefact-separation module is started, without handles.
    EXPECT_EQ(rc.calls(QStringLiteral("Alpha")), QStringList({QStringLiteral("setPlotID:0"), QStringLiteral("startUp:null:")}));
    // Only Purgeline modules are started, so a Regrouper module has seen nothing but its plot
    // number at this point.
    EXPECT_EQ(rc.calls(QStringLiteral("Zeta")), QStringList({QStringLiteral("setPlotID:0")}));

    emit consumer.sig_getData(initialRequest({file}), 0);
    ASSERT_TRUE(waitFor([&] { return consumer.events.contains(QStringLiteral("initial")); }));
    // The recording modules pass data on unchanged, so the size is the same as the provider
    // delivered.
    EXPECT_EQ(consumer.lastData.size1(), 5u * 256u);
    // The request passed Alpha then Zeta (the head); the answer came back the other way.
    EXPECT_TRUE(rc.calls(QStringLiteral("Alpha")).contains(QStringLiteral("getData")));
    EXPECT_TRUE(rc.calls(QStringLiteral("Zeta")).contains(QStringLiteral("sendInitialData")));
    EXPECT_TRUE(rc.calls(QStringLiteral("Alpha")).contains(QStringLiteral("sendInitialData")));

    // Montage information reaches both outside modules.
    viewerMontageMap montages;
    montages[QStringLiteral("Bipolar")] = s_montage();
    // Queued, so the slot runs in the chain's thread, where the modules live.
    QMetaObject::invokeMethod(rc.chain, "slot_updateMontageInformation", Qt::QueuedConnection,
                              Q_ARG(viewerMontageMap, montages), Q_ARG(QString, QStringLiteral("Bipolar")), Q_ARG(bool, false));
    // The expected text reads: one montage in the map, "Bipolar" as the active one, and the last
    // flag false.
    ASSERT_TRUE(waitFor([&] {
        return rc.calls(QStringLiteral("Zeta")).contains(QStringLiteral("updateMontageInformation:1:Bipolar:0"))
               && rc.calls(QStringLiteral("Alpha")).contains(QStringLiteral("updateMontageInformation:1:Bipolar:0"));
    }));
}

// With no modules the consumer is connected straight to the provider, for both kinds of chain at
// the same time.
TEST(DataObjectChain, EmptyChainJoinsConsumerAndProvider)
{
    providerInItsThread();
    // The generator's file is not validated: other children of the root are skipped.
    ChainFolder folder(QStringLiteral("<DataObjects/>"), QStringLiteral("<Chain><Other library=\"X\"/></Chain>"));
    ChainConsumer consumer, gen;
    RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, folder.path);
    RunningChain<EEGImageGeneratorDataObject> rg(&gen, 2, folder.path);
    rc.start();
    rg.start();
    // Both chains set up in parallel threads, so the wait covers both and either may finish first.
    ASSERT_TRUE(waitFor([&] { return (consumer.initialized == 0 || consumer.error != 0) && (gen.initialized == 0 || gen.error != 0); }));
    EXPECT_EQ(consumer.error, 0);
    EXPECT_EQ(gen.error, 0);
    EXPECT_TRUE(rc.chain->moduleTable().empty());
    EXPECT_TRUE(rg.chain->moduleTable().empty());
    emit consumer.sig_reset(0);
    emit gen.sig_reset(2);
    // Both consumers are connected to the same provider; the plot number in the answer tells whose
    // reset was finished.
    ASSERT_TRUE(waitFor([&] { return consumer.events.contains(QStringLiteral("resetFinished:0")) && gen.events.contains(QStringLiteral("resetFinished:2")); }));
}

// One chain file that must fail, with the critical message expected in the log. The title also
// becomes part of the test's name, so it has to be unique and made of letters and digits.
struct FailureCase
{
    const char* title;
    QString pageXml;
    bool schema;
    QString logged;
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.title;
}

class ChainFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Whatever the cause, the consumer must get error 50 and no success signal. The reason is told
// apart only by the log.
TEST_P(ChainFailure, EndsTheSetUpWithError50)
{
    providerInItsThread();
    const FailureCase& c = GetParam();
    ChainFolder folder(c.pageXml, QString(), c.schema);
    // Installed before the chain is made, so messages from the whole setup are caught.
    vx::test::LogCapture log;
    ChainConsumer consumer;
    {
        // The inner block ends the chain's thread before the log is examined, so no message can
        // still be on its way.
        RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, folder.path);
        rc.start();
        ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 || consumer.error != 0; }));
        EXPECT_EQ(consumer.error, 50);
        EXPECT_EQ(consumer.initialized, -1);
    }
    EXPECT_TRUE(log.contains(c.logged, QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotDataObject::slot_checkConnectionFile failed")));
}

// Must equal the suffix the loader appends in the chain's source.
const QString kLoader = QStringLiteral(". Exit. VireonixEEGPlotDataObject::checkConnectionFile()");

// The cases stop the setup at its successive steps: validation, library name, loading, symbol
// lookup, creation, wiring and startUp(). A module without ConnectedWith gets past the schema and
// fails only when its empty target name is looked up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainFailure,
    ::testing::Values(
        FailureCase{"Malformed", QStringLiteral("<DataObjects><Module"), true, QStringLiteral("Invalid XML file or -scheme")},
        FailureCase{"NoSchema", chainXml({{QStringLiteral("A"), QStringLiteral("Regrouper"), QStringLiteral("Viewer")}}), false,
                    QStringLiteral("VireonixEEGPlotDataObject::checkConnectionFile() -> Invalid XML file or -scheme. "
                                   "DataObjectsConfig not successfully validated.")},
        FailureCase{"ConnectedWithNothing",
                    chainXml({{QStringLiteral("A"), QStringLiteral("Regrouper"), QStringLiteral("Nobody")}}), true,
                    QStringLiteral("VireonixEEGPlotDataObject::connectDataObjects() -> not all connects sucessful. ")},
        FailureCase{"WithoutConnectedWith", chainXml({{QStringLiteral("A"), QStringLiteral("Regrouper"), QString()}}), true,
                    QStringLiteral("VireonixEEGPlotDataObject::checkConnectionFile() -> connectDataObjects() failed")},
        FailureCase{"PathAsLibrary",
                    chainXml({{QStringLiteral("A"), QStringLiteral("../bin/libRegrouper.so"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("\nError: Cannot create module A from library ../bin/libRegrouper.so") + kLoader},
        FailureCase{"AbsoluteLibrary", chainXml({{QStringLiteral("A"), QStringLiteral("/tmp/x"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("\nError: Cannot create module A from library /tmp/x") + kLoader},
        FailureCase{"UnknownLibrary", chainXml({{QStringLiteral("A"), QStringLiteral("NoSuchModule"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("\nError: Cannot create module A from library NoSuchModule") + kLoader},
        FailureCase{"WithoutDestroy", chainXml({{QStringLiteral("A"), QStringLiteral("ChainNoDestroy"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("\nError loading module A from library ChainNoDestroy: Can not find symbol \"destroy\"") + kLoader},
        FailureCase{"NotCreated", chainXml({{QStringLiteral("Uncreatable"), QStringLiteral("Regrouper"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("VireonixEEGPlotDataObject::checkConnectionFile() -> Instantiation of module Uncreatable failed.")},
        FailureCase{"StartUpRefused", chainXml({{QStringLiteral("FailingP"), QStringLiteral("Purgeline"), QStringLiteral("Viewer")}}), true,
                    QStringLiteral("VireonixEEGPlotDataObject::checkConnectionFile() for Purgeline -> startUp() failed")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.title); });

// Goes through three situations: no chain file at all, a generator chain without a schema, and a
// generator file that is not well formed.
TEST(DataObjectChain, MissingFileAndMissingSchema)
{
    providerInItsThread();
    vx::test::TempDataFolder empty;
    vx::test::LogCapture log;
    ChainConsumer consumer;
    {
        // The folder exists but holds no chain file. The slash is added because the chain only
        // appends the file name.
        RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, empty.root() + QStringLiteral("/"));
        rc.start();
        ASSERT_TRUE(waitFor([&] { return consumer.error != 0; }));
        EXPECT_EQ(consumer.error, 50);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotDataObject::checkConnectionFile() -> Failed to open config file ")
                             + empty.root() + QStringLiteral("/VireonixDataObjectsConfig.xml.")));

    // The generator's file is not validated: without the schema it still builds.
    ChainFolder folder(chainXml({{QStringLiteral("A"), QStringLiteral("Regrouper"), QStringLiteral("Viewer")}}), QString(), false);
    ChainConsumer gen;
    RunningChain<EEGImageGeneratorDataObject> rc(&gen, 2, folder.path);
    rc.start();
    ASSERT_TRUE(waitFor([&] { return gen.initialized == 0 || gen.error != 0; }));
    EXPECT_EQ(gen.error, 0);
    // A Regrouper module is not started, so its plot number is the only call, even in a generator
    // chain.
    EXPECT_EQ(rc.calls(QStringLiteral("A")), QStringList({QStringLiteral("setPlotID:2")}));

    // Unvalidated, a damaged file fails at parsing.
    ChainFolder damaged(QString(), QStringLiteral("<DataObjects><Module"));
    ChainConsumer bad;
    RunningChain<EEGImageGeneratorDataObject> rb(&bad, 2, damaged.path);
    rb.start();
    ASSERT_TRUE(waitFor([&] { return bad.error != 0; }));
    // The parser's own text follows the colon and depends on the Qt version, so the check stops
    // there.
    EXPECT_TRUE(log.contains(QStringLiteral("EEGImageGeneratorDataObject::checkConnectionFile() -> Failed to parse algorithm file ")
                             + damaged.path + QStringLiteral("EEGImageGeneratorDataObjectsConfig.xml :")));
    EXPECT_TRUE(log.contains(QStringLiteral("EEGImageGeneratorDataObject::slot_checkConnectionFile failed")));
}

// Checks the table after a failed wiring, when it holds real rows beside empty ones, and that
// ending the chain copes with both.
TEST(DataObjectChain, ConnectedWithNothingLeavesAnEmptyRowThatTeardownSkips)
{
    providerInItsThread();
    ChainFolder folder(chainXml({{QStringLiteral("A"), QStringLiteral("Regrouper"), QStringLiteral("Nobody")}}));
    ChainConsumer consumer;
    RunningChain<VireonixEEGPlotDataObject> rc(&consumer, 0, folder.path);
    rc.start();
    ASSERT_TRUE(waitFor([&] { return consumer.error != 0; }));
    const viewerModuleTable& table = rc.chain->moduleTable();
    // Looking up "Nobody" inserted an empty row (and the walk over that row one for its
    // empty ConnectedWith).
    ASSERT_GE(table.size(), 2u);
    // Only "A" was loaded and created; the inserted rows have neither module nor library.
    for (const auto& [name, row] : table) {
        EXPECT_EQ(row.module == nullptr, name != QLatin1String("A")) << name.toStdString();
        EXPECT_EQ(row.libraryHandle == nullptr, name != QLatin1String("A")) << name.toStdString();
    }
    // Ends the chain inside the test, so the teardown walks the empty rows here. The destructor's
    // second call finds nothing left to do.
    rc.stop();
}

// Covers both ways a montage map can reach the module: stored before the start and sent to a
// running chain.
TEST(DataObjectChain, GeneratorHandsHandlesAndMontagesToTheArtefactModule)
{
    providerInItsThread();
    ChainFolder folder(chainXml({{QStringLiteral("P"), QStringLiteral("Purgeline"), QStringLiteral("Viewer")}}));
    ChainConsumer consumer;
    RunningChain<EEGImageGeneratorDataObject> rc(&consumer, 2, folder.path);
    // Static, so its address stays valid for the chain's thread and the lambda below can use it
    // without capturing it. Only the address is passed on, the value does not matter.
    static const int handle = 1;
    rc.start([](EEGImageGeneratorDataObject* c) {
        c->setMainInitAlgHandle(&handle);
        c->setInitDSHandle(&handle);
        c->setStandardElectrodes({QStringLiteral("KX_P"), QStringLiteral("KX_D")});
        viewerapplyableMontages m;
        m[QStringLiteral("Bipolar")] = true;
        // No modules exist yet, so the map is only stored; the module gets it at the end of the
        // setup.
        c->setApplyableMontages(m);
    });
    ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 || consumer.error != 0; }));
    ASSERT_EQ(consumer.error, 0);
    // The exact list also fixes the order: the object handle before startUp(), the montages after
    // it.
    EXPECT_EQ(rc.calls(QStringLiteral("P")),
              QStringList({QStringLiteral("setPlotID:2"), QStringLiteral("setInitDSObj:handle"),
                           QStringLiteral("startUp:handle:KX_P,KX_D"), QStringLiteral("setApplyableMontages:Bipolar=1")}));
    viewerapplyableMontages later;
    later[QStringLiteral("Average")] = false;
    // With the chain as context object the function runs in the chain's thread, as
    // setApplyableMontages() demands. The map is captured by value because the call happens later.
    QMetaObject::invokeMethod(rc.chain, [&rc, later] { rc.chain->setApplyableMontages(later); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return rc.calls(QStringLiteral("P")).contains(QStringLiteral("setApplyableMontages:Average=0")); }));
}

// Two chains load the same library file. Ending one must leave the code loaded for the other and
// log the refused unload.
TEST(DataObjectChain, TwoChainsOnOneLibraryWarnWhenTheFirstUnloads)
{
    providerInItsThread();
    ChainFolder folder(chainXml({{QStringLiteral("R"), QStringLiteral("Regrouper"), QStringLiteral("Viewer")}}));
    ChainConsumer a, b;
    // Held by pointer so that this chain can be ended in the middle of the test while the other
    // keeps running.
    auto first = std::make_unique<RunningChain<EEGImageGeneratorDataObject>>(&a, 2, folder.path);
    RunningChain<EEGImageGeneratorDataObject> second(&b, 2, folder.path);
    first->start();
    second.start();
    ASSERT_TRUE(waitFor([&] { return a.initialized == 0 && b.initialized == 0; }));
    // A montage module alone is enough.
    EXPECT_TRUE(second.chain->appliesMontages());
    // Starts only now, so the log holds messages of the teardown and not of the setup.
    vx::test::LogCapture log;
    first.reset();
    EXPECT_TRUE(log.contains(QStringLiteral("Warning in QLibrary - Lib seems to be used by another Plot R."), QtWarningMsg))
        << log.joined().toStdString();
    // The second chain's module still answers.
    emit b.sig_reset(2);
    // The reset passes through the remaining module, so its code must still be loaded.
    ASSERT_TRUE(waitFor([&] { return b.events.contains(QStringLiteral("resetFinished:2")); }));
}

// A chain's modules end in the chain's own thread: their timers stop there.
TEST(DataObjectChain, ModulesEndInTheChainsThread)
{
    // The recording modules keep a timer running for this test: Qt logs a warning when such a
    // timer is destroyed outside its own thread.
    providerInItsThread();
    ChainFolder folder(chainXml({{QStringLiteral("Zeta"), QStringLiteral("Regrouper"), QStringLiteral("Alpha")},
                                 {QStringLiteral("Alpha"), QStringLiteral("Purgeline"), QStringLiteral("Viewer")}}));
    ChainConsumer consumer, gen;
    auto page = std::make_unique<RunningChain<VireonixEEGPlotDataObject>>(&consumer, 0, folder.path);
    auto generator = std::make_unique<RunningChain<EEGImageGeneratorDataObject>>(&gen, 2, folder.path);
    page->start();
    generator->start();
    ASSERT_TRUE(waitFor([&] { return consumer.initialized == 0 && gen.initialized == 0; }));
    vx::test::LogCapture log;
    // The reset is called from the test's thread, yet the modules must already be gone when it
    // deletes the chain object, because run() destroys them before the thread ends.
    generator.reset();
    page.reset();
    EXPECT_FALSE(log.contains(QStringLiteral("Timers cannot be stopped from another thread")))
        << log.joined().toStdString();
}

// Fixed dates check the calendar rule in UTC, where no summer time interferes; the current local
// time is checked only against a range.
TEST(DataObjectChain, RecordingLimitIsSixtyCalendarMonths)
{
    struct Case
    {
        QDate from;
        QDate to;
    };
    const Case cases[] = {
        {QDate(2026, 12, 19), QDate(2031, 12, 19)},
        {QDate(2023, 2, 28), QDate(2028, 2, 29)}, // last day of its month to the last day
        {QDate(2024, 2, 29), QDate(2029, 2, 28)},
        {QDate(2027, 3, 1), QDate(2032, 3, 1)},
    };
    for (const Case& c : cases) {
        const QDateTime from(c.from, QTime(10, 30), Qt::UTC);
        const QDateTime to(c.to, QTime(10, 30), Qt::UTC);
        // Compares in seconds, so a target one day off shows as a difference of 86400.
        EXPECT_EQ(DataObjectChain::recordingLimitFrom(from).total_seconds(), from.secsTo(to)) << c.from.toString().toStdString();
    }
    // Five years with one or two leap days are 1826 or 1827 days. The division drops the
    // remainder, so a lost hour turns 1826 into 1825, still within the limits below.
    const int days = static_cast<int>(DataObjectChain::recordingLimitFrom(QDateTime::currentDateTime()).hours() / 24);
    EXPECT_GE(days, 1824); // a summer-time change may take an hour off
    EXPECT_LE(days, 1827);
    ChainConsumer consumer;
    { VireonixEEGPlotDataObject page(&consumer, 0); }
    // The page object above was created and destroyed without starting its thread, so this shows
    // that the constructor alone sets the provider's limit.
    const auto limit = Singleton<EEGViewerProvider>::instance().getMaximumRecordingLength();
    EXPECT_GE(limit.hours() / 24, 1824);
}

#include "DataObjectChainTest.moc"
