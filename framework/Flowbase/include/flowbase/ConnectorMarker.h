#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/VelkMarker.h>
#include <flowbase/api.h>

#include <QMutex>

#include <atomic>
#include <list>

// Connector for marker lists ("Marker"). A module creates the markers of a cycle with
// makeNewMarker; transmit sends them (when there are any) and the next cyclic step clears them.
// Its stream description is the samples per cycle, stamped into every marker it creates.
class FLOWBASE_API ConnectorMarker : public ConnectorBase
{
    Q_OBJECT

public:
    // The integer and the flag change nothing (the controller passes 0 and true).
    explicit ConnectorMarker(QString name = QString(), int unused = -1, bool unusedFlag = true);
    ~ConnectorMarker() override;

    int connect(ConnectorBase* target) override;
    int connectEngine(QObject* controller) override;
    int initialize() override;
    int autoInit() override;
    int cyclicOperation() override;
    int transmit() override;
    int transmitParam() override;
    int reset() override;
    bool isInitialized() const override { return initialized; }

    // Appends a marker with the channel text, the next process-wide id and this connector's
    // samples per cycle; the reference stays valid until the list is cleared.
    VelkMarker& makeNewMarker(const QString& text);
    const std::list<VelkMarker>& getMarkers() const { return markers; }
    int getSamplesPerCycle() const { return samplesPerCycle; }
    void setSamplesPerCycle(int spc) { samplesPerCycle = spc; }

signals:
    void sig_transmit(const std::list<VelkMarker>& markers, const QString& conName,
                      const boost::posix_time::ptime& timeStamp);
    void sig_transmit(int samplesPerCycle, const QString& conName);

public slots:
    void slot_receive(const std::list<VelkMarker>& m);
    void slot_receive(int samplesPerCycle);

private:
    static int getNewMarkerId();

    std::list<VelkMarker> markers;
    int samplesPerCycle = -1;
    bool initialized = false;
    QMutex mutex;

    // Shared by every marker connector of the process; reset by any of them.
    static std::atomic<int> markerIdCounter;
};
