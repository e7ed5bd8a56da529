// The cross-thread types under their names, a queued record from another thread, the constants.

#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <databasetools/DatabasePreparation.h>
#include <databasetools/FirebirdUpdateTool.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Lives in the second thread during the queued test. Because this class and the receiver are
// declared with Q_OBJECT in a .cpp file, the moc output has to be included at the end of it.
class MarkerSender : public QObject
{
    Q_OBJECT
public:
    void send(const s_marker& marker) { emit sig_marker(marker); }
signals:
    void sig_marker(s_marker marker);
};

class MarkerReceiver : public QObject
{
    Q_OBJECT
public:
    s_marker received;
    // Stays null until the slot has run, so the test's wait loop uses it as the sign of arrival as
    // well as for the thread check.
    Qt::HANDLE thread = nullptr;
public slots:
    void slot_marker(s_marker marker)
    {
        received = marker;
        thread = QThread::currentThreadId();
    }
};

} // namespace

// Looks each name up as text, the way Qt resolves the argument types of a queued connection made
// with SIGNAL and SLOT. A name missing from the registration yields UnknownType.
TEST(CrossThreadTypesTest, EveryNameOfTheSignalTextsResolvesAfterRegistration)
{
    registerCrossThreadTypes();
    registerCrossThreadTypes(); // a second call changes nothing
    for (const char* name :
         {"const void*", "QList<int>", "std::vector<QString>", "std::vector<int>", "ublas_matrix_fc", "ublas_matrix_dc",
          "boost::posix_time::ptime", "boost::circular_buffer<ublas_matrix_fc>", "Rational::Rational<int>",
          "s_ElectrodeSetup", "std::vector<ElecType>", "DBConnectionArgs", "ublas::vector<float>", "s_viewerparams",
          "s_channelSetup", "s_marker", "s_markerType", "s_montage", "viewerMontageMap", "viewerFileAssoc",
          "viewerMarkerVector", "impedanceMeasurementsVector", "viewerapplyableMontages", "viewerprocessedRanges",
          "QMap<QString,QString>", "Eigen::MatrixXf", "spectrogramResultMatrix", "spectrogramResultTemplate",
          "s_EEGImageSeries", "FileMontagesMap", "viewerVideoInfoVector"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    // An alias names the same type as the type's own name.
    EXPECT_EQ(QMetaType::type("viewerFileAssoc"), qMetaTypeId<viewerFileAssoc>());
    EXPECT_EQ(QMetaType::type("ublas::vector<float>"), qMetaTypeId<boost::numeric::ublas::vector<float>>());
    EXPECT_EQ(QMetaType::type("std::vector<QString>"), qMetaTypeId<std::vector<QString>>());
    // Thirty types, each listed once under its own name, in the table's order.
    QStringList names = crossThreadTypeNames();
    EXPECT_EQ(names.first(), QStringLiteral("const void*"));
    EXPECT_EQ(names.last(), QStringLiteral("s_EEGImageSeries"));
    EXPECT_EQ(names.indexOf(QStringLiteral("s_marker")) + 1, names.indexOf(QStringLiteral("s_markerType")));
    // removeDuplicates changes the list and returns how many entries it took out, so 0 means that
    // no name occurs twice.
    EXPECT_EQ(names.removeDuplicates(), 0);
}

TEST(CrossThreadTypesTest, QueuedMarkerFromAWatcherThreadReachesTheGuiObject)
{
    registerCrossThreadTypes();
    QThread thread;
    thread.setObjectName(QStringLiteral("DBMarkersWatcher"));
    MarkerSender sender;
    sender.moveToThread(&thread);
    MarkerReceiver receiver;
    // A queued connection has to copy its arguments, so connect fails here if s_marker is not a
    // registered type. The assertion stops the test before the thread is started.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(sig_marker(s_marker)), &receiver, SLOT(slot_marker(s_marker)),
                                 Qt::QueuedConnection));
    thread.start();
    s_marker marker;
    marker.markerId = 42;
    marker.markerTypeName = QStringLiteral("Seizure");
    // The lambda holds its own copy of the marker and runs in the sender's thread once that event
    // loop is up, so the signal is really emitted from there.
    QMetaObject::invokeMethod(&sender, [&sender, marker] { sender.send(marker); }, Qt::QueuedConnection);
    // The receiver belongs to the test's thread, which has no running event loop, so events are
    // processed by hand. The 500 rounds sleep 2 ms each, about one second at least, and then the
    // loop gives up instead of hanging; the checks below fail in that case.
    for (int i = 0; i < 500 && receiver.thread == nullptr; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // The thread must have finished before the locals are destroyed, since destroying a running
    // QThread aborts the program.
    thread.quit();
    thread.wait();
    EXPECT_EQ(receiver.received.markerId, 42);
    EXPECT_EQ(receiver.received.markerTypeName, QStringLiteral("Seizure"));
    EXPECT_EQ(receiver.thread, QThread::currentThreadId());
}

TEST(CrossThreadTypesTest, ConstantsHoldTheirFixedValues)
{
    // Asserted first, because the element accesses below need a filled list. The labels run
    // downwards: index 0 holds 24 and index 24 holds 0.
    ASSERT_EQ(reportHourLabels.size(), 25);
    EXPECT_EQ(reportHourLabels.first(), QStringLiteral("24"));
    EXPECT_EQ(reportHourLabels.at(1), QStringLiteral("23"));
    EXPECT_EQ(reportHourLabels.last(), QStringLiteral("0"));
    EXPECT_EQ(implantChannelLabels, (QStringList{"KX_C", "KX_D", "KX_P"}));
    EXPECT_FALSE(implantChannelLabels.contains(QStringLiteral("kx_c")));
    const QStringList& versions = DatabasePreparation::supportedDatabaseVersions();
    EXPECT_EQ(versions, (QStringList{"2.0", "2.1", "2.2"}));
    // Near misses that must not match: the comparison neither trims blanks nor accepts a prefix,
    // so "2.10" is not taken for "2.1".
    for (const char* text : {"2.2 ", "2.10", " 2.0", "2"})
        EXPECT_FALSE(versions.contains(QString::fromLatin1(text), Qt::CaseSensitive)) << text;
    EXPECT_EQ(FirebirdUpdateTool::supportedODSVersions(), (QList<int>{11, 12}));
}

// Each thread counts itself in after acquiring and out before releasing, so a highest count of 1
// shows that the two never overlapped.
TEST(CrossThreadTypesTest, TwoSpectrogramAnalysesAtOnceRunOneAfterTheOther)
{
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    auto analysis = [&] {
        spectrogramAnalysisSemaphore.acquire();
        const int now = ++running;
        most = std::max(most.load(), now);
        // Keeps the section occupied long enough for the other thread to arrive while the
        // semaphore is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --running;
        spectrogramAnalysisSemaphore.release();
    };
    std::thread first(analysis);
    std::thread second(analysis);
    first.join();
    second.join();
    EXPECT_EQ(most.load(), 1);
    // Both permits were given back, so a later analysis can acquire again.
    EXPECT_EQ(spectrogramAnalysisSemaphore.available(), 1);
}

#include "CrossThreadTypesTest.moc"
