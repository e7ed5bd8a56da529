#pragma once

// The marker-list dock of the main window; it stays in the right dock area.

#include <QDockWidget>

class MarkerList : public QDockWidget
{
    Q_OBJECT

public:
    // No window flags; the dock may only sit at the right.
    explicit MarkerList(QWidget* parent);
};
