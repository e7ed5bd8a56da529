#include "VireonixHubDebugWidget.h"

#include <applicationlogger/LocalClock.h>

#include <QCloseEvent>

VireonixHubDebugWidget::VireonixHubDebugWidget() : QListWidget(nullptr)
{
    setResizeMode(QListView::Fixed);
    // Lines of one height: no text layout per line while traffic flows.
    setUniformItemSizes(true);
    setWindowTitle(QStringLiteral("VireonixHub"));
}

void VireonixHubDebugWidget::appendLine(bool received, const QString& text, int pluginId)
{
    const QString line = QStringLiteral("Plugin: ") + QString::number(pluginId)
                         + (received ? QStringLiteral(", received: ") : QStringLiteral(", sent: ")) + text
                         + QStringLiteral(" at ") + vx::localClockNow().time.toString(QStringLiteral("hh:mm:ss.zzz"));
    auto* item = new QListWidgetItem(line);
    item->setForeground(QBrush(received ? Qt::magenta : Qt::blue, Qt::SolidPattern));
    addItem(item);
    while (count() > kMaxLines)
        delete takeItem(0);
    if (isVisible())
        scrollToBottom();
}

void VireonixHubDebugWidget::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
