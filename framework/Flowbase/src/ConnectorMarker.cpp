/*
 * Carries a list of markers from one module to the next through Qt signals and slots, and can pass
 * the same list on to a controller as a result. cyclicOperation() empties the list,
 * makeNewMarker() appends to it and transmit() sends it. The mutex guards the list, while the
 * samples per cycle travel separately through transmitParam() and must be positive for
 * initialize() to succeed.
 */
#include <flowbase/ConnectorMarker.h>

#include <QDebug>
#include <QMutexLocker>
#include "CycleStamp.h"

std::atomic<int> ConnectorMarker::markerIdCounter{0};

ConnectorMarker::ConnectorMarker(QString name, int /*unused*/, bool /*unusedFlag*/)
    : ConnectorBase(std::move(name), true, true)
{
}

ConnectorMarker::~ConnectorMarker() = default;

int ConnectorMarker::connect(ConnectorBase* target)
{
    if (!connectPair(SIGNAL(sig_transmit(std::list<VelkMarker>, QString, boost::posix_time::ptime)), target,
                     SLOT(slot_receive(std::list<VelkMarker>)), SIGNAL(sig_transmit(int, QString)), target,
                     SLOT(slot_receive(int)))) {
        qCritical() << "ConnectorMarker::connect failed.";
        return -1;
    }
    target->setConnected(true);
    return 0;
}

int ConnectorMarker::connectEngine(QObject* controller)
{
    if (!controller
        || !QObject::connect(this, SIGNAL(sig_transmit(std::list<VelkMarker>, QString, boost::posix_time::ptime)),
                             controller, SIGNAL(sig_result(std::list<VelkMarker>, QString, boost::posix_time::ptime)))) {
        qCritical() << "ConnectorMarker::connectEngine failed.";
        return -1;
    }
    return 0;
}

int ConnectorMarker::initialize()
{
    if (samplesPerCycle <= 0) {
        qCritical() << "ConnectorMarker::initialize: SamplesPerCycle must be greater than 0.";
        return -1;
    }
    initialized = true;
    return 0;
}

int ConnectorMarker::autoInit()
{
    return initialize();
}

int ConnectorMarker::cyclicOperation()
{
    QMutexLocker lock(&mutex);
    markers.clear();
    return 0;
}

int ConnectorMarker::transmit()
{
    QMutexLocker lock(&mutex);
    // An empty list is not sent, so a receiving marker connector keeps what it has until its own
    // cyclicOperation() clears it.
    if (!markers.empty())
        emit sig_transmit(markers, name, flowbase::detail::cycleStamp());
    return 0;
}

int ConnectorMarker::transmitParam()
{
    emit sig_transmit(samplesPerCycle, name);
    return 0;
}

int ConnectorMarker::reset()
{
    // The counter is static: resetting one connector restarts the ids at 0 for all marker
    // connectors in the process.
    markerIdCounter.store(0);
    samplesPerCycle = -1;
    initialized = false;
    return 0;
}

int ConnectorMarker::getNewMarkerId()
{
    return markerIdCounter.fetch_add(1);
}

// The returned reference outlives the lock and ends when cyclicOperation() clears the list.
VelkMarker& ConnectorMarker::makeNewMarker(const QString& text)
{
    QMutexLocker lock(&mutex);
    markers.emplace_back();
    VelkMarker& m = markers.back();
    m.channelLabel = text;
    m.markerId = getNewMarkerId();
    m.samplesPerCycle = samplesPerCycle;
    return m;
}

void ConnectorMarker::slot_receive(const std::list<VelkMarker>& m)
{
    QMutexLocker lock(&mutex);
    markers = m;
}

void ConnectorMarker::slot_receive(int spc)
{
    setSamplesPerCycle(spc);
}
