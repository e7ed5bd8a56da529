/*
 * Collects Qt log messages while a LogCapture object lives, through a process-wide message handler
 * that appends to the innermost active capture. The constructor keeps the capture and handler it
 * displaces and the destructor puts both back, so nested captures must be destroyed in reverse
 * order of creation. The handler and the readers share one list under a mutex, since messages can
 * arrive from other threads.
 */
#include <testsupport/LogCapture.h>

#include <QAtomicPointer>
#include <QMutexLocker>

namespace vx::test {

namespace {
QAtomicPointer<LogCapture> g_active;

// The ranks are spelled out because QtMsgType's own values do not follow severity: QtInfoMsg is 4
// there, above QtFatalMsg at 3.
int severity(QtMsgType t)
{
    switch (t) {
    case QtDebugMsg: return 0;
    case QtInfoMsg: return 1;
    case QtWarningMsg: return 2;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 4;
    }
    return 0;
}
} // namespace

LogCapture::LogCapture()
{
    m_outer = g_active.fetchAndStoreOrdered(this);
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active.storeRelease(m_outer);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    LogCapture* self = g_active.loadAcquire();
    if (!self)
        return;
    QMutexLocker lock(&self->m_mutex);
    self->m_messages.append({type, text});
}

QList<CapturedMessage> LogCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

bool LogCapture::contains(const QString& fragment, QtMsgType minType) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& m : m_messages)
        if (severity(m.type) >= severity(minType) && m.text.contains(fragment))
            return true;
    return false;
}

int LogCapture::count(const QString& fragment) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const auto& m : m_messages)
        n += m.text.contains(fragment) ? 1 : 0;
    return n;
}

QString LogCapture::joined() const
{
    QMutexLocker lock(&m_mutex);
    QStringList lines;
    for (const auto& m : m_messages)
        lines << m.text;
    return lines.join(QLatin1Char('\n'));
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

} // namespace vx::test
