#pragma once

#include <QListWidget>

// The message window: the recent traffic, at most 500 lines. Closing it only hides it.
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
};
