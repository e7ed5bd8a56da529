#pragma once

// The editor of the implant's side and position.

#include <QWidget>

class ImplantLocationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ImplantLocationWidget(QWidget* parent);
};
