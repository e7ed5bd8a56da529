#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/TimeSeriesUBM.h>
#include <flowbase/TimeSeriesVUBM.h>
#include <flowbase/api.h>

#include <QPointer>

#include <cstdint>

class EngineController;

namespace flowbase {

// The blocks a time-series connector sends and receives, by its container.
template <typename Container>
struct TimeSeriesBlocks;

template <typename T, typename L>
struct TimeSeriesBlocks<TimeSeriesUBM<T, L>>
{
    static constexpr int N = 2;
    using Data = ublas::matrix<T, L>;
    using FloatData = ublas::matrix<float, L>;
    using DoubleData = ublas::matrix<double, L>;
    using Reliab = ublas::matrix<float, L>;
    using Slot = typename TimeSeriesUBM<T, L>::WriteSlot;
};

template <typename T, typename L>
struct TimeSeriesBlocks<TimeSeriesVUBM<T, L>>
{
    static constexpr int N = 3;
    using Data = boost::circular_buffer<ublas::matrix<T, L>>;
    using FloatData = boost::circular_buffer<ublas::matrix<float, L>>;
    using DoubleData = boost::circular_buffer<ublas::matrix<double, L>>;
    using Reliab = boost::circular_buffer<ublas::matrix<float, L>>;
    struct Slot
    {
    };
};

// What the time-series connectors do: the float and double, two- and three-dimensional
// connectors differ only in their container and in the signatures of their signals. A Qt class
// cannot be a template, so each connector class derives from this one, declares its own signals
// and slots (Derived: the connector class, whose signals this emits) and hands the slots' blocks
// to receive. Messages begin with the connector's class name.
template <typename Derived, typename Container>
class FLOWBASE_API TimeSeriesConnector : public ConnectorBase, public Container
{
public:
    static constexpr int N = TimeSeriesBlocks<Container>::N;
    using DataBlock = typename TimeSeriesBlocks<Container>::Data;
    using ReliabBlock = typename TimeSeriesBlocks<Container>::Reliab;

    ~TimeSeriesConnector() override;

    int connect(ConnectorBase* target) override;
    int connectEngine(QObject* controller) override;
    int initialize() override;
    int autoInit() override;
    int cyclicOperation() override;
    int transmit() override;
    int transmitParam() override;
    int reset() override;
    bool isInitialized() const override;

    using Container::initialize;

    // Only before initialisation; -1 when already initialised or when the description is invalid.
    int setTSInfo(const TimeSeriesInfo<N>& tsi);
    const TimeSeriesInfo<N>& getTSInfo() const { return this->tsInfo; }
    const TimeSeriesInfo<N>& getSrcTSInfo() const { return srcInfo; }

    // Also answers the container's class name with the container part, as for a direct base.
    void* qt_metacast(const char* clname) override;

protected:
    TimeSeriesConnector(QString name, bool unused, bool reliabilityOn);

    // Writes a received block into the newest cycle, converting to the own sample type.
    void receive(const typename TimeSeriesBlocks<Container>::FloatData& r_data, const ReliabBlock& r_reliab);
    void receive(const typename TimeSeriesBlocks<Container>::DoubleData& r_data, const ReliabBlock& r_reliab);
    void receiveInfo(const TimeSeriesInfo<N>& r_tsi) { srcInfo = r_tsi; }

private:
    // A connector class: the description by its signal, the blocks by deliverBlock.
    template <typename Target>
    bool feedConnector(Target* target);
    template <typename Target>
    static void deliverBlock(ConnectorBase* target, const void* data, const void* reliab);
    // This cycle's block to the connectors fed directly, then by the data signal.
    void send(const DataBlock& block, const ReliabBlock& reliab, const boost::posix_time::ptime& timeStamp);
    int sourceCompatibility(const TimeSeriesInfo<N>& src) const;
    // transmit's cases other than the newest cycle sent as it lies.
    int transmitCopies();
    template <typename Block>
    Q_ALWAYS_INLINE void receiveBlock(const Block& r_data, const ReliabBlock& r_reliab);
    // A sliding window's every-cycle case: a float block that fits the newest-cycle range whole
    // is written there; false, and nothing done, for any other case.
    Q_ALWAYS_INLINE bool receiveNewest(const typename TimeSeriesBlocks<Container>::FloatData& r_data, const ReliabBlock& r_reliab, int fr,
                       int lr, int fc, int lc);
    // Finds where receiveNewest writes the range in the window's present layout.
    void findSlot(int fr, int lr, int fc, int lc, bool relOn);
    template <typename Block>
    void receiveSliding(const Block& r_data, const ReliabBlock& r_reliab, int fr, int lr, int fc, int lc);
    QString className() const;
    // The newest-cycle range of the own description (two dimensions), kept while it is unchanged.
    void newestRange(int& fr, int& lr, int& fc, int& lc);

    std::uint64_t rangeVersion = 0;
    int range[4] = {};
    std::size_t rangeRows = 0; // the range's extents, 0 when it is empty
    std::size_t rangeCols = 0;
    // Where receiveNewest writes the range, found once per layout of the window.
    std::uint64_t slotVersion = ~std::uint64_t(0);
    bool slotReliab = false;
    typename TimeSeriesBlocks<Container>::Slot slot;
    // Outgoing blocks, kept so that a transmit does not allocate once the shape is known.
    DataBlock txData;
    ReliabBlock txReliab;
    // Read at initialisation only: after what every cycle reads.
    TimeSeriesInfo<N> srcInfo;
    // The controller whose result signal send emits (connectEngine).
    QPointer<EngineController> resultController;
};

} // namespace flowbase
