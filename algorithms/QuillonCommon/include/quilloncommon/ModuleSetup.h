#pragma once

#include <quilloncommon/ParamBlock.h>

#include <flowbase/Rational.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// Steps of the segment modules' init shared by all of them: the parameter block received on the
// binary input and the binary connectors that carry it on. The connector forms take any
// connector type with setParameter(subType, block) and initialize() (the binary connector).

// The block's bytes as UTF-8 text up to the first zero byte.
QString paramBlockText(const QByteArray& block);

// 0 when subType is "VigilarParamBlockType1" in any letter case; else -1 with the critical
// message head + "Invalid SubType of connector '<connector>':<subType>, expected:
// VigilarParamBlockType1" (head is "Module <name>: " or what the module logs in its place).
int checkParamBlockSubType(const QString& head, const QString& connector, const QString& subType);

// Empties block and parses paramBlockText(bytes) into it; -1 with the critical message
// "Module <name>init(): xml2param() call returned error.".
int readParamBlock(const QString& moduleName, const QByteArray& bytes, s_ParamBlockType1& block);

// Critical "Module <name>: <call>() call for connector "<connector>" returned error.".
void reportBinConnectorFailure(const QString& moduleName, const char* call, const QString& connector);

// End of a segment module's calculate(): adds the cycle's ms to timeSum and logs at debug level
// head + ": calculate() end OK, duration: <ms> millisec, avg=<timeSum / (cycle + 1)>, (=<avg in
// percent of the cycle length>% real time)".
void logCalculateEnd(const QString& head, double ms, double& timeSum, qint64 cycle,
                     const Rational::Rational<int>& secondsPerCycle);

// Times a segment module's calculate() for that debug line only: the clock is read when debug
// output is on at the start, and end() then calls logCalculateEnd (else it does nothing).
class CalculateTimer
{
public:
    CalculateTimer();
    bool on() const { return m_on; }
    void end(const QString& head, double& timeSum, qint64 cycle, const Rational::Rational<int>& secondsPerCycle) const;

private:
    bool m_on;
    QElapsedTimer m_timer;
};

// Sets subType and block on a binary connector and initialises it: 0, or -1 after
// reportBinConnectorFailure for the step that failed.
template <typename Connector>
int setUpBinConnector(Connector& connector, const QString& moduleName, const QString& connectorName,
                      const QString& subType, const QByteArray& block)
{
    if (connector.setParameter(subType, block) != 0) {
        reportBinConnectorFailure(moduleName, "setParameter", connectorName);
        return -1;
    }
    if (connector.initialize() != 0) {
        reportBinConnectorFailure(moduleName, "initialize", connectorName);
        return -1;
    }
    return 0;
}
