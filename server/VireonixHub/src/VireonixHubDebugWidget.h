#pragma once

#include <QListWidget>
#include <QTime>

#include <deque>

class QShowEvent;

// The message window: the recent traffic, at most 500 lines. Closing it only hides it.
// While it is hidden the lines wait unformatted (at most 500 of them) and become list items when
// it is shown: traffic costs no item, no model change and no text per line while nobody looks.
class VireonixHubDebugWidget : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 500;
    VireonixHubDebugWidget();

    // One line, magenta when received and blue when sent; the oldest goes beyond 500 lines.
    void appendLine(bool received, const QString& text, int pluginId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Line
    {
        QString text;
        QTime time;
        int pluginId = 0;
        bool received = false;
    };

    void addItemOf(const Line& line);
    // The waiting lines into the list, the oldest items beyond 500 removed.
    void showWaitingLines();

    std::deque<Line> waiting;
};
