#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace vx::test {

struct CapturedMessage
{
    QtMsgType type;
    QString text;
};

// Captures Qt messages while it lives (and passes nothing on), so that a test can assert both
// a returned code and the logged message. Restores the previous handler on destruction.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<CapturedMessage> messages() const;
    // True when a message of at least `minType` severity contains `fragment`.
    bool contains(const QString& fragment, QtMsgType minType = QtDebugMsg) const;
    int count(const QString& fragment) const;
    QString joined() const; // all texts, one per line, for failure output
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& text);
    mutable QMutex m_mutex;
    QList<CapturedMessage> m_messages;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
};

} // namespace vx::test
