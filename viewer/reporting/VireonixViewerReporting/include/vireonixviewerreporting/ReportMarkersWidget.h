#pragma once

// The report's exemplar EEGs of the chosen markers.

#include <QWidget>

class ReportMarkersWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportMarkersWidget(QWidget* parent);
};
