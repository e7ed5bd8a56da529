/*
 * Shows traffic lines in a bounded list. While the window is visible a line becomes an item at
 * once; while it is hidden the line goes into a queue that showEvent empties into the list, so the
 * order of arrival is kept.
 */
#include "VireonixHubDebugWidget.h"

#include <applicationlogger/LocalClock.h>

#include <QCloseEvent>
#include <QShowEvent>

VireonixHubDebugWidget::VireonixHubDebugWidget() : QListWidget(nullptr)
{
    setResizeMode(QListView::Fixed);
    // Lines of one height: no text layout per line while traffic flows.
    setUniformItemSizes(true);
    setWindowTitle(QStringLiteral("VireonixHub"));
}

void VireonixHubDebugWidget::appendLine(bool received, const QString& text, int pluginId)
{
    // The time is taken on arrival, so a line that waited still shows when it came.
    Line line{text, vx::localClockNow().time, pluginId, received};
    if (!isVisible()) {
        waiting.push_back(std::move(line));
        if (waiting.size() > static_cast<size_t>(kMaxLines))
            waiting.pop_front();
        return;
    }
    addItemOf(line);
    while (count() > kMaxLines)
        delete takeItem(0);
    scrollToBottom();
}

void VireonixHubDebugWidget::addItemOf(const Line& line)
{
    const QString text = QStringLiteral("Plugin: ") + QString::number(line.pluginId)
                         + (line.received ? QStringLiteral(", received: ") : QStringLiteral(", sent: ")) + line.text
                         + QStringLiteral(" at ") + line.time.toString(QStringLiteral("hh:mm:ss.zzz"));
    auto* item = new QListWidgetItem(text);
    item->setForeground(QBrush(line.received ? Qt::magenta : Qt::blue, Qt::SolidPattern));
    addItem(item);
}

void VireonixHubDebugWidget::showWaitingLines()
{
    if (waiting.empty())
        return;
    // Makes room before adding: with 480 items and 30 waiting lines, keep is 470 and the 10 oldest
    // items go. With 500 waiting, keep is 0 and the list is cleared.
    const int keep = kMaxLines - static_cast<int>(waiting.size());
    if (keep <= 0)
        clear();
    while (count() > qMax(keep, 0))
        delete takeItem(0);
    for (const Line& line : waiting)
        addItemOf(line);
    waiting.clear();
}

void VireonixHubDebugWidget::showEvent(QShowEvent* event)
{
    showWaitingLines();
    QListWidget::showEvent(event);
}

void VireonixHubDebugWidget::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window itself.
    hide();
    event->ignore();
}
