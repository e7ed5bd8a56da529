#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Collects the result texts of one exchange with the seizure worker, decides when the exchange
// is over and judges what was collected.
class VelkInterfaceResultHandler
{
public:
    // `text` null: the poll delivered nothing.
    bool onPollResult(const char* text);
    bool wasStartSequenceSuccess(bool& hasStringResult);
    bool wasCalculationStarted();
    bool wasCalculationSequenceSuccess(bool stopRequested);
    bool hasOnlyExitAcknowledgements();
    bool takeExitRequest();
    bool hasFileReadingError() const;
    QStringList getCorruptedFiles() const;
    static bool isPluginAvailable(const char* text);
    static QString getPeriodProcessedEnd(const char* text);
    void reset();

    const QList<QByteArray>& collected() const { return results; }

private:
    static bool isStatus(const QByteArray& text);
    static bool isSignificant(const QByteArray& text);
    bool anyContains(const char* word) const;
    bool anyEquals(const char* word) const;
    void logStack() const;

    bool open = false;
    bool significantSeen = false;
    QList<QByteArray> results;
    bool exitSeen = false;
};
