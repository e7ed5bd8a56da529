/*
 * Moves blocks of time series data between connectors: the newest cycle of the own buffer is sent
 * out, and received blocks are written into the newest cycle. N selects the layout, one matrix for
 * 2 and a sequence of matrices for 3. Series info is set before initialize, and connections are
 * made before anything is transmitted. Outgoing data run from transmit, directly or through
 * transmitCopies, into send, which serves directly fed connectors, the engine controller and
 * remaining signal receivers. Incoming data run from receive into receiveBlock, which tries the
 * cheapest way of writing first.
 */
#pragma once

// Definitions of TimeSeriesConnector; each connector's source file includes this, names its
// signatures (connectorSignatures) and instantiates the template for its class.

#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSVuBMfc.h>
#include <flowbase/ConnectorTSuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/EngineController.h>
#include <flowbase/TimeSeriesConnector.h>

#include "ConnectorLogic.h"

#include <cstring>
#include <type_traits>
#include "CycleStamp.h"

namespace flowbase {

// The texts by which one connector class is connected, and its container's class name.
struct ConnectorSignatures
{
    const char* dataSignal; // sig_transmit of the data block
    const char* dataSlot;   // slot_receive of the same block type
    const char* result;     // the engine controller's sig_result of that type
    const char* container;  // e.g. "TimeSeriesUBM<float,ublas::column_major>"
};

// Declared without a general body, so a connector class lacking its own specialisation fails to
// link instead of connecting with wrong texts.
template <typename Derived>
ConnectorSignatures connectorSignatures();


template <typename Derived, typename Container>
TimeSeriesConnector<Derived, Container>::TimeSeriesConnector(QString name, bool unused, bool reliabilityOn)
    : ConnectorBase(std::move(name), unused, reliabilityOn)
{
    using DataSignal = void (Derived::*)(const DataBlock&, const ReliabBlock&, const QString&, const boost::posix_time::ptime&);
    // sig_transmit is overloaded for data blocks and for series info; the cast picks the data
    // overload.
    setDataSignal(QMetaMethod::fromSignal(static_cast<DataSignal>(&Derived::sig_transmit)));
}

template <typename Derived, typename Container>
TimeSeriesConnector<Derived, Container>::~TimeSeriesConnector() = default;

// Taken from the meta object of Derived, so the messages below name the concrete connector class
// and not this template.
template <typename Derived, typename Container>
QString TimeSeriesConnector<Derived, Container>::className() const
{
    return QString::fromLatin1(Derived::staticMetaObject.className());
}

// Lets a cast by class name also find the container base. The static_cast adjusts the address to
// that base before it becomes void*, so the caller must turn the result back into a Container
// pointer and nothing else. Other names, and null, go to ConnectorBase.
template <typename Derived, typename Container>
void* TimeSeriesConnector<Derived, Container>::qt_metacast(const char* clname)
{
    if (clname && std::strcmp(clname, connectorSignatures<Derived>().container) == 0)
        return static_cast<Container*>(this);
    return ConnectorBase::qt_metacast(clname);
}

// Returns 0 on success and -1 after logging. A target of one of the two known classes for this N
// gets its data by function call through feedConnector; another class is connected by signature
// texts for both data and series info.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::connect(ConnectorBase* target)
{
    const ConnectorSignatures s = connectorSignatures<Derived>();
    bool ok;
    // The connector classes fed directly; any other target by the signatures.
    if constexpr (N == 2) {
        if (auto* fc = qobject_cast<ConnectorTSuBMfc*>(target))
            ok = feedConnector(fc);
        else if (auto* dc = qobject_cast<ConnectorTSuBMdc*>(target))
            ok = feedConnector(dc);
        else
            ok = connectPair(s.dataSignal, target, s.dataSlot, SIGNAL(sig_transmit(TimeSeriesInfo<2>, QString)), target,
                             SLOT(slot_receive(TimeSeriesInfo<2>)));
    } else {
        if (auto* fc = qobject_cast<ConnectorTSVuBMfc*>(target))
            ok = feedConnector(fc);
        else if (auto* dc = qobject_cast<ConnectorTSVuBMdc*>(target))
            ok = feedConnector(dc);
        else
            ok = connectPair(s.dataSignal, target, s.dataSlot, SIGNAL(sig_transmit(TimeSeriesInfo<3>, QString)), target,
                             SLOT(slot_receive(TimeSeriesInfo<3>)));
    }
    if (!ok) {
        qCritical().noquote() << className() + QStringLiteral("::connect failed.");
        return -1;
    }
    // Marks the receiving side, and only after the connection stands. A connector that is not
    // connected skips the source check in initialize.
    target->setConnected(true);
    return 0;
}

// Splits the two kinds of traffic: series info uses an ordinary Qt connection, data blocks go
// through deliverBlock. The direct feed is registered last, so a failed info connection does not
// leave a target that gets data without info. The member pointer types select the info overloads
// of sig_transmit and slot_receive.
template <typename Derived, typename Container>
template <typename Target>
bool TimeSeriesConnector<Derived, Container>::feedConnector(Target* target)
{
    using InfoSignal = void (Derived::*)(const TimeSeriesInfo<N>&, const QString&);
    using InfoSlot = void (Target::*)(const TimeSeriesInfo<N>&);
    if (!QObject::connect(static_cast<Derived*>(this), static_cast<InfoSignal>(&Derived::sig_transmit), target,
                          static_cast<InfoSlot>(&Target::slot_receive)))
        return false;
    feedDirectly(target, &deliverBlock<Target>);
    return true;
}

// Restores the types lost in the void pointers. It is valid only for a target that really is a
// Target and for blocks of this connector's own types; feedConnector guarantees the first by
// passing the matching instance together with the target. The slot overload follows from
// DataBlock, float or double.
template <typename Derived, typename Container>
template <typename Target>
void TimeSeriesConnector<Derived, Container>::deliverBlock(ConnectorBase* target, const void* data, const void* reliab)
{
    static_cast<Target*>(target)->slot_receive(*static_cast<const DataBlock*>(data),
                                               *static_cast<const ReliabBlock*>(reliab));
}

// Serves the receivers in a fixed order: directly fed connectors, engine controller, then signal
// receivers. The controller is called here because connectEngine made no data connection to it;
// adding one would deliver each block twice. The signal is emitted just when someone listens,
// which spares the cost of an emission without receivers.
template <typename Derived, typename Container>
Q_ALWAYS_INLINE void TimeSeriesConnector<Derived, Container>::send(const DataBlock& block, const ReliabBlock& reliab,
                                                                   const boost::posix_time::ptime& timeStamp)
{
    deliverToFed(&block, &reliab);
    if (resultController) {
        if constexpr (N == 2)
            resultController->result(block, reliab, name, timeStamp);
        else
            emit resultController->sig_result(block, reliab, name, timeStamp);
    }
    if (hasDataReceivers())
        emit static_cast<Derived*>(this)->sig_transmit(block, reliab, name, timeStamp);
}

template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::connectEngine(QObject* controller)
{
    const ConnectorSignatures s = connectorSignatures<Derived>();
    // The engine controller's result signal is emitted by send itself (one delivery instead of a
    // forward through this connector's signal); the description by a forwarding connection.
    if (auto* engine = qobject_cast<EngineController*>(controller)) {
        using InfoSignal = void (Derived::*)(const TimeSeriesInfo<N>&, const QString&);
        using Info = void (EngineController::*)(TimeSeriesInfo<N>, QString);
        if (QObject::connect(static_cast<Derived*>(this), static_cast<InfoSignal>(&Derived::sig_transmit), engine,
                             static_cast<Info>(&EngineController::sig_transmitTSI))) {
            // Set after the info connection has succeeded, so that after a failed first attempt
            // send does not deliver results to a controller that gets no series info.
            resultController = engine;
            return 0;
        }
        if (N == 2)
            qCritical() << "QObject::connectEngine failed.";
        else
            qCritical().noquote() << className() + QStringLiteral("::connectEngine failed.");
        return -1;
    }
    // A controller of another class is reached by text signatures, signal to signal, and send then
    // serves it through sig_transmit. A plain if is enough, because both branches compile for
    // either N.
    if (N == 2) {
        if (!connectPair(s.dataSignal, controller, s.result, SIGNAL(sig_transmit(TimeSeriesInfo<2>, QString)), controller,
                         SIGNAL(sig_transmitTSI(TimeSeriesInfo<2>, QString)))) {
            qCritical() << "QObject::connectEngine failed.";
            return -1;
        }
    } else if (!connectPair(s.dataSignal, controller, s.result, SIGNAL(sig_transmit(TimeSeriesInfo<3>, QString)), controller,
                            SIGNAL(sig_transmitTSI(TimeSeriesInfo<3>, QString)))) {
        qCritical().noquote() << className() + QStringLiteral("::connectEngine failed.");
        return -1;
    }
    return 0;
}

// Allowed only before initialize; afterwards the call is refused with -1 and the existing info
// stays. Info that the container rejects also gives -1, logged as a debug message for N == 2 and
// as critical for N == 3.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::setTSInfo(const TimeSeriesInfo<N>& tsi)
{
    if (this->initialized) {
        qCritical().noquote() << className() + QStringLiteral("::setTSInfo: Connector %1 is already initialized.").arg(name);
        return -1;
    }
    if (Container::setTSInfo(tsi) != 0) {
        if (N == 2)
            qDebug().noquote() << className() + QStringLiteral("::setTSInfo: ") + className()
                    + QStringLiteral("::setTSInfo: invalid time series info.");
        else
            qCritical().noquote() << className() + QStringLiteral("::setTSInfo: invalid time series info.");
        return -1;
    }
    return 0;
}

template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::autoInit()
{
    detail::autoInitInfo(this->tsInfo, srcInfo);
    // tsInfo is handled in place here, past setTSInfo, so the change has to be announced:
    // newestRange keeps its cached indices until the info version moves.
    if constexpr (N == 2)
        this->infoChanged();
    return 0;
}

// Yields the first and last row and column of the newest cycle, both ends inclusive. The indices
// are computed again only when the info version has changed, which keeps the call cheap in each
// cycle. Rows 0 to 3 and columns 9 to 9 give rangeRows 4 and rangeCols 1. For N == 3 the arguments
// are left untouched.
template <typename Derived, typename Container>
Q_ALWAYS_INLINE void TimeSeriesConnector<Derived, Container>::newestRange(int& fr, int& lr, int& fc, int& lc)
{
    if constexpr (N == 2) {
        if (Q_UNLIKELY(rangeVersion != this->getInfoVersion())) {
            detail::matrixIndices2(this->tsInfo, range[0], range[1], range[2], range[3]);
            // A reversed range counts as empty. Without this test a negative length would wrap to
            // a huge unsigned size; with 0 receiveNewest turns the block down.
            const bool ordered = range[1] >= range[0] && range[3] >= range[2];
            rangeRows = ordered ? static_cast<std::size_t>(range[1] - range[0] + 1) : 0;
            rangeCols = ordered ? static_cast<std::size_t>(range[3] - range[2] + 1) : 0;
            rangeVersion = this->getInfoVersion();
        }
        fr = range[0];
        lr = range[1];
        fc = range[2];
        lc = range[3];
    }
}

template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::initialize()
{
    // The source is compared before the container is initialized, so an incompatible one fails
    // early. An unconnected connector has no source to compare and goes straight on.
    if (connected && sourceCompatibility(srcInfo) != 0) {
        qCritical().noquote() << className() + QStringLiteral("::initialize: Source is incompatible.");
        return -1;
    }
    if (Container::initialize(ConnectorBase::reliabilityOn) != 0) {
        qCritical().noquote() << className()
                + (N == 2 ? QStringLiteral("::initialize: TimeSeriesUBM::initialize() failed.")
                          : QStringLiteral("::initialize() failed."));
        return -1;
    }
    return 0;
}

template <typename Derived, typename Container>
bool TimeSeriesConnector<Derived, Container>::isInitialized() const
{
    return this->initialized;
}

// For N == 2 emptyingShift gets the first try; when it returns true the cycle is done and the
// ordinary shift must not run as well.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::cyclicOperation()
{
    if constexpr (N == 2)
        if (this->emptyingShift())
            return 0;
    return Container::cyclicShift();
}

template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::reset()
{
    return Container::reset();
}

// Returns 0 for a compatible source, which is how initialize reads it. The class name is passed
// along with both infos.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::sourceCompatibility(const TimeSeriesInfo<N>& src) const
{
    return detail::sourceCompatibility<N>(Derived::staticMetaObject.className(), this->tsInfo, src);
}

// Sends the series info, not data, over the info connections made by connect and connectEngine, so
// it reaches just those receivers that are connected by then.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::transmitParam()
{
    emit static_cast<Derived*>(this)->sig_transmit(this->tsInfo, name);
    return 0;
}

// Sends without copying when the newest cycle fills the whole matrix: rows 0 to 3 and column 0 of
// a 4 x 1 matrix go out as they are, while the same cycle in a 4 x 10 matrix goes through
// transmitCopies. The tests for lr and lc not being negative matter because -1 turned unsigned
// plus 1 is 0, which would match an empty matrix.
template <typename Derived, typename Container>
int TimeSeriesConnector<Derived, Container>::transmit()
{
    if constexpr (N == 2) {
        const bool relOn = ConnectorBase::reliabilityOn;
        int fr, lr, fc, lc;
        newestRange(fr, lr, fc, lc);
        // Every cycle: a connector whose matrices hold just the newest cycle sends them as they are.
        if (!this->isSlidingWindow() && fr == 0 && fc == 0 && lr >= 0 && lc >= 0
            && static_cast<std::size_t>(lr) + 1 == this->data.size1() && static_cast<std::size_t>(lc) + 1 == this->data.size2()
            && (!relOn || (this->reliab.size1() == this->data.size1() && this->reliab.size2() == this->data.size2()))) {
            this->dataColumns(); // counted as the general path counts it
            const boost::posix_time::ptime timeStamp = flowbase::detail::cycleStamp();
            // With reliabilities off the receivers get a 0 x 0 matrix, which they take as none
            // supplied. The resize is skipped when it is empty already, and old contents are not
            // preserved.
            if (!relOn && (txReliab.size1() != 0 || txReliab.size2() != 0))
                txReliab.resize(0, 0, false);
            send(this->data, relOn ? this->reliab : txReliab, timeStamp);
            return 0;
        }
    }
    return transmitCopies();
}

// The general way: cuts the newest cycle out of the buffers into txData and txReliab, then sends
// those. Sliding windows and N == 3 come through here. For N == 2 both range checks run before
// anything is copied or sent, so -1 means that no receiver saw a partial cycle.
template <typename Derived, typename Container>
Q_NEVER_INLINE int TimeSeriesConnector<Derived, Container>::transmitCopies()
{
    using namespace detail;
    const bool relOn = ConnectorBase::reliabilityOn;
    boost::posix_time::ptime timeStamp;
    if constexpr (N == 2) {
        int fr, lr, fc, lc;
        newestRange(fr, lr, fc, lc);
        const auto window = this->dataColumns();
        const auto windowReliab = this->reliabColumns();
        if (!rangeInside(window, fr, lr, fc, lc)) {
            qCritical().noquote() << className() + QStringLiteral("::transmit: data matrix is too small.");
            return -1;
        }
        if (relOn && !rangeInside(windowReliab, fr, lr, fc, lc)) {
            qCritical().noquote() << className() + QStringLiteral("::transmit: reliab matrix is too small.");
            return -1;
        }
        timeStamp = flowbase::detail::cycleStamp();
        if (!relOn && (txReliab.size1() != 0 || txReliab.size2() != 0))
            txReliab.resize(0, 0, false);
        // A connector whose matrices hold just the newest cycle sends them as they are.
        if (!this->isSlidingWindow() && fr == 0 && fc == 0 && static_cast<std::size_t>(lr) + 1 == this->data.size1()
            && static_cast<std::size_t>(lc) + 1 == this->data.size2()
            && (!relOn || (this->reliab.size1() == this->data.size1() && this->reliab.size2() == this->data.size2()))) {
            send(this->data, relOn ? this->reliab : txReliab, timeStamp);
            return 0;
        }
        // With 10 columns in the window and the newest cycle in column 9, only that one column is
        // copied and sent.
        copyRange(txData, window, fr, lr, fc, lc);
        if (relOn)
            copyRange(txReliab, windowReliab, fr, lr, fc, lc);
    } else {
        int f0, l0, f1, l1, f2, l2;
        // Without usable indices nothing is sent, yet the result is 0: this does not count as an
        // error.
        if (!matrixIndices3(this->tsInfo, f0, l0, f1, l1, f2, l2))
            return 0;
        timeStamp = flowbase::detail::cycleStamp();
        // With 0 or 1 time runs along the rows or columns inside each matrix, so a part of the
        // matrices is copied. With 2 it runs along the sequence, so whole matrices are copied.
        const int t = this->tsInfo.timeDim;
        if (t == 0 || t == 1) {
            copyRanges(txData, this->data, f0, l0, f1, l1);
            if (relOn)
                copyRanges(txReliab, this->reliab, f0, l0, f1, l1);
        } else { // -1: the whole buffers; 2: from the first matrix of the newest cycle
            // With 8 matrices and f2 equal to 6, matrices 6 and 7 are sent.
            const int from = t == 2 ? f2 : 0;
            copyTail(txData, this->data, from);
            if (relOn)
                copyTail(txReliab, this->reliab, from);
        }
        // Removes what an earlier cycle may have left; an empty sequence tells the receiver that
        // no reliabilities come with the data.
        if (!relOn)
            txReliab.clear();
    }
    send(txData, txReliab, timeStamp);
    return 0;
}

// Float and double sources have an overload each, and both end in receiveBlock, so a connector can
// be fed from either type whatever its own value type is.
template <typename Derived, typename Container>
void TimeSeriesConnector<Derived, Container>::receive(const typename TimeSeriesBlocks<Container>::FloatData& r_data,
                                                      const ReliabBlock& r_reliab)
{
    receiveBlock(r_data, r_reliab);
}

template <typename Derived, typename Container>
void TimeSeriesConnector<Derived, Container>::receive(const typename TimeSeriesBlocks<Container>::DoubleData& r_data,
                                                      const ReliabBlock& r_reliab)
{
    receiveBlock(r_data, r_reliab);
}

// Writes a received block into the newest cycle. There is no return value, so a block that does
// not fit is reported in the log. For N == 2 such a block is dropped whole. A sliding window tries
// receiveNewest first when both sides are float, then receiveSliding; a matrix without sliding
// window is written by writeRange.
template <typename Derived, typename Container>
template <typename Block>
void TimeSeriesConnector<Derived, Container>::receiveBlock(const Block& r_data, const ReliabBlock& r_reliab)
{
    using namespace detail;
    auto& data = this->data;
    auto& reliab = this->reliab;
    if constexpr (N == 2) {
        int fr, lr, fc, lc;
        newestRange(fr, lr, fc, lc);
        if (this->isSlidingWindow()) {
            if constexpr (std::is_same_v<typename Block::value_type, float>
                          && std::is_same_v<typename DataBlock::value_type, float>) {
                // A false result comes before any element was copied, so receiveSliding can start
                // afresh with the same block.
                if (receiveNewest(r_data, r_reliab, fr, lr, fc, lc))
                    return;
            }
            receiveSliding(r_data, r_reliab, fr, lr, fc, lc);
            return;
        }
        // Data go first: when they do not fit, the function returns before the reliabilities
        // change, and the two stay in step.
        if (!writeRange(data, r_data, fr, lr, fc, lc)) {
            qWarning().noquote() << className()
                    + QStringLiteral("::slot_receive: block of %1 x %2 does not fit the newest cycle of connector %3; ignored.")
                          .arg(r_data.size1()).arg(r_data.size2()).arg(name);
            return;
        }
        if (!ConnectorBase::reliabilityOn)
            return;
        if (r_reliab.size1() > 0 && r_reliab.size2() > 0) {
            if (!writeRange(reliab, r_reliab, fr, lr, fc, lc))
                qWarning().noquote() << className()
                        + QStringLiteral("::slot_receive: reliability block does not fit connector %1; ignored.").arg(name);
        } else {
            // Without reliabilities from the source the whole matrix is set to ones, not just the
            // newest range.
            fillOnes(reliab, data.size1(), data.size2());
        }
    } else {
        int f0, l0, f1, l1, f2, l2;
        if (!matrixIndices3(this->tsInfo, f0, l0, f1, l1, f2, l2))
            return;
        const int t = this->tsInfo.timeDim;
        bool fits = true;
        if (t == 0 || t == 1)
            fits = writeRanges(data, r_data, f0, l0, f1, l1);
        else if (t == 2)
            fits = replaceMatrices(data, r_data, f2, l2);
        if (!fits)
            qWarning().noquote() << className()
                    + QStringLiteral("::slot_receive: received buffer does not fit connector %1; only fitting matrices were written.")
                          .arg(name);

        if (!ConnectorBase::reliabilityOn) {
            reliab.clear();
            return;
        }
        if (!r_reliab.empty()) {
            if (t == -1) {
                setCount(reliab, r_reliab.size());
                for (std::size_t i = 0; i < r_reliab.size(); ++i)
                    reliab[i] = r_reliab[i];
            } else if (t == 0 || t == 1) {
                writeRanges(reliab, r_reliab, f0, l0, f1, l1);
            } else {
                replaceMatrices(reliab, r_reliab, f2, l2);
            }
            return;
        }
        // No reliabilities from the source: one all-ones matrix per received data matrix. Each takes
        // the shape of the own data matrix at its position, so that a longer own history still
        // passes the next cyclic shift; beyond the own buffer, the received shape.
        setCount(reliab, r_data.size());
        // An own matrix of 4 x 10 that receives 4 x 1 gets 4 x 10 ones. If 10 matrices arrive for
        // an own buffer of 8, entries 8 and 9 take the received shape.
        for (std::size_t i = 0; i < r_data.size(); ++i) {
            const std::size_t rows = i < data.size() ? data[i].size1() : r_data[i].size1();
            const std::size_t cols = i < data.size() ? data[i].size2() : r_data[i].size2();
            fillOnes(reliab[i], rows, cols);
        }
    }
}

// The shortest way into a sliding window, for float to float. It returns true only when the block
// was written and false when the caller must take the general way. newestRange must have run just
// before, since rangeRows and rangeCols are read from its cache.
template <typename Derived, typename Container>
Q_ALWAYS_INLINE bool TimeSeriesConnector<Derived, Container>::receiveNewest(const typename TimeSeriesBlocks<Container>::FloatData& r_data,
                                                                            const ReliabBlock& r_reliab, int fr, int lr,
                                                                            int fc, int lc)
{
    if constexpr (N == 2 && std::is_same_v<typename DataBlock::value_type, float>) {
        // Every cycle: a block of the range's shape, with reliabilities of that shape or none wanted.
        const std::size_t rows = rangeRows;
        // The sizes must match exactly. Zero sizes are turned down too, because the address of the
        // first element is taken further down.
        const std::size_t cols = rangeCols;
        const bool relOn = ConnectorBase::reliabilityOn;
        if (r_data.size1() != rows || r_data.size2() != cols || rows == 0 || cols == 0
            || (relOn && (r_reliab.size1() != rows || r_reliab.size2() != cols)))
            return false;
        // The slot stays usable while the window's layout and the reliability setting are
        // unchanged. Using it after either has changed could write to the wrong place.
        if (Q_UNLIKELY(slotVersion != this->getLayoutVersion() || slotReliab != relOn))
            findSlot(fr, lr, fc, lc, relOn);
        if (!slot.valid)
            return false;
        float* d;
        float* r;
        this->slotToWrite(slot, relOn, d, r);
        const std::size_t stride = this->windowStride();
        // Columns that lie back to back in the window are one column.
        const std::size_t toRows = stride == rows ? 0 : stride;
        // With 4 rows, 3 columns and a stride of 4, the copy is one run of 12 values. With a
        // stride of 6 it is 3 runs of 4 values, whose starts lie 6 apart in the window.
        const std::size_t n = stride == rows ? rows * cols : rows;
        const std::size_t m = stride == rows ? 1 : cols;
        if (r)
            detail::copyColumnPairs(d, r, toRows, &r_data.data()[0], &r_reliab.data()[0], n, m);
        else
            detail::copyColumns(d, toRows, &r_data.data()[0], n, m);
        return true;
    }
    return false;
}

// Remembers the slot with the layout version and reliability setting it belongs to. An invalid
// slot is remembered as well, so the search is not repeated for each block until one of them
// changes.
template <typename Derived, typename Container>
Q_NEVER_INLINE void TimeSeriesConnector<Derived, Container>::findSlot(int fr, int lr, int fc, int lc, bool relOn)
{
    if constexpr (N == 2) {
        slot = this->writeSlot(fr, lr, fc, lc, relOn);
        // Read after writeSlot, so that a layout change during that call would be covered as well.
        slotVersion = this->getLayoutVersion();
        slotReliab = relOn;
    }
}

// The general way into a sliding window, also for mixed float and double. It first tries to get
// data and reliability places in one call; if that is not possible, or reliabilities are wanted
// but missing or of another shape, it handles data and reliabilities one after the other.
template <typename Derived, typename Container>
template <typename Block>
Q_NEVER_INLINE void TimeSeriesConnector<Derived, Container>::receiveSliding(const Block& r_data, const ReliabBlock& r_reliab, int fr,
                                                             int lr, int fc, int lc)
{
    using namespace detail;
    if constexpr (N == 2) {
        // Only a block that fits is written (whole); the window's newest rows are zeroed otherwise.
        const bool ordered = lr >= fr && lc >= fc;
        // Both ends belong to the range: columns 9 to 9 make 1 column. For a reversed range fits
        // is false for any block, which ends in the warning below.
        const std::size_t rows = ordered ? static_cast<std::size_t>(lr - fr + 1) : 0;
        const std::size_t cols = ordered ? static_cast<std::size_t>(lc - fc + 1) : 0;
        const auto fits = [&](const auto& block) { return ordered && block.size1() == rows && block.size2() == cols; };
        // Every cycle: a block that fits, with reliabilities of its shape or none wanted.
        const bool relOn = ConnectorBase::reliabilityOn;
        if (fits(r_data) && (!relOn || fits(r_reliab))) {
            typename DataBlock::value_type* d;
            float* r;
            std::size_t stride;
            // A false result leads to the separate steps below; nothing has been placed up to
            // then.
            if (this->rangeToWrite(fr, lr, fc, lc, relOn, d, r, stride)) {
                placeColumns(d, stride, &r_data.data()[0], rows, cols);
                if (r)
                    placeColumns(r, stride, &r_reliab.data()[0], rows, cols);
                return;
            }
        }
        Columns<typename DataBlock::value_type> window;
        // The order of the two tests matters: the writable columns are requested only for a block
        // of the right shape, and window is assigned within the condition before rangeInside looks
        // at it.
        if (!fits(r_data) || !rangeInside(window = this->dataColumnsToWrite(fr, lr, fc, lc), fr, lr, fc, lc)) {
            qWarning().noquote() << className()
                    + QStringLiteral("::slot_receive: block of %1 x %2 does not fit the newest cycle of connector %3; ignored.")
                          .arg(r_data.size1()).arg(r_data.size2()).arg(name);
            return;
        }
        // Columns lie one after the other, so the start is fc whole columns plus fr elements: 4
        // rows, fr 0 and fc 9 give offset 36. The product is formed in size_t, not int.
        placeColumns(window.p + static_cast<std::size_t>(fc) * window.rows + static_cast<std::size_t>(fr), window.rows,
                     &r_data.data()[0], rows, cols);
        if (!ConnectorBase::reliabilityOn)
            return;
        if (r_reliab.size1() > 0 && r_reliab.size2() > 0) {
            // The data are already in place here. A reliability block of another shape is logged
            // and dropped without undoing them.
            const Columns<float> reliab =
                fits(r_reliab) ? this->reliabColumnsToWrite(fr, lr, fc, lc) : this->reliabColumns();
            if (!writeRange(reliab, r_reliab, fr, lr, fc, lc))
                qWarning().noquote() << className()
                        + QStringLiteral("::slot_receive: reliability block does not fit connector %1; ignored.").arg(name);
        } else {
            // Covers the full extents, older cycles included: extents of 4 and 10 set 40 values to
            // one. A null pointer means there are no columns to fill.
            const Columns<float> reliab =
                this->reliabColumnsToWrite(0, this->tsInfo.extent(0) - 1, 0, this->tsInfo.extent(1) - 1);
            if (reliab.p)
                std::fill(reliab.p, reliab.p + reliab.rows * reliab.cols, 1.0f);
        }
    }
}

} // namespace flowbase
