/*
 * Drives each viewer module library through the request and answer protocol, first alone between a
 * scripted upstream and a recording consumer, then three together behind the real provider on
 * generated EDF files. A test sends requests from the consumer or emits answers from the upstream,
 * lets the chain settle, and compares what arrived at both ends. Settling comes before the counts
 * are read, since traffic could still be under way. Many expected counts start from what Rig::open
 * leaves behind: one reset and one initial answer.
 */
#include "ModuleChain.h"

#include <eegviewerprovider/EEGViewerProvider.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QProcess>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two ends are declared before the chain, so they are built before it and destroyed after it.
// The module and the consumer take separate plot ids so that a test can make them disagree.
struct Rig
{
    Rig(const QStringList& libraries, quint64 modulePlot, quint64 consumerPlot)
        : consumer(consumerPlot), chain(libraries, modulePlot)
    {
        // Wiring is tried only if the libraries loaded. A failure of either leaves wired false,
        // which each test asserts before it uses the rig.
        wired = chain.ok() && chain.wire(&up, &consumer);
    }
    void open()
    {
        chain.open(consumer);
    }
    // A request for 2560 samples, which is 10 s at 256 Hz, starting the given number of seconds
    // after the upstream's start.
    s_viewerparams page(int second) const
    {
        return dataRequest(up.start + pt::seconds(second), 2560);
    }
    ScriptedUpstream up;
    RecordingConsumer consumer;
    ModuleChain chain;
    bool wired = false;
};

class ModuleContract : public ::testing::TestWithParam<const char*>
{
protected:
    QString library() const { return QString::fromLatin1(GetParam()); }
};

} // namespace

// Compares the library's whole dynamic symbol table with the two permitted names, so one extra
// visible symbol fails the test. Afterwards it loads the library and checks the state of a freshly
// created module.
TEST_P(ModuleContract, ExportsOnlyItsTwoEntryPoints)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/lib") + library() + QStringLiteral(".so");
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), path});
    ASSERT_TRUE(nm.waitForFinished(10000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    // The symbol name is the last blank-separated field of a line from nm; the address and type
    // before it are dropped.
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char(' '), -1);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("create_viewermodule"), QStringLiteral("destroy_viewermodule")}));

    ModuleLibrary lib;
    QString error;
    ASSERT_TRUE(lib.load(library(), error)) << error.toStdString();
    lib.destroy(nullptr); // ignored
    DataObjectsBase* module = lib.create(QStringLiteral("any name"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->parent(), nullptr);
    EXPECT_FALSE(module->isResetActive());
    EXPECT_EQ(module->startUp(nullptr, {}), 0);
    // Equal class names would also be found if the module library carried its own copy of the
    // base. Only the address comparison that follows proves that both sides share one meta-object,
    // on which connections by member pointer depend.
    EXPECT_STREQ(module->metaObject()->superClass()->className(), "DataObjectsBase");
    // One meta-object for the viewer and the module library.
    EXPECT_EQ(module->metaObject()->superClass(), &DataObjectsBase::staticMetaObject);
    lib.destroy(module);
}

// Tests both directions: the consumer asks with id 5 and the upstream answers with id 7, while the
// module serves id 0. Nothing may come out at either end.
TEST_P(ModuleContract, AnotherPlotIdChangesNothing)
{
    Rig rig({library()}, 0, 5);
    ASSERT_TRUE(rig.wired) << rig.chain.error().toStdString();
    rig.consumer.reset();
    rig.consumer.request(initialRequest());
    rig.consumer.request(rig.page(10));
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.resets, 0);
    EXPECT_TRUE(rig.up.requests.isEmpty());
    emit rig.up.sig_resetFinished(7);
    emit rig.up.sig_sendError(100, 7);
    emit rig.up.sig_sendData(rig.up.block(0, 100), s_channelSetup(), {}, 7);
    emit rig.up.sig_sendInitialData(rig.up.block(0, 100), rig.up.sps, s_channelSetup(), {}, rig.up.start, rig.up.start,
                                    FileMontagesMap(), 7);
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_TRUE(rig.consumer.answers.isEmpty());
}

// Id 2 is used because a module that forgot its id and sent 0 would go unnoticed with plot 0.
TEST_P(ModuleContract, EverySignalCarriesTheModulesPlotId)
{
    Rig rig({library()}, 2, 2);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.consumer.request(rig.page(10));
    ASSERT_TRUE(rig.chain.settle());
    // 850 lies in the notice range, so the error signal is exercised without stopping the module.
    rig.up.sendError(850, 2);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.up.resets, 1);
    for (const Answer::Kind kind : {Answer::ResetFinished, Answer::Initial, Answer::Data, Answer::Error}) {
        ASSERT_NE(rig.consumer.last(kind), nullptr) << kind;
        EXPECT_EQ(rig.consumer.last(kind)->plotID, 2u) << kind;
    }
    // This covers the initial request, the page and whatever the module asked for by itself.
    for (const s_viewerparams& p : rig.up.requests)
        EXPECT_EQ(p.montageName, "NONE");
}

// The upstream withholds its answer to the second reset, which keeps the module in the reset state
// while traffic is sent from both sides.
TEST_P(ModuleContract, WhileResetActiveOnlyFileEndTimesPass)
{
    Rig rig({library()}, 0, 0);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.up.holdResets = true;
    rig.consumer.reset();
    ASSERT_TRUE(rig.chain.settle());
    // One reset came from open and one from the call above, so the held reset did reach the
    // upstream.
    ASSERT_EQ(rig.up.resets, 2);
    // Both counts are taken once the reset is pending; the checks below measure only what passes
    // after that.
    const int requests = rig.up.requests.size();
    const int answers = rig.consumer.answers.size();
    rig.consumer.request(rig.page(10));
    rig.consumer.request(initialRequest());
    rig.up.sendError(100, 0);
    emit rig.up.sig_sendData(rig.up.block(0, 2560), s_channelSetup(), {}, 0);
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.requests.size(), requests);
    EXPECT_EQ(rig.consumer.answers.size(), answers);
    // The file end time carries no plot id and is the one message that must still reach the
    // consumer.
    rig.up.sendEndTime(rig.up.start + pt::hours(2));
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.answers.size(), answers + 1);
    EXPECT_EQ(rig.consumer.answers.last().kind, Answer::EndTime);
    EXPECT_EQ(rig.consumer.answers.last().end, rig.up.start + pt::hours(2));
    // The reset comes back: requests pass again.
    emit rig.up.sig_resetFinished(0);
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.consumer.answers.last().kind, Answer::ResetFinished);
    rig.consumer.request(initialRequest());
    ASSERT_TRUE(rig.chain.settle());
    // Exactly one more: the initial request sent during the reset was dropped, not kept for later.
    EXPECT_EQ(rig.up.requests.size(), requests + 1);
}

// Takes the two values on either side of the threshold: 800 is passed on and work continues, 799
// is passed on and the module stops.
TEST_P(ModuleContract, ErrorsBelow800StopTheModuleUntilAnInitialRequest)
{
    Rig rig({library()}, 0, 0);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.up.sendError(800, 0);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.last(Answer::Error)->error, 800);
    rig.consumer.request(rig.page(100));
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.count(Answer::Data), 1) << "a notice does not stop";

    rig.up.sendError(799, 0);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.last(Answer::Error)->error, 799);
    // Read only now, because serving the page at 100 s may have caused more than one upstream
    // request.
    const int requests = rig.up.requests.size();
    rig.consumer.request(rig.page(300));
    // Data sent without being asked for must be held back too, so the stop works in both
    // directions.
    emit rig.up.sig_sendData(rig.up.block(0, 2560), s_channelSetup(), {}, 0);
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.requests.size(), requests);
    EXPECT_EQ(rig.consumer.count(Answer::Data), 1);

    rig.consumer.request(initialRequest());
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.up.requests.size(), requests + 1);
    // The request that restarts the module must arrive upstream still marked as initial.
    EXPECT_FALSE(rig.up.requests.last().isInitialized);
    EXPECT_EQ(rig.consumer.count(Answer::Initial), 2);
    rig.consumer.request(rig.page(300));
    ASSERT_TRUE(rig.chain.settle());
    // The two data answers are the page at 100 s and this one at 300 s; the same page asked for
    // during the stop left nothing behind.
    EXPECT_EQ(rig.consumer.count(Answer::Data), 2);
}

TEST_P(ModuleContract, TheResetTravelsUpAndComesBackDown)
{
    Rig rig({library()}, 0, 0);
    ASSERT_TRUE(rig.wired);
    // The second round shows that a finished reset leaves the module ready to take another, with
    // one answer for each.
    for (int i = 1; i <= 2; ++i) {
        rig.consumer.reset();
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.resets, i);
        EXPECT_EQ(rig.consumer.count(Answer::ResetFinished), i);
    }
    // After the reset the first answer is the initial data.
    rig.consumer.request(initialRequest());
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.consumer.count(Answer::Initial), 1);
}

// Each value serves both as the name to load and as part of the file name, as in libDecimator.so.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleContract, ::testing::Values("Scrollcache", "Livefilter", "Decimator"));

// With an empty module list the chain joins consumer and upstream directly, which checks the
// test's own two ends apart from any module.
TEST(ModuleChain, WithoutModulesTheConsumerSeesTheSameProtocol)
{
    Rig rig({}, 0, 0);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.consumer.request(rig.page(10));
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.resets, 1);
    EXPECT_EQ(rig.consumer.count(Answer::ResetFinished), 1);
    EXPECT_EQ(rig.consumer.count(Answer::Initial), 1);
    ASSERT_EQ(rig.consumer.count(Answer::Data), 1);
    // The page starts 10 s in, at sample 10 x 256 = 2560, so its first value must be the signal
    // there.
    EXPECT_EQ(rig.consumer.last(Answer::Data)->data(0, 0), rig.up.signal(0, 2560));
}

// Text signatures are matched at run time, and a mismatch shows only as a failed connect. The
// provider declares quint64 where the module has qulonglong, and these must be accepted as one
// type.
TEST(ModuleChain, StringBasedConnectionsWithTheProviderMatch)
{
    EEGViewerProvider& provider = providerInItsThread();
    ModuleLibrary lib;
    QString error;
    ASSERT_TRUE(lib.load(QStringLiteral("Scrollcache"), error));
    DataObjectsBase* m = lib.create(QStringLiteral("Buffer"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(QObject::connect(&provider, SIGNAL(sig_sendError(int, quint64, QString)), m, SLOT(slot_sendError(int, qulonglong, QString)), Qt::QueuedConnection));
    EXPECT_TRUE(QObject::connect(&provider, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), m, SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, qulonglong)), Qt::QueuedConnection));
    EXPECT_TRUE(QObject::connect(&provider, SIGNAL(sig_sendUpdateFileEndTime(boost::posix_time::ptime)), m, SLOT(slot_sendUpdateFileEndTime(boost::posix_time::ptime)), Qt::QueuedConnection));
    EXPECT_TRUE(QObject::connect(m, SIGNAL(sig_getData(s_viewerparams, qulonglong)), &provider, SLOT(slot_getData(s_viewerparams, quint64)), Qt::QueuedConnection));
    EXPECT_TRUE(QObject::connect(m, SIGNAL(sig_reset(qulonglong)), &provider, SLOT(slot_reset(quint64)), Qt::QueuedConnection));
    // The provider outlives the module, so the connections are cut in both directions before the
    // module is destroyed.
    QObject::disconnect(&provider, nullptr, m, nullptr);
    QObject::disconnect(m, nullptr, &provider, nullptr);
    lib.destroy(m);
}

// The system's three modules behind the real provider on generated recordings.
class WholeChainOnRecordings : public ::testing::TestWithParam<int>
{
};

TEST_P(WholeChainOnRecordings, PagesComeFilteredDownSampledAndFromTheStore)
{
    // The parameter 207 only selects the case; the exact rate is 265 / 1.28 = 207.03125 Hz.
    const bool implant = GetParam() == 207;
    const double rate = implant ? 265.0 / 1.28 : 256.0;
    vx::test::TempDataFolder folder;
    const QString file = folder.filePath(QStringLiteral("r.edf"));
    QString error;
    // 94 records of 1.28 s give 120.32 s and 120 records of 1 s give 120 s. The furthest page
    // asked for below ends at 84 + 13.5 = 97.5 s, inside both.
    ASSERT_TRUE(writeSignalEdf(file, 2, implant ? 265 : 256, implant ? "1.28" : "1", implant ? 12800000 : 10000000,
                               implant ? 94 : 120,
                               [rate](int c, int64_t k) {
                                   const double t = static_cast<double>(k) / rate;
                                   return 100 * std::sin(2 * kPi * 10 * t) + 50 * std::sin(2 * kPi * 50 * t) + 20 * c;
                               },
                               error))
        << error.toStdString();
    RecordingConsumer consumer(0);
    ModuleChain chain({QStringLiteral("Livefilter"), QStringLiteral("Decimator"), QStringLiteral("Scrollcache")}, 0);
    ASSERT_TRUE(chain.ok()) << chain.error().toStdString();
    ASSERT_TRUE(chain.wire(&providerInItsThread(), &consumer));
    // The real provider works in its own thread, so settle is given that thread as well.
    const QList<QThread*> provider{providerThread()};
    consumer.reset();
    ASSERT_TRUE(chain.settle(provider));
    ASSERT_EQ(consumer.count(Answer::ResetFinished), 1);
    consumer.request(initialRequest({file}));
    ASSERT_TRUE(chain.settle(provider));
    const Answer* initial = consumer.last(Answer::Initial);
    ASSERT_NE(initial, nullptr);
    // The initial answer holds five seconds cut to whole samples: 1280 rows at 256 Hz, 1035 at
    // 207.03 Hz.
    EXPECT_EQ(initial->data.size1(), static_cast<size_t>(5 * rate));
    const pt::ptime begin = initial->start;
    const int samples = static_cast<int>(10 * rate);

    // Asks for one page and returns the newest data answer, or an empty matrix if none has come
    // yet. A count of 0 means the usual 10 s. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    auto page = [&](int second, const QString& filter, const QString& factor, int count = 0) {
        consumer.request(dataRequest(begin + pt::seconds(second), count > 0 ? count : samples, filter, factor));
        EXPECT_TRUE(chain.settle(provider));
        const Answer* a = consumer.last(Answer::Data);
        return a ? a->data : ublas_matrix_fc();
    };
    const ublas_matrix_fc a = page(60, QStringLiteral("notch_50,lowpass_None,highpass_None"), QStringLiteral("2"));
    EXPECT_EQ(consumer.count(Answer::Error), 0);
    // Each run of four samples gives two rows, and an incomplete run is dropped: 2560 samples give
    // 1280 rows, and 2070 give 2 x 517 = 1034.
    ASSERT_EQ(a.size1(), static_cast<size_t>(2 * (samples / 4)));
    ASSERT_EQ(a.size2(), 2u);
    // Minimum and maximum of runs of four: without the 50-Hz notch the peaks would reach 150.
    float peak = 0;
    for (size_t i = 0; i < a.size1(); ++i)
        peak = std::max(peak, a(i, 0));
    // Channel 0 has no offset, so the 10-Hz sine alone should peak near 100. The lower bound
    // catches a filter that removes too much, the upper one a notch that did not work.
    EXPECT_GT(peak, 90.0f);
    EXPECT_LT(peak, 105.0f);
    // Back by one view and forward again: the second answer comes from the store and equals
    // the first.
    page(50, QStringLiteral("notch_50,lowpass_None,highpass_None"), QStringLiteral("2"));
    const ublas_matrix_fc again = page(60, QStringLiteral("notch_50,lowpass_None,highpass_None"), QStringLiteral("2"));
    ASSERT_EQ(again.size1(), a.size1());
    double worst = 0;
    for (size_t i = 0; i < a.size1(); ++i)
        for (size_t c = 0; c < 2; ++c)
            worst = std::max(worst, static_cast<double>(std::fabs(again(i, c) - a(i, c))));
    EXPECT_LT(worst, 1e-3);

    // The EEG page's pages (13.5 s, not down-sampled) turned by 12 s come from what the prefetch
    // read ahead, and equal a fresh read of the same page (after a jump away) but for the
    // rounding of the filter's convolution over other block lengths.
    const QString notch = QStringLiteral("notch_50,lowpass_None,highpass_None");
    // 3456 samples at 256 Hz or 2794 at 207.03 Hz. Turning by 12 s leaves 1.5 s of overlap between
    // neighbouring pages.
    const int pageSamples = static_cast<int>(13.5 * rate);
    page(60, notch, QStringLiteral("1"), pageSamples);
    std::vector<ublas_matrix_fc> turned;
    // Both turned pages are collected before the first jump, so that the fresh reads cannot
    // influence them.
    for (int second : {72, 84})
        turned.push_back(page(second, notch, QStringLiteral("1"), pageSamples));
    for (int i = 0; i < 2; ++i) {
        // The page from 5 to 18.5 s shares no sample with the pages at 72 and 84 s.
        page(5, notch, QStringLiteral("1"), pageSamples);
        const ublas_matrix_fc fresh = page(72 + 12 * i, notch, QStringLiteral("1"), pageSamples);
        ASSERT_EQ(fresh.size1(), static_cast<size_t>(pageSamples));
        // Equal sizes are asserted first because the loop indexes both matrices by the rows of the
        // fresh one.
        ASSERT_EQ(turned[static_cast<size_t>(i)].size1(), fresh.size1());
        for (size_t r = 0; r < fresh.size1(); ++r)
            for (size_t c = 0; c < 2; ++c)
                ASSERT_NEAR(turned[static_cast<size_t>(i)](r, c), fresh(r, c), 1e-9) << "page " << i << " row " << r;
    }
    // Checked again at the end to cover the unfiltered factor and all the jumps since the first
    // page.
    EXPECT_EQ(consumer.count(Answer::Error), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, WholeChainOnRecordings, ::testing::Values(256, 207));
