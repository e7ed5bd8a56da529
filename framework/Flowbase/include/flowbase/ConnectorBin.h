#pragma once

#include <flowbase/ConnectorBase.h>
#include <flowbase/api.h>

#include <QByteArray>
#include <QPointer>

class EngineController;

// Connector for byte blocks that the framework does not interpret ("Bin"). Before the first
// cycle the feeding side announces a sub type (the block format) and a parameter block; the fed
// side adopts or checks it. Per cycle one data block moves; every cyclic step empties it.
// Owning modules read and write dataBlock directly.
class FLOWBASE_API ConnectorBin : public ConnectorBase
{
    Q_OBJECT

public:
    explicit ConnectorBin(QString name = QString(), bool unused = true);
    ~ConnectorBin() override;

    int connect(ConnectorBase* target) override;
    int connectEngine(QObject* controller) override;
    // Validates only: own sub type set and equal to the source's (when one is known).
    int initialize() override;
    // Copies the source pair into the own fields without any check.
    int autoInit() override;
    int cyclicOperation() override;
    int transmit() override;
    int transmitParam() override;
    int reset() override;
    bool isInitialized() const override { return !subType.isEmpty(); }

    int setParameter(const QString& subType, const QByteArray& parameterBlock);
    // Adopts the source pair when its sub type equals the one the module expects.
    int setParameterFromSrc(const QString& subType);
    int getParameter(QString& subType, QByteArray& parameterBlock) const;
    int getSrcParameter(QString& subType, QByteArray& parameterBlock) const;
    void receive(const QByteArray& block) { dataBlock = block; }

    QByteArray dataBlock;

signals:
    void sig_transmit(const QString& qsSubType, const QByteArray& ParameterBlock, const QString& conName);
    void sig_transmit(const QByteArray& DataBlock, const QString& conName, const boost::posix_time::ptime& timeStamp);

public slots:
    void slot_receive(const QString& qsSubType, const QByteArray& ParameterBlock);
    void slot_receive(const QByteArray& DataBlock);

private:
    int setParameterFromSrc();
    QString quotedName() const;

    // The controller whose result signal transmit emits (connectEngine).
    QPointer<EngineController> resultController;
    QByteArray srcParameterBlock;
    QString srcSubType;
    QByteArray parameterBlock;
    QString subType;
};
