#pragma once

// The report's exemplar EEG images: one exemplar per marker with stored EEG images in the
// reference period, then in the current period, each with its settings, images and spectrogram.

#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>

#include <QDate>
#include <QWidget>

#include <vector>

class ExemplarSeizureWidget;
class QGridLayout;
class QLabel;
class SeizureDataManager;

class ReportMarkersWidget : public QWidget
{
    Q_OBJECT

public:
    enum class Period { Reference, Current };

    explicit ReportMarkersWidget(QWidget* parent);
    ~ReportMarkersWidget() override;

    bool init(SeizureDataManager* dataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    bool createVisualizationWidgets(std::vector<s_ReportEEGImageSeries>& series, Period period, int firstRow);
    void deleteVisualizationWidgets();

    const std::vector<ExemplarSeizureWidget*>& exemplars() const { return exemplarWidgets; }

signals:
    void sig_sendGUIError();

private:
    SeizureDataManager* seizureDataManager = nullptr;
    QGridLayout* markerEEGsLayout = nullptr;
    std::vector<ExemplarSeizureWidget*> exemplarWidgets;
    std::vector<QLabel*> imageLabels;
};
