/*
 * Fills a grid with one form per stored EEG example, reference period first and current period
 * below it, each showing its settings, EEG pictures and spectrogram. init has to find the grid
 * layout before refreshView can place anything in it. A refresh deletes the earlier forms, asks
 * the data manager for the series of both periods and builds new forms from them. The two member
 * lists of image labels and forms record what was created, so that the next refresh or the
 * destructor can delete it.
 */
#include <vireonixviewerreporting/ReportMarkersWidget.h>

#include <vireonixviewerreporting/ExemplarSeizureWidget.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include "ui_ExemplarSeizureWidget.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>

#include <new>

namespace {
constexpr int kShownSpectrogramWidth = 1000;
} // namespace

ReportMarkersWidget::ReportMarkersWidget(QWidget* parent) : QWidget(parent)
{
}

ReportMarkersWidget::~ReportMarkersWidget()
{
    deleteVisualizationWidgets();
}

bool ReportMarkersWidget::init(SeizureDataManager* dataManager)
{
    seizureDataManager = dataManager;
    // The layout is looked up by object name among the children, so the form that contains it must
    // be set up before init is called. The data manager is stored unchecked here; refreshView
    // tests both pointers.
    markerEEGsLayout = findChild<QGridLayout*>(QStringLiteral("markerEEGsLayout"));
    if (!markerEEGsLayout) {
        qCritical().noquote() << "ReportMarkersWidget::init() - findChild<QGridLayout*> returned with NULL.";
        return false;
    }
    return true;
}

bool ReportMarkersWidget::refreshView(int, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    // Clearing comes before the checks, so a refresh that fails leaves no forms of the previous
    // periods on the page.
    deleteVisualizationWidgets();
    if (!seizureDataManager || !markerEEGsLayout) {
        qCritical().noquote() << "ReportMarkersWidget::refreshView() - Function createVisualizationWidgets() returned "
                                 "with error.";
        return false;
    }
    std::vector<s_ReportEEGImageSeries> reference, current;
    seizureDataManager->getEEGImageSeries(refBegin, refEnd, reference);
    seizureDataManager->getEEGImageSeries(curBegin, curEnd, current);
    // The current period starts at the row after the last reference form. With 3 reference series,
    // they take rows 0 to 2 and the first current one goes to row 3 + 1 - 1 = 3.
    if (!createVisualizationWidgets(reference, Period::Reference, 0)
        || !createVisualizationWidgets(current, Period::Current, int(reference.size()))) {
        qCritical().noquote() << "ReportMarkersWidget::refreshView() - Function createVisualizationWidgets() returned "
                                 "with error.";
        return false;
    }
    return true;
}

bool ReportMarkersWidget::createVisualizationWidgets(std::vector<s_ReportEEGImageSeries>& series, Period period,
                                                     int firstRow)
{
    if (series.empty())
        return true;
    const std::map<int, QPixmap> spectrograms = seizureDataManager->getSpectrogramImages();
    const bool reference = period == Period::Reference;
    int n = 0;
    for (const s_ReportEEGImageSeries& s : series) {
        ++n;
        auto* exemplar = new (std::nothrow) ExemplarSeizureWidget(this);
        if (!exemplar) {
            qCritical().noquote() << "ReportMarkersWidget::createVisualizationWidgets() - allocation of new object failed.";
            return false;
        }
        // Recorded before it is filled, so a form left half built by a later failure is still
        // deleted at the next refresh.
        exemplarWidgets.push_back(exemplar);
        Ui::ExemplarSeizureWidget* f = exemplar->form();
        const QString colour = reference ? QStringLiteral("#2c5269") : QStringLiteral("#00aaff");
        f->exemplarSeizureTitleLbl->setText(
            tr("<html><head/><body><p><span style=\" font-size:8pt; font-weight:600; color:%1;\">Activity ").arg(colour)
            + QString::number(n)
            + (reference ? tr(" - Reference period</span></p></body></html>")
                         : tr(" - Current period</span></p></body></html>")));
        f->montageNameDescLbl->setText(tr("Montage: "));
        f->lowPassDescLbl->setText(tr("Lowpass: "));
        f->highPassDescLbl->setText(tr("Highpass: "));
        f->notchDescLbl->setText(tr("Notch: "));
        f->xResolutionDescLbl->setText(tr("x axis: "));
        f->yResolutionDescLbl->setText(tr("y axis: "));
        f->markerPositionDescLbl->setText(tr("Date: "));
        f->commentDescLbl->setText(tr("Comment: "));
        f->markerTypeDescLbl->setText(tr("Type: "));
        // Stored values are shown as they are, never as markup.
        const std::pair<QLabel*, QString> values[] = {
            {f->montageLbl, s.montageName},
            {f->lowPassLbl, s.filterLP},
            {f->highPassLbl, s.filterHP},
            {f->notchLbl, s.filterNotch},
            {f->xResolutionLbl, s.xEEGResolution},
            {f->yResolutionLbl, s.yEEGResolution},
            {f->markerPositionLbl, s.beginTimeString.section(QLatin1Char(' '), 0, 0)},
            {f->commentLbl, s.comment},
            {f->markerTypeLbl, s.markerTypeName},
        };
        for (const auto& [label, text] : values) {
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
        }
        for (const auto& [order, image] : s.images) {
            auto* label = new (std::nothrow) QLabel(QString(), exemplar);
            if (!label) {
                qCritical().noquote() << "ReportMarkersWidget::createVisualizationWidgets() - allocation of new object "
                                         "failed.";
                return false;
            }
            label->setPixmap(image);
            label->adjustSize();
            imageLabels.push_back(label);
            f->eegImagesLayout->addWidget(label, order);
        }
        // A marker without a stored spectrogram still gets a label, holding a null pixmap.
        auto it = spectrograms.find(s.markerid);
        auto* spectrogram = new (std::nothrow) QLabel(QString(), exemplar);
        if (!spectrogram) {
            qCritical().noquote() << "ReportMarkersWidget::createVisualizationWidgets() - allocation of new object failed.";
            return false;
        }
        spectrogram->setObjectName(QStringLiteral("spectrogramImageLbl"));
        // Spectrograms are stored at twice the EEG pictures' resolution: shown at their width.
        QPixmap picture = it != spectrograms.end() ? it->second : QPixmap();
        // The pixel ratio shrinks the display without resampling: a picture 2000 pixels wide gets
        // ratio 2.0 and takes 1000 units, while one of 800 is left alone.
        if (picture.width() > kShownSpectrogramWidth)
            picture.setDevicePixelRatio(qreal(picture.width()) / kShownSpectrogramWidth);
        spectrogram->setPixmap(picture);
        spectrogram->adjustSize();
        f->eegImagesLayout->addWidget(spectrogram, int(s.images.size()));
        markerEEGsLayout->addWidget(exemplar, firstRow + n - 1, 0);
    }
    return true;
}

void ReportMarkersWidget::deleteVisualizationWidgets()
{
    // The image labels are children of the forms, so they must go first. Deleting a form deletes
    // its children too, and this loop would then delete the same labels a second time. The
    // spectrogram labels are not in the list and go with their form.
    for (QLabel* label : imageLabels)
        delete label;
    imageLabels.clear();
    for (ExemplarSeizureWidget* exemplar : exemplarWidgets)
        delete exemplar;
    exemplarWidgets.clear();
}
