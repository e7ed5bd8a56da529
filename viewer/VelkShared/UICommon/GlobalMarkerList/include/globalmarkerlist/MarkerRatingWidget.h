#pragma once

// The rating area below the marker table: approve, reject, uncertain, comment and stepping.

#include <QFrame>

class MarkerRatingWidget : public QFrame
{
    Q_OBJECT

public:
    explicit MarkerRatingWidget(QWidget* parent);
};
