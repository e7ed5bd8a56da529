/*
 * Keeps the wiring between connectors: direct links over which a source hands its blocks to its
 * targets, a count of the receivers on the data signal, and signal connections made in pairs. A
 * direct link is recorded at both ends, in the source's fed list and in the target's feeders list.
 * Whichever end is destroyed first uses its own list to remove itself from the other.
 */
#include <flowbase/ConnectorBase.h>
#include "CycleStamp.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

ConnectorBase::ConnectorBase(QString name_, bool /*unused*/, bool reliabilityOn_)
    : QObject(nullptr), name(std::move(name_)), reliabilityOn(reliabilityOn_)
{
    flowbase::registerMetaTypes();
}

ConnectorBase::~ConnectorBase()
{
    // A target linked twice to one source has two entries there; remove_if drops both on the first
    // pass and the second finds nothing.
    for (ConnectorBase* source : feeders) {
        auto& list = source->fed;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const Fed& f) { return f.target == this; }), list.end());
    }
    for (const Fed& f : fed) {
        auto& list = f.target->feeders;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void ConnectorBase::connectNotify(const QMetaMethod& signal)
{
    if (signal == dataSignal)
        ++dataReceivers;
}

void ConnectorBase::disconnectNotify(const QMetaMethod& signal)
{
    // Connections to other signals don't count, and the count never drops below zero.
    if (signal == dataSignal && dataReceivers > 0)
        --dataReceivers;
}

void ConnectorBase::feedDirectly(ConnectorBase* target, Delivery deliver)
{
    fed.push_back({target, deliver});
    target->feeders.push_back(this);
}

int ConnectorBase::connectEngine(QObject* /*controller*/)
{
    return 0;
}

boost::posix_time::ptime ConnectorBase::now()
{
    return flowbase::detail::cycleStamp();
}

bool ConnectorBase::connectPair(const char* signal1, QObject* receiver1, const char* member1,
                                const char* signal2, QObject* receiver2, const char* member2)
{
    if (!receiver1 || !receiver2)
        return false;
    const QMetaObject::Connection first = QObject::connect(this, signal1, receiver1, member1, Qt::AutoConnection);
    if (!first)
        return false;
    // Both connections or none: if the second fails, the first is undone, so the caller never has
    // half a pair to clean up.
    const QMetaObject::Connection second = QObject::connect(this, signal2, receiver2, member2, Qt::AutoConnection);
    if (!second) {
        QObject::disconnect(first);
        return false;
    }
    return true;
}
