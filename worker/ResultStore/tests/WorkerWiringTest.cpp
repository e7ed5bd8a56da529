// The store wired as the seizure worker wires it: string-based connections with the signatures
// of the worker's plug-in object and calculation thread, the results through queued connections.
#include <resultstore/VireonixResultDBManager.h>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

namespace {

// String-based connections find signals and slots by their signature text in the meta-object, so
// the parameter lists here must match those in the wiring table. A mismatch still compiles and
// shows up only when connect returns false. Because the class lives in a .cpp file, its
// meta-object code comes from the .moc include at the end.
class FakeWorker : public QObject
{
    Q_OBJECT
signals:
    void sig_initDatabaseAndPatient(QString, QString, DBConnectionArgs, boost::posix_time::ptime,
                                    boost::posix_time::ptime, int, int, double);
    void sig_updatePluginIsCalculatingState(bool, boost::posix_time::ptime, uint, uint);
    void sig_updateAbsoluteProcBegin(boost::posix_time::ptime);
    void sig_deleteResults();
    void sig_updateTimeSeriesBlockIndices(double);
    void sig_isFinishedArrived(double);
    void sig_requestFileListForPatient();
    void sig_setFilesToRange(QStringList, QStringList);
    void sig_checkGapFillingMode();
    void sig_adaptBeginTimeToFillGap();
public slots:
    // Most slots are empty because the test needs them only as connection targets; the two that
    // record something serve the checks at the end.
    void slot_sendResultInfo(QString) {}
    void slot_updateBeginTimeString(QString) {}
    void slot_databaseAndPatientInitialized() {}
    void slot_SendError(QString error) { errors << error; }
    void slot_goBackToBeginOfLastBlock(double, boost::posix_time::ptime, boost::posix_time::ptime) {}
    void slot_answerGapFillingMode(QString) {}
    void slot_doImmediateExitAfterGapFilling() {}
    // Keeps the result code alone; the file list and the text are not checked.
    void slot_sendFileListInformation(QStringList, int resultValue, QString) { lastResult = resultValue; }

public:
    QStringList errors;
    // Starts at 1 so that the -1 expected later can only come from the slot.
    int lastResult = 1;
};

// Emits the results that travel through queued connections. Qt has to copy such arguments into an
// event, so their types must be known to its meta-type system; otherwise the queued connect itself
// fails.
class FakeCore : public QObject
{
    Q_OBJECT
signals:
    void sig_storeParameterBlock(QString);
    void sig_sendACNSMarkerToInsert(vigilarMarkerMap);
    void sig_sendBGEEGMarkerToInsert(vigilarBGEEGMap);
    void sig_sendAEEGMarkerToInsert(vigilarAEEGMap);
    void sig_sendSeizureMarkerToInsert(vigilarSeizureMap);
    void sig_transmitAEEGConfig(s_OutputConfig);
};

} // namespace

// Connects the whole table first, then sends a few signals to show when they arrive: queued ones
// after the event loop has run, the others before emit returns. The store's answers to the worker
// are checked on the way back.
TEST(WorkerWiring, EverySignalOfTheWorkerReachesItsSlot)
{
    // Locals are destroyed in reverse order, so the store goes last, when neither the worker nor
    // the core can still call it or be called by it.
    VireonixResultDBManager store;
    FakeWorker worker;
    FakeCore core;
    const struct
    {
        const QObject* from;
        // SIGNAL and SLOT yield strings with a leading code digit, so a failed pair prints like
        // "2sig_deleteResults() -> 1slot_deleteResults()".
        const char* signal;
        const QObject* to;
        const char* slot;
        // AutoConnection is resolved at each emit. All three objects live in the test's thread, so
        // here it means a direct call.
        Qt::ConnectionType type;
    } wiring[] = {
        {&core, SIGNAL(sig_storeParameterBlock(QString)), &store, SLOT(slot_storeParameterBlock(QString)),
         Qt::QueuedConnection},
        {&core, SIGNAL(sig_sendACNSMarkerToInsert(vigilarMarkerMap)), &store,
         SLOT(slot_sendACNSMarkerToInsert(vigilarMarkerMap)), Qt::QueuedConnection},
        {&core, SIGNAL(sig_sendBGEEGMarkerToInsert(vigilarBGEEGMap)), &store,
         SLOT(slot_sendBGEEGMarkerToInsert(vigilarBGEEGMap)), Qt::QueuedConnection},
        {&core, SIGNAL(sig_sendAEEGMarkerToInsert(vigilarAEEGMap)), &store,
         SLOT(slot_sendAEEGMarkerToInsert(vigilarAEEGMap)), Qt::QueuedConnection},
        {&core, SIGNAL(sig_sendSeizureMarkerToInsert(vigilarSeizureMap)), &store,
         SLOT(slot_sendSeizureMarkerToInsert(vigilarSeizureMap)), Qt::QueuedConnection},
        {&core, SIGNAL(sig_transmitAEEGConfig(s_OutputConfig)), &store, SLOT(slot_retrieveAEEGConfig(s_OutputConfig)),
         Qt::QueuedConnection},
        {&worker,
         SIGNAL(sig_initDatabaseAndPatient(QString, QString, DBConnectionArgs, boost::posix_time::ptime,
                                           boost::posix_time::ptime, int, int, double)),
         &store,
         SLOT(slot_initDatabaseAndPatient(QString, QString, DBConnectionArgs, boost::posix_time::ptime,
                                          boost::posix_time::ptime, int, int, double)),
         Qt::AutoConnection},
        {&worker, SIGNAL(sig_updatePluginIsCalculatingState(bool, boost::posix_time::ptime, uint, uint)), &store,
         SLOT(slot_updatePluginIsCalculatingState(bool, boost::posix_time::ptime, uint, uint)), Qt::AutoConnection},
        {&worker, SIGNAL(sig_updateAbsoluteProcBegin(boost::posix_time::ptime)), &store,
         SLOT(slot_updateAbsoluteProcBegin(boost::posix_time::ptime)), Qt::AutoConnection},
        {&worker, SIGNAL(sig_deleteResults()), &store, SLOT(slot_deleteResults()), Qt::AutoConnection},
        {&worker, SIGNAL(sig_updateTimeSeriesBlockIndices(double)), &store,
         SLOT(slot_updateTimeSeriesBlockIndices(double)), Qt::AutoConnection},
        {&worker, SIGNAL(sig_isFinishedArrived(double)), &store, SLOT(slot_isFinishedArrived(double)),
         Qt::AutoConnection},
        {&worker, SIGNAL(sig_requestFileListForPatient()), &store, SLOT(slot_requestFileListForPatient()),
         Qt::AutoConnection},
        {&worker, SIGNAL(sig_setFilesToRange(QStringList, QStringList)), &store,
         SLOT(slot_setFilesToRange(QStringList, QStringList)), Qt::AutoConnection},
        {&worker, SIGNAL(sig_checkGapFillingMode()), &store, SLOT(slot_checkGapFillingMode()), Qt::AutoConnection},
        {&worker, SIGNAL(sig_adaptBeginTimeToFillGap()), &store, SLOT(slot_adaptBeginTimeToFillGap()),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_sendResultInfo(QString)), &worker, SLOT(slot_sendResultInfo(QString)), Qt::AutoConnection},
        {&store, SIGNAL(sig_sendResultInfo(QString)), &worker, SLOT(slot_updateBeginTimeString(QString)),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_databaseAndPatientInitialized()), &worker, SLOT(slot_databaseAndPatientInitialized()),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_sendError(QString)), &worker, SLOT(slot_SendError(QString)), Qt::AutoConnection},
        {&store, SIGNAL(sig_goBackToBeginOfLastBlock(double, boost::posix_time::ptime, boost::posix_time::ptime)),
         &worker, SLOT(slot_goBackToBeginOfLastBlock(double, boost::posix_time::ptime, boost::posix_time::ptime)),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_answerGapFillingMode(QString)), &worker, SLOT(slot_answerGapFillingMode(QString)),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_doImmediateExitAfterGapFilling()), &worker, SLOT(slot_doImmediateExitAfterGapFilling()),
         Qt::AutoConnection},
        {&store, SIGNAL(sig_sendFileListInformation(QStringList, int, QString)), &worker,
         SLOT(slot_sendFileListInformation(QStringList, int, QString)), Qt::AutoConnection},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run lists every pair that does not
    // connect.
    for (const auto& w : wiring)
        EXPECT_TRUE(QObject::connect(w.from, w.signal, w.to, w.slot, w.type)) << w.signal << " -> " << w.slot;

    // Queued results arrive as copies; the worker's requests are direct calls.
    s_SeizureMarker seizure;
    seizure.id = 4;
    // The temporary map is gone after this statement; the queued call works on the copy made
    // during emit.
    emit core.sig_sendSeizureMarkerToInsert(vigilarSeizureMap{{4, seizure}});
    s_OutputConfig config;
    config.samplesPerSecond = Rational::Rational<int>(2, 1);
    emit core.sig_transmitAEEGConfig(config);
    EXPECT_TRUE(store.pendingSeizureMarkers.empty()) << "queued: not yet delivered";
    // Delivers both posted calls in the order they were emitted, the seizure marker before the
    // configuration. Without it neither check below could pass, as nothing else runs the event
    // loop here.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.pendingSeizureMarkers.size(), 1u);
    EXPECT_EQ(store.outConfAEEG.samplesPerSecond, Rational::Rational<int>(2, 1));

    // The call goes through the store and back into the worker's slot before emit returns, so
    // lastResult changes from 1 to -1 with no event processing.
    emit worker.sig_requestFileListForPatient();
    EXPECT_EQ(worker.lastResult, -1) << "no patient yet: answered at once";
    // The connection arguments are default-constructed and both times are not-a-date-time, so this
    // start is expected to fail and to report it through sig_sendError.
    emit worker.sig_initDatabaseAndPatient("Vireonix", "12", DBConnectionArgs(), boost::posix_time::ptime(),
                                           boost::posix_time::ptime(), 1, 2, 0.5);
    // ASSERT stops the test here if the list is empty, because the next line reads its first
    // element. Exactly one error is required, so a failure reported twice would also show.
    ASSERT_EQ(worker.errors.size(), 1);
    // Only the prefix is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(worker.errors[0].startsWith("undefinedError: "));
}

#include "WorkerWiringTest.moc"
