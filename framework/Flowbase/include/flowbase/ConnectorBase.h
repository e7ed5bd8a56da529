#pragma once

#include <flowbase/MetaTypes.h>
#include <flowbase/api.h>

#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <vector>

// A named, typed port between the parts of a running algorithm. An output connector is
// connected to the inputs it feeds (connect); once before the first cycle it sends the stream
// description (transmitParam) and in every cycle its data block (transmit). Connectors that face
// the outside of the engine are also bound to the engine controller (connectEngine).
// All int results are 0 for success and -1 for failure.
//
// A fed connector of a known connector class gets its data blocks by a plain call from
// transmit (in the order the connections were made, before the data signal is emitted for any
// other receiver): the engine runs every connector of a cycle in its own thread, and a signal
// delivery per block and target costs more than many of the blocks' copies. Either side's
// destruction ends such a connection. An output bound to the engine controller emits the
// controller's result signal itself; its own data signal is emitted only while something is
// connected to it.
class FLOWBASE_API ConnectorBase : public QObject
{
    Q_OBJECT

public:
    // The second argument is accepted and not kept (every caller passes true).
    ConnectorBase(QString name, bool unused, bool reliabilityOn);
    ~ConnectorBase() override;

    // Connects this (feeding) connector to `target`; sets the target's connected flag.
    virtual int connect(ConnectorBase* target) = 0;
    // Forwards this connector's signals to the controller's signals; nothing by default.
    virtual int connectEngine(QObject* controller);
    virtual int initialize() = 0;
    virtual int autoInit() = 0;
    virtual int cyclicOperation() = 0;
    virtual int transmit() = 0;
    virtual int transmitParam() = 0;
    virtual int reset() = 0;
    virtual bool isInitialized() const = 0;

    const QString& getName() const { return name; }
    const QString& getModuleName() const { return moduleName; }
    void setModuleName(QString n) { moduleName = std::move(n); }
    bool isConnected() const { return connected; }
    void setConnected(bool c) { connected = c; }
    bool isReliabilityOn() const { return reliabilityOn; }

protected:
    // Hands one block to a fed connector: `data` and `reliab` point to the block types of the
    // feeding class (reliab may be null where the family has none).
    using Delivery = void (*)(ConnectorBase* target, const void* data, const void* reliab);

    // Registers `target` to be fed by deliverToFed through `deliver`.
    void feedDirectly(ConnectorBase* target, Delivery deliver);
    // Every block to every connector fed directly, in the order of their connections.
    void deliverToFed(const void* data, const void* reliab)
    {
        for (const Fed& f : fed)
            f.deliver(f.target, data, reliab);
    }

    // Set by each connector class to its data signal: the connections to it are counted.
    void setDataSignal(const QMetaMethod& signal) { dataSignal = signal; }
    // Something may be connected to the data signal (an upper bound: a receiver's destruction
    // is not counted off).
    bool hasDataReceivers() const { return dataReceivers > 0; }
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

    // Local wall-clock time to the microsecond: the time stamp of a transmitted block, read
    // once per engine cycle (flowbase::transmitTimeNow).
    static boost::posix_time::ptime now();

    // Makes both signal connections or neither: when the second fails, the first is undone.
    bool connectPair(const char* signal1, QObject* receiver1, const char* member1,
                     const char* signal2, QObject* receiver2, const char* member2);

    const QString name;
    bool connected = false;
    bool reliabilityOn = true;
    QString moduleName;

private:
    struct Fed
    {
        ConnectorBase* target;
        Delivery deliver;
    };
    std::vector<Fed> fed;
    // The connectors that feed this one directly (one entry per connection).
    std::vector<ConnectorBase*> feeders;
    QMetaMethod dataSignal;
    int dataReceivers = 0;
};
