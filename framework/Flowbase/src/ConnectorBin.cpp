/*
 * Carries byte blocks from connector to connector, together with a subtype and parameter block
 * that describe them. A source's transmitParam() fills the target's src fields; the target then
 * adopts or checks them through the setParameter functions, and initialize() rejects a missing or
 * differing subtype. In each cycle transmit() hands the current block to the directly fed
 * connectors, the engine controller and any signal receivers, and cyclicOperation() empties it.
 * reset() returns both descriptions and the block to empty but leaves the wiring in place.
 */
#include <flowbase/ConnectorBin.h>

#include <flowbase/EngineController.h>

#include <QDebug>
#include "CycleStamp.h"

ConnectorBin::ConnectorBin(QString name, bool /*unused*/)
    : ConnectorBase(std::move(name), true, true)
{
    using DataSignal = void (ConnectorBin::*)(const QByteArray&, const QString&, const boost::posix_time::ptime&);
    // sig_transmit is overloaded, so the cast picks the byte-block signal; the base class counts
    // the receivers of this one and not those of the parameter signal.
    setDataSignal(QMetaMethod::fromSignal(static_cast<DataSignal>(&ConnectorBin::sig_transmit)));
}

ConnectorBin::~ConnectorBin() = default;

QString ConnectorBin::quotedName() const
{
    return QStringLiteral("\"%1/%2\"").arg(moduleName, name);
}

int ConnectorBin::connect(ConnectorBase* target)
{
    // Another byte-block connector is fed directly, its parameter block by the signal. Any other
    // target by the signatures.
    if (auto* bin = qobject_cast<ConnectorBin*>(target)) {
        using ParamSignal = void (ConnectorBin::*)(const QString&, const QByteArray&, const QString&);
        using ParamSlot = void (ConnectorBin::*)(const QString&, const QByteArray&);
        // Connected before the direct link is made, so a failure here returns with nothing to
        // undo.
        if (!QObject::connect(this, static_cast<ParamSignal>(&ConnectorBin::sig_transmit), bin,
                              static_cast<ParamSlot>(&ConnectorBin::slot_receive))) {
            qCritical().noquote() << "ConnectorBin::connect() failed. (step 2) Connector: " + quotedName();
            return -1;
        }
        // The casts back from the untyped pointers hold because transmit() passes the address of a
        // QByteArray and this function is registered only for a ConnectorBin target.
        feedDirectly(bin, [](ConnectorBase* fed, const void* block, const void*) {
            static_cast<ConnectorBin*>(fed)->receive(*static_cast<const QByteArray*>(block));
        });
        target->setConnected(true);
        return 0;
    }
    // The text form looks the slots up by signature at run time, so a target of another class
    // works if it declares slots with exactly these parameter lists.
    if (!target
        || !QObject::connect(this, SIGNAL(sig_transmit(QByteArray, QString, boost::posix_time::ptime)), target,
                             SLOT(slot_receive(QByteArray)))) {
        qCritical().noquote() << "ConnectorBin::connect() failed. (step 1) Connector: " + quotedName();
        return -1;
    }
    if (!QObject::connect(this, SIGNAL(sig_transmit(QString, QByteArray, QString)), target,
                          SLOT(slot_receive(QString, QByteArray)))) {
        // Without this the target would go on receiving blocks although the caller was told that
        // the connection failed.
        QObject::disconnect(this, SIGNAL(sig_transmit(QByteArray, QString, boost::posix_time::ptime)), target,
                            SLOT(slot_receive(QByteArray)));
        qCritical().noquote() << "ConnectorBin::connect() failed. (step 2) Connector: " + quotedName();
        return -1;
    }
    target->setConnected(true);
    return 0;
}

int ConnectorBin::connectEngine(QObject* controller)
{
    // The engine controller's result signal is emitted by transmit itself; the parameter block by
    // a forwarding connection.
    if (auto* engine = qobject_cast<EngineController*>(controller)) {
        using ParamSignal = void (ConnectorBin::*)(const QString&, const QByteArray&, const QString&);
        if (!QObject::connect(this, static_cast<ParamSignal>(&ConnectorBin::sig_transmit), engine,
                              &EngineController::sig_transmitParam)) {
            qCritical().noquote() << "QObject::connectEngine() failed. (step 2) Connector: " + quotedName();
            return -1;
        }
        resultController = engine;
        return 0;
    }
    // One signal is connected to another here, so the controller re-emits what this connector
    // sends without a slot of its own.
    if (!controller
        || !QObject::connect(this, SIGNAL(sig_transmit(QByteArray, QString, boost::posix_time::ptime)), controller,
                             SIGNAL(sig_result(QByteArray, QString, boost::posix_time::ptime)))) {
        qCritical().noquote() << "QObject::connectEngine() failed. (step 1) Connector: " + quotedName();
        return -1;
    }
    if (!QObject::connect(this, SIGNAL(sig_transmit(QString, QByteArray, QString)), controller,
                          SIGNAL(sig_transmitParam(QString, QByteArray, QString)))) {
        QObject::disconnect(this, SIGNAL(sig_transmit(QByteArray, QString, boost::posix_time::ptime)), controller,
                            SIGNAL(sig_result(QByteArray, QString, boost::posix_time::ptime)));
        qCritical().noquote() << "QObject::connectEngine() failed. (step 2) Connector: " + quotedName();
        return -1;
    }
    return 0;
}

// Sets the parameters once: after a non-empty subtype is stored, further calls fail until reset().
// If the source has already announced subtype "A", a call with "B" fails and changes nothing; with
// no announcement yet, "B" is accepted and initialize() makes the comparison later.
int ConnectorBin::setParameter(const QString& subType_, const QByteArray& parameterBlock_)
{
    if (!subType.isEmpty()) {
        qCritical().noquote() << "ConnectorBin::setParameter(): Connector " + quotedName() + " is already initialized.";
        return -1;
    }
    if (!srcSubType.isEmpty() && srcSubType != subType_) {
        qCritical().noquote() << "ConnectorBin::setParameter(): Failed for connector " + quotedName()
                + ". connected with an other SubType. (Type-Src=\"" + srcSubType + "\", Type-Con=\"" + subType_ + "\")";
        return -1;
    }
    subType = subType_;
    parameterBlock = parameterBlock_;
    return 0;
}

// Adopts the source's parameters only if the source has announced exactly the expected subtype.
// Unlike setParameter(), it may replace parameters that are already set.
int ConnectorBin::setParameterFromSrc(const QString& subType_)
{
    if (srcSubType.isEmpty()) {
        qCritical().noquote() << "ConnectorBin::setParameterFromSrc(): Failed for connector " + quotedName()
                + ". Source is not initialized.";
        return -1;
    }
    if (srcSubType != subType_) {
        qCritical().noquote() << "ConnectorBin::setParameterFromSrc(): Failed for connector " + quotedName()
                + ". connected with an other SubType. (Type-Src=" + srcSubType + ", Type-Con=" + subType_ + ")";
        return -1;
    }
    return setParameterFromSrc();
}

// Copies without a check and always succeeds. If the source has announced nothing, the own subtype
// becomes empty, which initialize() then reports.
int ConnectorBin::setParameterFromSrc()
{
    subType = srcSubType;
    parameterBlock = srcParameterBlock;
    return 0;
}

int ConnectorBin::autoInit()
{
    return setParameterFromSrc();
}

int ConnectorBin::getParameter(QString& subType_, QByteArray& parameterBlock_) const
{
    subType_ = subType;
    parameterBlock_ = parameterBlock;
    return 0;
}

int ConnectorBin::getSrcParameter(QString& subType_, QByteArray& parameterBlock_) const
{
    subType_ = srcSubType;
    parameterBlock_ = srcParameterBlock;
    return 0;
}

// Checks the parameters and changes nothing. The source comparison comes first, so a connector
// with an announced source but no subtype of its own fails as a mismatch; the second message
// appears only when both subtypes are empty.
int ConnectorBin::initialize()
{
    if (!srcSubType.isEmpty() && srcSubType != subType) {
        qCritical().noquote() << "ConnectorBin::initialize(): Failed for connector " + quotedName()
                + ". connected with an other SubType. (Type-Src=" + srcSubType + ", Type-Con=" + subType + ")";
        return -1;
    }
    if (subType.isEmpty()) {
        qCritical().noquote() << "ConnectorBin::initialize(): Failed for connector " + quotedName()
                + ". setParameter() or setParameterFromSrc() must be called before";
        return -1;
    }
    return 0;
}

// Drops the block so that it isn't sent again in a later cycle that brings no new one.
int ConnectorBin::cyclicOperation()
{
    // Most cycles leave the block null already: clearing it again would be a library call.
    if (!dataBlock.isNull())
        dataBlock.clear();
    return 0;
}

int ConnectorBin::transmit()
{
    // Taken once, so the controller and the signal receivers get the same time for one block.
    const boost::posix_time::ptime stamp = flowbase::detail::cycleStamp();
    // Directly fed connectors come first, then the controller, then the signal. A null block is
    // passed on as well, so a cycle without data still reaches them.
    deliverToFed(&dataBlock, nullptr);
    if (resultController)
        resultController->result(dataBlock, name, stamp);
    // Skips the emit when nothing is connected to the data signal.
    if (hasDataReceivers())
        emit sig_transmit(dataBlock, name, stamp);
    return 0;
}

int ConnectorBin::transmitParam()
{
    emit sig_transmit(subType, parameterBlock, name);
    return 0;
}

// Clearing the own subtype is what lets setParameter() succeed again. The source's announcement is
// lost too, so the source has to send its parameters again before setParameterFromSrc() with an
// expected subtype can succeed.
int ConnectorBin::reset()
{
    srcParameterBlock.clear();
    srcSubType.clear();
    parameterBlock.clear();
    subType.clear();
    dataBlock.clear();
    return 0;
}

// Only records what the source announced. The own parameters stay as they are until a
// setParameterFromSrc() call or autoInit() adopts the new ones, and a difference shows up in
// initialize().
void ConnectorBin::slot_receive(const QString& qsSubType, const QByteArray& ParameterBlock)
{
    srcSubType = qsSubType;
    srcParameterBlock = ParameterBlock;
}

void ConnectorBin::slot_receive(const QByteArray& DataBlock)
{
    // Replaces the previous block, so with several deliveries in a cycle the last one counts.
    // QByteArray shares its data, so no bytes are copied here.
    dataBlock = DataBlock;
}
