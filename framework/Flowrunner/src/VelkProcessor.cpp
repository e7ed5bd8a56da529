/*
 * Feeds blocks to the engine and gathers the results by output name. A send empties the stores
 * through resetOutputs, takes one step of the skip/calculate rhythm and hands the block to the
 * controller, which answers through the slot_result overloads. Two-dimensional cycles are only
 * queued there, and deliverRows joins them later; three-dimensional, marker and binary results are
 * stored at once. Controller failures are read from m_errorFlag after a call. Whatever fills a
 * store must set m_outputsTouched, or the next send would keep old results.
 */
#include "VelkProcessor.h"

#include "ProcessorText.h"

#include <flowbase/LocalClock.h>
#include <flowbase/MetaTypes.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDebug>

#include <algorithm>

namespace bpt = boost::posix_time;
using RationalI = Rational::Rational<int>;

const QByteArray VelkProcessor::stat_interfaceVersion("1.4");

namespace {

// The match is exact and case-sensitive: "eeg" or "EEG " ends as ELEC_OTHER, not as an error.
// configureInput trims the labels but passes the type text as it is.
ElecType elecTypeOf(const QString& text)
{
    if (text == QLatin1String("EEG"))
        return ELEC_EEG;
    if (text == QLatin1String("ECOG"))
        return ELEC_ECOG;
    if (text == QLatin1String("ECG") || text == QLatin1String("EKG"))
        return ELEC_ECG;
    if (text == QLatin1String("RSH"))
        return ELEC_RSH;
    if (text == QLatin1String("TP"))
        return ELEC_TP;
    if (text == QLatin1String("FO"))
        return ELEC_FO;
    if (text == QLatin1String("EOG"))
        return ELEC_EOG;
    return ELEC_OTHER;
}

// Keeps one cycle's matrices of a two-dimensional output until the send delivers them.
template <class P, class M>
void keepCycle(P& pending, const M& data, const ublas_matrix_fc& reliab)
{
    // A reliability counts only with both rows and columns; otherwise its sizes are noted as 0, so
    // that deliver moves its read position in pending.reliab by nothing for this cycle.
    const bool hasReliab = reliab.size1() > 0 && reliab.size2() > 0;
    pending.cycles.push_back({data.size1(), data.size2(), hasReliab ? reliab.size1() : 0, hasReliab ? reliab.size2() : 0});
    pending.values.insert(pending.values.end(), data.data().begin(), data.data().begin() + data.size1() * data.size2());
    if (hasReliab)
        pending.reliab.insert(pending.reliab.end(), reliab.data().begin(),
                              reliab.data().begin() + reliab.size1() * reliab.size2());
}

// Fills `rows` rows of `dst` from row `rowOffset` on with a column-major srcRows x srcCols
// block; what the block does not cover is zero.
template <class T>
void placeBlock(ublas::matrix<T, ublas::column_major>& dst, size_t rowOffset, size_t rows, const T* src, size_t srcRows,
                size_t srcCols)
{
    // n is cut to the rows dst has left: with 5 rows, offset 3 and 4 rows wanted, n is 2. An
    // offset at or past the end gives 0 instead of an unsigned wrap.
    const size_t n = std::min(rows, dst.size1() > rowOffset ? dst.size1() - rowOffset : 0);
    const size_t copied = std::min(n, srcRows);
    T* out = dst.data().begin();
    for (size_t j = 0; j < dst.size2(); ++j) {
        T* column = out + j * dst.size1() + rowOffset;
        // Columns the block lacks copy nothing and are zeroed over all n rows; a cycle without
        // reliability comes in with 0 columns and so turns to zeros entirely.
        const size_t k = j < srcCols ? copied : 0;
        std::copy(src + j * srcRows, src + j * srcRows + k, column);
        std::fill(column + k, column + n, T(0));
    }
}

// The pending cycles below the rows already stored, in one sizing of the matrices: a cycle
// that adds rows or columns sets the column count, and the reliability is kept when that
// cycle carried one (the rows of cycles without one read 0).
template <class M, class P>
void deliver(M& stored, ublas_matrix_fc& storedReliab, P& pending)
{
    const size_t a = stored.size1();
    // The first pass only measures, before anything is resized. With 0 x 4 stored and cycles of 2
    // x 4 and 3 x 4 waiting, it ends at 5 rows and 4 columns.
    size_t rows = a, cols = stored.size2();
    bool grew = false, withReliab = false;
    for (const auto& c : pending.cycles) {
        // The last cycle that meets this test decides both the column count and whether a
        // reliability is kept, so an earlier cycle's reliability is dropped when the last one has
        // none.
        if (c.rows > 0 || c.cols > cols) {
            cols = c.cols;
            withReliab = c.reliabRows > 0;
            grew = true;
        }
        rows += c.rows;
    }
    if (!grew) {
        // Cycles without rows: only reliabilities of the rows stored so far.
        for (const auto& c : pending.cycles)
            withReliab |= c.reliabRows > 0;
        // These cycles have no rows to copy; the reliability is only enlarged to the size of the
        // data, keeping its values.
        if (withReliab && (storedReliab.size1() < stored.size1() || storedReliab.size2() < stored.size2()))
            storedReliab.resize(stored.size1(), stored.size2(), true);
        pending.clear();
        return;
    }
    if (stored.size1() != rows || stored.size2() != cols)
        stored.resize(rows, cols, a > 0);
    if (withReliab) {
        if (storedReliab.size1() != rows || storedReliab.size2() != cols)
            storedReliab.resize(rows, cols, a > 0);
    } else if (storedReliab.size1() != 0 || storedReliab.size2() != 0) {
        storedReliab.resize(0, 0, false);
    }
    // The three positions advance by what keepCycle queued for each cycle: after one of 2 x 4, row
    // has grown by 2 and value by 8.
    size_t row = a, value = 0, reliab = 0;
    for (const auto& c : pending.cycles) {
        placeBlock(stored, row, c.rows, pending.values.data() + value, c.rows, c.cols);
        if (withReliab)
            placeBlock(storedReliab, row, c.rows, pending.reliab.data() + reliab, c.reliabRows, c.reliabCols);
        row += c.rows;
        value += c.rows * c.cols;
        reliab += c.reliabRows * c.reliabCols;
    }
    // Without this, the next deliver would append the same cycles again.
    pending.clear();
}

template <class M>
void copyBuffer(boost::circular_buffer<M>& dst, const boost::circular_buffer<M>& src)
{
    dst.clear();
    // A full circular buffer overwrites its oldest element on push_back, so the capacity must
    // match the source before the loop.
    dst.set_capacity(src.size());
    for (const M& m : src)
        dst.push_back(m);
}

// Keeps the one three-dimensional cycle of a send; a second one in the same send is dropped.
template <class M>
void storeCycle3D(boost::circular_buffer<M>& stored, boost::circular_buffer<ublas_matrix_fc>& storedReliab,
                  std::vector<int>& dims, const boost::circular_buffer<M>& data,
                  const boost::circular_buffer<ublas_matrix_fc>& reliab)
{
    // The store itself is the sign that a cycle has come, so resetOutputs must have emptied it
    // before a send. A cycle without matrices leaves it empty and does not block the next one.
    if (!stored.empty()) {
        qCritical() << "VelkProcessor::slot_result: Only one cycle can be received at once. Change "
                       "setup.secondsPerSegment to Rational(1,4)";
        return;
    }
    copyBuffer(stored, data);
    if (!reliab.empty())
        copyBuffer(storedReliab, reliab);
    else
        storedReliab.clear();
    // The order is matrices, rows, columns, with the first matrix standing for the size of all.
    dims = data.empty() ? std::vector<int>{0, 0, 0}
                        : std::vector<int>{static_cast<int>(data.size()), static_cast<int>(data[0].size1()),
                                           static_cast<int>(data[0].size2())};
}

// `n` zero-filled matrices of rows x cols.
template <class M>
void fillZero(boost::circular_buffer<M>& buffer, size_t n, size_t rows, size_t cols)
{
    buffer.clear();
    buffer.set_capacity(n);
    for (size_t i = 0; i < n; ++i)
        buffer.push_back(ublas::zero_matrix<typename M::value_type>(rows, cols));
}

} // namespace

// The -1 seconds per cycle stay until slot_algLoaded brings a value. Signals are connected last,
// after the types they carry have been registered.
VelkProcessor::VelkProcessor(bool redirectLog)
    : EngineController(nullptr), m_secondsPerCycle(-1, 1),
      m_startTime(bpt::time_from_string("1900-01-01 00:00:00.000")), m_redirectLog(redirectLog)
{
    flowbase::registerMetaTypes();
    qRegisterMetaType<const void*>("const void*");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<s_ElectrodeSetup>("s_ElectrodeSetup");
    connectSignals();
}

// All connections are attempted before the outcomes are checked. A failed one sets m_errorFlag, so
// that later operations return -1 rather than run without their results.
void VelkProcessor::connectSignals()
{
    // The matrix and block results come by takeResult; the others by their signals.
    takeResultsItself();
    using CbF = boost::circular_buffer<ublas_matrix_fc>;
    using CbD = boost::circular_buffer<ublas_matrix_dc>;
    using Markers = std::list<VelkMarker>;
    const bool ok[] = {
        bool(connect(this, QOverload<CbF, CbF, QString, bpt::ptime>::of(&EngineController::sig_result), this,
                     QOverload<CbF, CbF, QString, bpt::ptime>::of(&VelkProcessor::slot_result))),
        bool(connect(this, QOverload<CbD, CbF, QString, bpt::ptime>::of(&EngineController::sig_result), this,
                     QOverload<CbD, CbF, QString, bpt::ptime>::of(&VelkProcessor::slot_result))),
        bool(connect(this, QOverload<Markers, QString, bpt::ptime>::of(&EngineController::sig_result), this,
                     QOverload<Markers, QString, bpt::ptime>::of(&VelkProcessor::slot_result))),
        bool(connect(this, QOverload<TimeSeriesInfo<2>, QString>::of(&EngineController::sig_transmitTSI), this,
                     QOverload<TimeSeriesInfo<2>, QString>::of(&VelkProcessor::slot_transmitTSI))),
        bool(connect(this, QOverload<TimeSeriesInfo<3>, QString>::of(&EngineController::sig_transmitTSI), this,
                     QOverload<TimeSeriesInfo<3>, QString>::of(&VelkProcessor::slot_transmitTSI))),
        bool(connect(this, &EngineController::sig_transmitParam, this, &VelkProcessor::slot_transmitParam)),
        bool(connect(this, &EngineController::sig_algLoaded, this, &VelkProcessor::slot_algLoaded)),
        bool(connect(this, &EngineController::sig_terminated, this, &VelkProcessor::slot_terminated)),
    };
    for (bool connected : ok) {
        if (!connected) {
            qCritical() << "VelkProcessor: Failed to connect signals with Engine.";
            m_errorFlag = true;
        }
    }
}

VelkProcessor::~VelkProcessor()
{
    m_outputData.clear();
    m_outputReliab.clear();
    // The controller shuts down while the members its signals write to still exist. The log goes
    // back last, so that messages from the shutdown still take the redirected way.
    slot_exit(0);
    restoreLog();
}

int VelkProcessor::configureInput(const QString& inputName, const RationalI& samplesPerSecond,
                                  const std::vector<QString>& posChannelLabels,
                                  const std::vector<QString>& negChannelLabels,
                                  const std::vector<QString>& channelTypes, const RationalI& effDelay)
{
    // The loop below indexes all three lists with one counter, so unequal sizes are turned away
    // first. This refusal leaves m_errorFlag alone, and the caller may try again.
    if (posChannelLabels.size() != negChannelLabels.size() || posChannelLabels.size() != channelTypes.size()) {
        qCritical() << "VelkProcessor::configureInput: Sizes of posChannelLabels, negChannelLabels, and channelTypes "
                       "must be equal.";
        return -1;
    }
    s_ElectrodeSetup setup;
    setup.setupId = -1;
    for (size_t i = 0; i < posChannelLabels.size(); ++i) {
        s_ElectrodeChannel ch;
        ch.label = posChannelLabels[i].trimmed();
        ch.type = elecTypeOf(channelTypes[i]);
        ch.reference = negChannelLabels[i].trimmed();
        setup.channels.push_back(ch);
    }
    slot_setInputStream(inputName, samplesPerSecond, effDelay, setup);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::configureInput: Failure in slot_setInputStream.";
        return -1;
    }
    return 0;
}

int VelkProcessor::configureInputBF(const QString& inputName, const QString& subType, QByteArray parameterBlock)
{
    slot_setInputStream(inputName, subType, parameterBlock);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::configureInputBF: Failure in slot_setInputStream.";
        return -1;
    }
    return 0;
}

int VelkProcessor::setStartTime(const bpt::ptime& refTime)
{
    if (refTime.is_not_a_date_time()) {
        qCritical() << "VelkProcessor::setStartTime: Error - VelkProcessor::setStartTime: refTime is not a date time.";
        return -1;
    }
    // Set before the controller is asked, so getStartTime gives refTime even if one of the next
    // two steps fails.
    m_startTime = refTime;
    slot_setTimeAxis(refTime, 0);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::setStartTime: Failure in setTimeAxis.";
        return -1;
    }
    slot_setOnlineParameter(QStringLiteral("Engine"), QStringLiteral("ReferenceTime"), flowrunner::isoTimeText(refTime));
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::setStartTime: Failed to set parameter 'ReferenceTime'.";
        return -1;
    }
    return 0;
}

int VelkProcessor::init()
{
    slot_start();
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::init: Failure in slot_start.";
        return -1;
    }
    return 0;
}

int VelkProcessor::send(const QString& inputName, const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, bool skip)
{
    // Both checks stand before resetOutputs and getSkipFlag, so a block refused for its sizes
    // leaves the last outputs and the skip rhythm untouched. A reliability with 0 rows means none
    // and is not compared.
    if (reliab.size1() > 0) {
        if (data.size1() != reliab.size1()) {
            qCritical().noquote() << QStringLiteral("VelkProcessor::send(): data.size1() must be equal to reliab.size1() "
                                                    "(%1 : %2).")
                                             .arg(data.size1())
                                             .arg(reliab.size1());
            return -1;
        }
        if (data.size2() != reliab.size2()) {
            qCritical().noquote() << QStringLiteral("VelkProcessor::send(): data.size2() must be equal to reliab.size2() "
                                                    "(%1 : %2).")
                                             .arg(data.size2())
                                             .arg(reliab.size2());
            return -1;
        }
    }
    if (!resetOutputs()) {
        qCritical() << "VelkProcessor::send(): resetOutputs() returned with error.";
        return -1;
    }
    // getSkipFlag must run just once per send, since each call uses up one step of the rhythm.
    const bool skipFlag = getSkipFlag(skip);
    const bpt::ptime timeStamp = flowbase::localTimeNow();
    if (reliab.size1() > 0)
        sendBlock(inputName, data, reliab, skipFlag, timeStamp);
    else
        slot_send(inputName, data, skipFlag, timeStamp);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::send: Failure in slot_send.";
        return -1;
    }
    return 0;
}

int VelkProcessor::send(const QString& inputName, int rows, int cols, const float* data, const float* reliab, bool skip)
{
    if (!resetOutputs()) {
        qCritical() << "VelkProcessor::send(): resetOutputs() returned with error.";
        return -1;
    }
    const bool skipFlag = getSkipFlag(skip);
    const bpt::ptime timeStamp = flowbase::localTimeNow();
    // Negative sizes become 0 before the cast; -1 as size_t would be a huge count.
    sendArray(inputName, size_t(std::max(rows, 0)), size_t(std::max(cols, 0)), data, reliab, skipFlag, timeStamp);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::send: Failure in slot_send.";
        return -1;
    }
    return 0;
}

int VelkProcessor::send(const QString& inputName, QByteArray& dataBlocks, QList<int>& blockLengths, bool skip)
{
    if (!resetOutputs()) {
        qCritical() << "VelkProcessor::send(): resetOutputs() returned with error.";
        return -1;
    }
    const bool skipFlag = getSkipFlag(skip);
    const bpt::ptime timeStamp = flowbase::localTimeNow();
    slot_send(inputName, dataBlocks, blockLengths, skipFlag, timeStamp);
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::send: Failure in slot_send.";
        return -1;
    }
    return 0;
}

// The running phase finishes with its old count; the new numbers are read when m_phaseCounter next
// runs out.
void VelkProcessor::setSkipRate(int skipBlocks, int calcBlocks)
{
    m_skipBlocks = skipBlocks;
    m_calcBlocks = calcBlocks;
}

// Alternates m_calcBlocks calculated sends with m_skipBlocks skipped ones. With 1 and 2 the
// answers run false, true, true, false, true, true, because m_skipPhase starts as true and the
// first call flips it.
bool VelkProcessor::getSkipFlag(bool skip)
{
    if (m_phaseCounter < 1) {
        const bool oldPhase = m_skipPhase;
        m_skipPhase = !m_skipPhase;
        int n = m_skipPhase ? m_skipBlocks : m_calcBlocks;
        // A phase of length 0 is left out by going back to the old one, so the defaults calculate
        // every send. If both are 0, the phase stays, the counter drops to -1, and the next call
        // comes here again.
        if (n == 0) {
            m_skipPhase = oldPhase;
            n = m_skipPhase ? m_skipBlocks : m_calcBlocks;
        }
        m_phaseCounter = n;
    }
    // The step is used up even when the caller asks for a skip, so such a send does not shift the
    // rhythm.
    --m_phaseCounter;
    return skip || m_skipPhase;
}

bool VelkProcessor::resetOutputs()
{
    if (!m_outputsTouched)
        return true;
    for (auto it = m_outputTypes.constBegin(); it != m_outputTypes.constEnd(); ++it) {
        const QString& name = it.key();
        const QString& type = it.value();
        if (type == QLatin1String("Marker")) {
            m_outputMarkers[name].clear();
        } else if (type == QLatin1String("TSuBM_FC") || type == QLatin1String("TSuBM_DC")) {
            // The width is kept at 0 rows, so that an output without results still has its column
            // count.
            const int c = std::max(0, m_outputTSI[name].extent(1));
            if (type == QLatin1String("TSuBM_FC"))
                m_outputData[name].resize(0, c, false);
            else
                m_outputDataD[name].resize(0, c, false);
            m_outputReliab[name].resize(0, c, false);
            // Cleared in place, never removed: m_pendingRowsOf and m_pendingRowsDOf keep pointers
            // to these entries. Queued cycles that nobody asked for are dropped here.
            m_pendingRows[name].clear();
            m_pendingRowsD[name].clear();
        } else if (type == QLatin1String("TSVuBM_FC")) {
            m_outputData3D[name].clear();
            m_outputReliab3D[name].clear();
        } else if (type == QLatin1String("TSVuBM_DC")) {
            m_outputData3DD[name].clear();
            m_outputReliab3D[name].clear();
        } else if (type == QLatin1String("Bin")) {
            // Emptied field by field for the same reason: m_binStreamOf remembers where this entry
            // lies.
            BinStream& bin = m_binStreams[name];
            bin.count = 0;
            bin.blocks.clear();
            bin.lengths.clear();
            bin.lengthArray.clear();
        } else {
            qCritical().noquote() << "VelkProcessor::resetOutputs: unknown 'type' of a connector has been found. Type is: "
                    + type;
            // m_outputsTouched stays true, so the next send tries again; outputs earlier in the
            // map are already empty.
            return false;
        }
    }
    m_outputsTouched = false;
    return true;
}

// Stops the engine before resetting its inputs; the first failure ends the loop and leaves the
// later inputs as they were.
int VelkProcessor::reset()
{
    slot_stop();
    if (m_errorFlag) {
        qCritical() << "VelkProcessor::reset: Failure in slot_stop.";
        return -1;
    }
    for (const QString& name : qAsConst(m_inputNames)) {
        slot_resetInputStream(name);
        if (m_errorFlag) {
            qCritical().noquote() << "VelkProcessor::reset: Failed to reset input '" + name + "'.";
            return -1;
        }
    }
    return 0;
}

const int* VelkProcessor::blockLengthArray(const QString& outputName) const
{
    // constFind makes no entry for an unknown name, which gives null. For a known output without
    // blocks the pointer may be non-null, but there is nothing to read.
    const auto it = m_binStreams.constFind(outputName);
    return it == m_binStreams.constEnd() ? nullptr : it->lengthArray.data();
}

// ---- result slots ---------------------------------------------------------------------------

void VelkProcessor::slot_algLoaded(RationalI secPerCyc)
{
    m_secondsPerCycle = secPerCyc;
}

void VelkProcessor::slot_result(boost::circular_buffer<ublas_matrix_fc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                                QString outputName, bpt::ptime)
{
    m_outputsTouched = true;
    storeCycle3D(m_outputData3D[outputName], m_outputReliab3D[outputName], m_outputDims3D[outputName], data, reliab);
}

void VelkProcessor::slot_result(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                                const bpt::ptime&)
{
    m_outputsTouched = true;
    // Only queued here, so that several cycles in one send do not each resize the output's matrix.
    keepCycle(m_pendingRowsOf.of(m_pendingRows, outputName), data, reliab);
}

void VelkProcessor::slot_result(boost::circular_buffer<ublas_matrix_dc> data, boost::circular_buffer<ublas_matrix_fc> reliab,
                                QString outputName, bpt::ptime)
{
    m_outputsTouched = true;
    storeCycle3D(m_outputData3DD[outputName], m_outputReliab3D[outputName], m_outputDims3D[outputName], data, reliab);
}

void VelkProcessor::slot_result(const ublas_matrix_dc& data, const ublas_matrix_fc& reliab, const QString& outputName,
                                const bpt::ptime&)
{
    m_outputsTouched = true;
    keepCycle(m_pendingRowsDOf.of(m_pendingRowsD, outputName), data, reliab);
}

// May be called repeatedly: deliver empties the queue, so a second call finds no cycles and leaves
// the matrices where they are. find, unlike operator[], makes no entry for the precision this
// output does not use.
void VelkProcessor::deliverRows(const QString& outputName)
{
    const auto f = m_pendingRows.find(outputName);
    if (f != m_pendingRows.end() && !f->cycles.empty())
        deliver(m_outputData[outputName], m_outputReliab[outputName], *f);
    const auto d = m_pendingRowsD.find(outputName);
    if (d != m_pendingRowsD.end() && !d->cycles.empty())
        deliver(m_outputDataD[outputName], m_outputReliab[outputName], *d);
}

void VelkProcessor::slot_result(std::list<VelkMarker> markers, QString outputName, bpt::ptime)
{
    m_outputsTouched = true;
    auto& stored = m_outputMarkers[outputName];
    // splice moves the nodes out of the by-value list, so no marker is copied again and the order
    // of arrival is kept.
    stored.splice(stored.end(), markers);
}

void VelkProcessor::slot_result(const QByteArray& block, const QString& outputName, const bpt::ptime&)
{
    m_outputsTouched = true;
    BinStream& bin = m_binStreamOf.of(m_binStreams, outputName);
    // An empty block counts too and adds a length of 0, which keeps the count and both length
    // lists in step: blocks of 3, 0 and 5 bytes give a count of 3, 8 bytes and the lengths 3, 0,
    // 5.
    bin.count += 1;
    if (!block.isEmpty())
        bin.blocks.append(block);
    bin.lengths.append(block.size());
    bin.lengthArray.push_back(block.size());
}

// The return value is not looked at: even a 0 sets the flag.
void VelkProcessor::slot_terminated(int)
{
    m_errorFlag = true;
}

// The zero-filled matrices go into the store of the output's own kind, so that the getter of
// the other precision never finds a matrix of another size than the output's reliability.
void VelkProcessor::slot_transmitTSI(TimeSeriesInfo<2> info, QString outputName)
{
    m_outputsTouched = true;
    // An invalid info leaves the stored one and the matrices as they were, and does not set
    // m_errorFlag.
    if (info.checkTSInfo() != 0) {
        qCritical() << "VelkProcessor::slot_transmitTSI: Invalid time series info.";
        return;
    }
    m_outputTSI[outputName] = info;
    const size_t rows = static_cast<size_t>(std::max(0, info.extent(0)));
    const size_t cols = static_cast<size_t>(std::max(0, info.extent(1)));
    // Cycles queued before this info are dropped, or deliverRows would put them below the fresh
    // zero matrix.
    m_pendingRows[outputName].clear();
    m_pendingRowsD[outputName].clear();
    if (m_outputTypes.value(outputName) == QLatin1String("TSuBM_DC"))
        m_outputDataD[outputName] = ublas::zero_matrix<double>(rows, cols);
    else
        m_outputData[outputName] = ublas::zero_matrix<float>(rows, cols);
    m_outputReliab[outputName] = ublas::zero_matrix<float>(rows, cols);
}

void VelkProcessor::slot_transmitTSI(TimeSeriesInfo<3> info, QString outputName)
{
    m_outputsTouched = true;
    if (info.checkTSInfo() != 0) {
        qCritical() << "VelkProcessor::slot_transmitTSI: Invalid time series info.";
        return;
    }
    m_outputTSI3D[outputName] = info;
    const size_t n = static_cast<size_t>(std::max(0, info.extent(0)));
    const size_t rows = static_cast<size_t>(std::max(0, info.extent(1)));
    const size_t cols = static_cast<size_t>(std::max(0, info.extent(2)));
    if (m_outputTypes.value(outputName) == QLatin1String("TSVuBM_DC"))
        fillZero(m_outputData3DD[outputName], n, rows, cols);
    else
        fillZero(m_outputData3D[outputName], n, rows, cols);
    // With n above 0 these buffers are not empty, so storeCycle3D refuses a result until
    // resetOutputs has run; m_outputsTouched, set above, makes the next send do that.
    fillZero(m_outputReliab3D[outputName], n, rows, cols);
}

// m_outputsTouched is not set, because resetOutputs leaves these two maps alone: their entries
// last across sends until replaced.
void VelkProcessor::slot_transmitParam(QString subType, QByteArray parameterBlock, QString conName)
{
    m_outputSubType[conName] = subType.toUtf8();
    m_outputParamBlock[conName] = parameterBlock;
}
