/*
 * Helpers for a module's set-up and cycle logging: they check and read parameter blocks, report
 * connector failures and trace how long calculate() takes. readParamBlock cuts the bytes to text
 * with paramBlockText before parsing; CalculateTimer measures from its construction to end(),
 * which passes the time to logCalculateEnd.
 */
#include <quilloncommon/ModuleSetup.h>

#include <flowbase/Trace.h>

#include <QDebug>

QString paramBlockText(const QByteArray& block)
{
    // Text ends at the first zero byte; without one the whole block is used.
    const int zero = block.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? block.left(zero) : block);
}

int checkParamBlockSubType(const QString& head, const QString& connector, const QString& subType)
{
    if (subType.compare(QLatin1String(kParamBlockType1SubType), Qt::CaseInsensitive) == 0)
        return 0;
    qCritical().noquote() << head + "Invalid SubType of connector '" + connector + "':" + subType
            + ", expected: VigilarParamBlockType1";
    return -1;
}

// After -1, block may hold the values read before the error.
int readParamBlock(const QString& moduleName, const QByteArray& bytes, s_ParamBlockType1& block)
{
    block = s_ParamBlockType1();
    if (xml2param(paramBlockText(bytes), block) != 0) {
        qCritical().noquote() << "Module " + moduleName + "init(): xml2param() call returned error.";
        return -1;
    }
    return 0;
}

void reportBinConnectorFailure(const QString& moduleName, const char* call, const QString& connector)
{
    qCritical().noquote() << "Module " + moduleName + ": " + QLatin1String(call) + "() call for connector \""
            + connector + "\" returned error.";
}

void logCalculateEnd(const QString& head, double ms, double& timeSum, qint64 cycle,
                     const Rational::Rational<int>& secondsPerCycle)
{
    timeSum += ms;
    const double avg = timeSum / static_cast<double>(cycle + 1);
    // 1/2 second per cycle gives 500 ms, so an average of 25 ms shows as 5 %. A cycle below 1 ms
    // becomes 0 here and shows as 0 %, avoiding a division by zero.
    const int cycleMs = secondsPerCycle.numerator() * 1000 / secondsPerCycle.denominator();
    VX_TRACE().noquote() << head + ": calculate() end OK, duration: " + QString::number(ms) + " millisec, avg="
            + QString::number(avg) + ", (=" + QString::number(cycleMs ? avg * 100 / cycleMs : 0.0) + "% real time)";
}

CalculateTimer::CalculateTimer() : m_on(flowbase::traceCategory()->isDebugEnabled())
{
    if (m_on)
        m_timer.start();
}

// Uses the trace setting found at construction, so a timer that was not started is not read.
void CalculateTimer::end(const QString& head, double& timeSum, qint64 cycle,
                         const Rational::Rational<int>& secondsPerCycle) const
{
    if (m_on)
        logCalculateEnd(head, static_cast<double>(m_timer.elapsed()), timeSum, cycle, secondsPerCycle);
}
