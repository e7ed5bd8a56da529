#pragma once

// Calls back each time the watched widget is shown; installed as the widget's event filter.

#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace vx::eegpage {

class ShowEventWatcher : public QObject
{
public:
    ShowEventWatcher(QObject* parent, std::function<void()> onShow)
        : QObject(parent)
        , onShow(std::move(onShow))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && onShow)
            onShow();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onShow;
};

} // namespace vx::eegpage
