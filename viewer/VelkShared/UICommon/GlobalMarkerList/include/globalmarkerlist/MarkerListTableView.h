#pragma once

// The table of the markers of the open session.

#include <QTableView>

class MarkerListTableView : public QTableView
{
    Q_OBJECT

public:
    explicit MarkerListTableView(QWidget* parent);
};
