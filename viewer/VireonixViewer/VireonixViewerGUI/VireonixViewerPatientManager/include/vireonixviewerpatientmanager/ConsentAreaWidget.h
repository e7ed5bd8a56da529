#pragma once

// The patient's consent area in the additional options.

#include <QWidget>

class ConsentAreaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ConsentAreaWidget(QWidget* parent);
};
