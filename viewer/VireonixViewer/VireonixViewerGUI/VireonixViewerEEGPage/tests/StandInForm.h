/*
 * Builds the widget tree that the EEG page expects around itself: the legend, plot and time line
 * in a vertical layout, and the combo boxes, time fields and buttons as further children that are
 * found by object name. The page is created first and the children are added afterwards, so a
 * lookup by name can succeed only once the constructor has finished. The page owns the whole tree,
 * and deleting it is all the cleanup there is. The page movement settings go separately, through
 * an INI file.
 */
#pragma once

// The main window form's part for the EEG page, as the tests and the benchmark build it: the
// page's children by object name, with the form's item texts.

#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>

#include <dbwatcher/WatcherSupport.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx::viewertest {

// The page movement in percent of the visible page (the user's setting), with a short
// auto-scroll interval.
inline void setPageMovement(int percent)
{
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/eegAreaPercentMovementValue"), percent);
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/autoScrollSecondsValue"), 0.1);
    // Writes the values to the file now, so that a QSettings object opened on it later reads them.
    settings.sync();
}

struct StandInForm
{
    StandInForm()
    {
        // Has no parent widget, so the destructor has to delete it.
        page = new VireonixEEGPlotWidget(nullptr);
        page->resize(1200, 500);
        auto* layout = new QVBoxLayout(page);
        legend = new VireonixEEGPlotLegend(page);
        legend->setObjectName(QStringLiteral("eegPlotLegend"));
        // The named layout sits inside an outer one. Adding it there makes it a descendant of the
        // legend, which a recursive findChild() reaches.
        auto* legendOuter = new QVBoxLayout(legend);
        auto* legendLayout = new QVBoxLayout();
        legendLayout->setObjectName(QStringLiteral("legendLayout"));
        legendOuter->addLayout(legendLayout);
        plot = new VireonixEEGPlot(page);
        plot->setObjectName(QStringLiteral("eegPlot"));
        plot->setMinimumSize(1000, 350);
        timeLine = new VireonixEEGPlotTimeLine(page);
        timeLine->setObjectName(QStringLiteral("eegPlotTimeLine"));
        layout->addWidget(legend);
        layout->addWidget(plot);
        layout->addWidget(timeLine);
        // Item order matters as well as the texts: Qt makes the first item added to an empty box
        // the current one, so this box starts at "0.080".
        combo("xAxisResolutionDropDown", {"0.080", "0.120", "0.165", "0.245", "0.330", "0.660", "1.000", "2.000", "3.000",
                                          "5.000", "10.000"});
        combo("yAxisResolutionDropDown", {"10", "20", "30", "50", "70", "90", "120", "130", "170", "210", "250", "375",
                                          "500", "750", "1000", "2000", "5000", "10000"});
        // With no items the box has no current entry, and its index is -1.
        combo("montageComboBox", {});
        combo("filterHighPass", {"0.5 Hz", "1.0 Hz", "2.0 Hz", "5.0 Hz"});
        combo("filterLowPass", {"10.0 Hz", "15.0 Hz", "20.0 Hz", "30.0 Hz", "45.0 Hz", "48.0 Hz"});
        auto* timeBox = new QLineEdit(page);
        timeBox->setObjectName(QStringLiteral("timeBox"));
        timeBox->setInputMask(QStringLiteral("9999-99-99 99:99:99"));
        // Fits the input mask digit for digit, although month 00 and day 00 name no real date.
        timeBox->setText(QStringLiteral("2000-00-00 00:00:00"));
        auto* helper = new QDateTimeEdit(page);
        helper->setObjectName(QStringLiteral("timeBoxHelper"));
        helper->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        auto* notch = new QToolButton(page);
        notch->setObjectName(QStringLiteral("notchFilterCheckBox"));
        // A checkable button starts unchecked, whatever its text says.
        notch->setCheckable(true);
        notch->setText(QStringLiteral("On"));
        for (const char* name : {"leftBtn", "rightBtn", "autoScrollBtn", "autoScrollFastBtn", "defaultZoomBtn", "zoomBtn",
                                 "measureBtn"}) {
            auto* b = new QPushButton(page);
            b->setObjectName(QString::fromLatin1(name));
        }
    }
    ~StandInForm() { delete page; }
    // A copy would hold the same page pointer and delete it a second time.
    StandInForm(const StandInForm&) = delete;
    StandInForm& operator=(const StandInForm&) = delete;
    // Searches the tree by name on each call, so the name must match the one given to combo() in
    // the constructor.
    QComboBox* filterLowPass() const { return page->findChild<QComboBox*>(QStringLiteral("filterLowPass")); }
    void combo(const char* name, const QStringList& items)
    {
        auto* c = new QComboBox(page);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
    }
    VireonixEEGPlotWidget* page = nullptr;
    // This pointer and the two below do not own their widgets; they dangle once the page is
    // deleted.
    VireonixEEGPlot* plot = nullptr;
    VireonixEEGPlotLegend* legend = nullptr;
    VireonixEEGPlotTimeLine* timeLine = nullptr;
};

} // namespace vx::viewertest
