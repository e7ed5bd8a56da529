#pragma once

// The trend view of the review page.

#include <QWidget>

class VireonixTrendingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixTrendingWidget(QWidget* parent);
};
