// The main window's form on a constructed window: tree, name lookups, texts, focus chain,
// visibility, size limits and resources.

#include "MainFormTree.h"

#include <vireonixviewermainui/VireonixWindow.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QXmlStreamReader>

#include <map>
#include <memory>
#include <set>

namespace {

// Gives every test a newly built window, so states changed by one test, such as hidden pages or
// typed text, do not reach the next. Building widgets requires a running QApplication. Objects are
// looked up by name through named() and get(), or reached directly as members of the window.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override { window = std::make_unique<VireonixWindow>(QString(), nullptr); }

    // Finds an object of the form by its object name at any depth. The window is answered
    // separately because findChildren looks at descendants and leaves out the object it is called
    // on. The result is null both when the name is missing and when it occurs twice, so one null
    // check in a test covers both cases.
    QObject* named(const QString& name) const
    {
        if (name == QLatin1String("VireonixWindow"))
            return window.get();
        // The insides of the promoted widgets are theirs, not the form's.
        QList<QObject*> all = window->findChildren<QObject*>(name);
        // The walk starts at the parent of the found object, so an ImplantLocationWidget itself
        // stays findable and just the objects below it are dropped. Without this step, an inner
        // object that shares a name with one of the form would make the count two and the lookup
        // null.
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](QObject* o) {
                                     for (QObject* p = o->parent(); p; p = p->parent())
                                         if (p->inherits("ImplantLocationWidget"))
                                             return true;
                                     return false;
                                 }),
                  all.end());
        // A duplicate name is treated as not found, instead of picking one of the candidates by
        // chance.
        return all.size() == 1 ? all.first() : nullptr;
    }
    // Typed form of named(). A missing name, a duplicate or a wrong class adds a failure with the
    // name and returns null. The check is an EXPECT because the ASSERT macros return without a
    // value and do not compile in a function that returns a pointer. The cast also accepts a base
    // class, so QTextEdit works for a class derived from it.
    template<class T> T* get(const char* name) const
    {
        auto* object = qobject_cast<T*>(named(QString::fromLatin1(name)));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }
    // The place of a widget or a nested layout in its layout: grid row, column and spans, or the
    // box index in the row.
    static bool placeIn(QLayout* layout, QObject* child, int place[4])
    {
        // Spacers take part in the count although they match no child, since both their widget and
        // their layout are null. In a box row that starts with a spacer, the first button is
        // therefore at index 1, and the table has to number it that way.
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            // An item holds either a widget or a nested layout, so comparing both lets the same
            // loop place either kind.
            if (item->widget() != child && item->layout() != child)
                continue;
            // A grid keeps its items in a list whose index says nothing about the cell, so the
            // cell and the spans are asked for by that index.
            if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
                grid->getItemPosition(i, &place[0], &place[1], &place[2], &place[3]);
            } else {
                place[0] = i;
                // A box layout has no columns, so -1 stands in the column and 1 in both spans. A
                // table row for a widget in a box has to carry the same values: the third item
                // gives 2, -1, 1, 1.
                place[1] = -1;
                place[2] = place[3] = 1;
            }
            return true;
        }
        // The array is left untouched when the child is not in this layout.
        return false;
    }
    // Sizes are valid only after the pending events have run, because Qt posts layout requests and
    // handles them later. The second round picks up events that were posted while the first was
    // handled. The window can end up larger than asked for when its minimum size is above the
    // given one, so tests should read the real size back.
    void showAndLayOut(int width, int height)
    {
        window->resize(width, height);
        window->show();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Owns the window and through it all child widgets, so pointers from named() and get() are
    // valid until the fixture is destroyed at the end of the test.
    std::unique_ptr<VireonixWindow> window;
};

// Compares the constructed window with kFormTree, one row per object. Three kinds of row take
// different ways through the loop: the main layout of a widget, a layout nested in another layout,
// and a widget. A failed ASSERT ends the whole test, so the rows after it are not checked in that
// run.
TEST_F(MainFormTest, EveryNamedObjectHasItsClassParentAndPlace)
{
    std::set<QString> seen;
    for (const FormNode& node : kFormTree) {
        const QString name = QString::fromLatin1(node.name);
        SCOPED_TRACE(node.name);
        // The insertion fails on a second row with the same name, which separates a mistake in the
        // table from a duplicate in the window, reported just below.
        EXPECT_TRUE(seen.insert(name).second) << "named twice in the table";
        QObject* object = named(name);
        ASSERT_NE(object, nullptr) << "not found exactly once";
        // Compares the exact class, not a base class. A promoted widget that was built as its
        // plain Qt base class fails here, although a cast to the base would succeed.
        EXPECT_STREQ(object->metaObject()->className(), node.className);
        if (node.isLayout) {
            auto* layout = qobject_cast<QLayout*>(object);
            ASSERT_NE(layout, nullptr);
            // A layout row with a parent names the widget on which the layout is set, and there is
            // no cell to check, so the row ends here. A row with an empty parent is a nested
            // layout and goes on to the place check shared with the widgets.
            if (node.parent[0] != '\0') {
                auto* owner = qobject_cast<QWidget*>(named(QString::fromLatin1(node.parent)));
                ASSERT_NE(owner, nullptr);
                EXPECT_EQ(owner->layout(), layout) << "not the layout of " << node.parent;
                continue;
            }
        } else {
            auto* widget = qobject_cast<QWidget*>(object);
            ASSERT_NE(widget, nullptr);
            // Guards the next line, which reads the parent's name.
            ASSERT_NE(widget->parentWidget(), nullptr);
            EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(node.parent));
            // A widget without a layout gets no cell check. If its parent is a splitter, the row
            // field holds its index there, because the order in a splitter decides which pane
            // comes first. For other parents the position is not compared.
            if (node.layout[0] == '\0') {
                if (auto* splitter = qobject_cast<QSplitter*>(widget->parentWidget())) {
                    EXPECT_EQ(splitter->indexOf(widget), node.row);
                }
                continue;
            }
        }
        auto* layout = qobject_cast<QLayout*>(named(QString::fromLatin1(node.layout)));
        ASSERT_NE(layout, nullptr) << node.layout;
        // The start value -2 is neither a row or column number nor the -1 that placeIn() writes
        // for boxes, so a value that was not filled in cannot match a table row by accident.
        int place[4] = {-2, -2, -2, -2};
        // This has to be an ASSERT, as the four comparisons below mean something only after the
        // child was found.
        ASSERT_TRUE(placeIn(layout, object, place)) << "not in " << node.layout;
        EXPECT_EQ(place[0], node.row);
        EXPECT_EQ(place[1], node.column);
        EXPECT_EQ(place[2], node.rowSpan);
        EXPECT_EQ(place[3], node.columnSpan);
    }
    // The two scroll areas show the details pane and the report's content.
    EXPECT_EQ(get<QScrollArea>("patientsDetailsScrollArea")->widget(), named(QStringLiteral("patientDetailsWidget")));
    EXPECT_EQ(get<QScrollArea>("reportDataScrollArea")->widget(), named(QStringLiteral("scrollAreaWidgetContents")));
    // Docks and tool bars are placed by the main window itself, so their areas are asked from it
    // and not from a layout of the form.
    EXPECT_EQ(window->dockWidgetArea(window->globalMarkerList), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->toolBarArea(window->toolBar), Qt::TopToolBarArea);
    EXPECT_EQ(window->centralWidget(), window->centralwidget);
}

// What the page classes look up when they initialise: each name found exactly once, with its
// class, among the descendants of the object they search from. The search root is the looking
// object or an ancestor of it.
struct Lookup
{
    // Object name of the widget whose class does the search. It is resolved with named(), so it
    // must be unique in the window.
    const char* looker;
    // Number of parent() steps from the looker to the object searched from, with 0 for the looker
    // itself. Example: three steps up from reviewWidget must reach an object above
    // globalMarkerList, whose parent is the window. Putting another container widget around a page
    // changes which object a given number reaches.
    int levelsUp;
    // Checked with inherits(), so a base class is enough here, unlike the exact class names in
    // kFormTree.
    const char* className;
    // All names in one row share the same looker, number of steps and class.
    QStringList names;
};

// Repeats the searches from the form's side. Renaming an object, giving a name twice or moving a
// widget out of the subtree it is searched in fails here with the looker, the steps and the name.
// A lookup by findChild would otherwise return null or one of several matches without any message.
TEST_F(MainFormTest, EveryLookupOfThePageClassesFindsItsObjectOnce)
{
    // The adjacent literals are joined by the compiler into one string, so each line but the last
    // has to end with a space. Without it, the last name of one line and the first of the next
    // would melt into a single name that matches nothing.
    const QString seizureDetails = QStringLiteral(
        "refSeizLbl curSeizLbl refDaysTotalSeizLbl curDaysTotalSeizLbl refUsageSeizLbl curUsageSeizLbl arrowUsageSeizLbl "
        "refUsageDaySeizLbl curUsageDaySeizLbl arrowUsageDaySeizLbl refUsageNightSeizLbl curUsageNightSeizLbl "
        "arrowUsageNightSeizLbl refUsagePerDaySeizLbl curUsagePerDaySeizLbl arrowUsagePerDaySeizLbl refSeizuresSeizLbl "
        "curSeizuresSeizLbl arrowSeizuresSeizLbl refSeizureRateSeizLbl curSeizureRateSeizLbl arrowSeizureRateSeizLbl "
        "refSeizureRatePerDaySeizLbl curSeizureRatePerDaySeizLbl arrowSeizureRateOfRecordingSeizLbl "
        "refDiaryEntriesSeizLbl curDiaryEntriesSeizLbl arrowDiaryEntriesSeizLbl");
    const QString summary = QStringLiteral(
        "refSumLbl curSumLbl refDaysTotalSumLbl curDaysTotalSumLbl refUsageSumLbl curUsageSumLbl arrowUsageSumLbl "
        "refSeizuresSumLbl curSeizuresSumLbl arrowSeizuresSumLbl refSeizureRateSumLbl curSeizureRateSumLbl "
        "arrowSeizureRateSumLbl refDiaryEntriesSumLbl curDiaryEntriesSumLbl arrowDiaryEntriesSumLbl "
        "refMedianNocSleepSumLbl curMedianNocSleepSumLbl arrowMedianNocSleepSumLbl refNocSeizuresSumLbl "
        "curNocSeizuresSumLbl arrowNocSeizuresSumLbl");
    const QString nocturnal = QStringLiteral(
        "refLbl curLbl totalSeizuresRefLbl totalSeizuresCurLbl totalSeizuresTrendPic nocturnalSeizuresRefLbl "
        "nocturnalSeizuresCurLbl nocturnalSeizuresTrendPic wakeSeizuresRefLbl wakeSeizuresCurLbl wakeSeizuresTrendPic "
        "remSeizuresRefLbl remSeizuresCurLbl remSeizuresTrendPic n1SeizuresRefLbl n1SeizuresCurLbl n1SeizuresTrendPic "
        "n2SeizuresRefLbl n2SeizuresCurLbl n2SeizuresTrendPic n3SeizuresRefLbl n3SeizuresCurLbl n3SeizuresTrendPic "
        "refIconNocturnalPlotLegendLbl refTextNocturnalPlotLegendLbl curIconNocturnalPlotLegendLbl "
        "curTextNocturnalPlotLegendLbl");
    const QString sleepStages = QStringLiteral(
        "refPeriodSleepStageDescLbl curPeriodSleepStageDescLbl daysOfRecordingSleepRefLbl daysOfRecordingSleepCurLbl "
        "medianNocturnalSleepPeriodTimeRefLbl medianNocturnalSleepPeriodTimeCurLbl arrSleepTimeIconLbl "
        "medianNocturnalSleepTimeRefLbl medianNocturnalSleepTimeCurLbl arrMsntIconLbl medianWakeAfterSleepRefLbl "
        "medianWakeAfterSleepCurLbl arrWasoIconLbl medianRemRefLbl medianRemCurLbl arrMRemIconLbl medianN1RefLbl "
        "medianN1CurLbl arrMN1IconLbl medianN2RefLbl medianN2CurLbl arrMN2IconLbl medianN3RefLbl medianN3CurLbl "
        "arrMN3IconLbl percentageDaysWNapsRefLbl percentageDaysWNapsCurLbl arrPdwnIconLbl medianDurationNapsRefLbl "
        "medianDurationNapsCurLbl arrMdnIconLbl SleepStageLbl sleepLegend1Label sleepLegend2Label sleepLegend3Label "
        "sleepLegend4Label sleepLegend5Label");
    // Dropping empty parts makes a doubled space harmless. An empty name would otherwise be passed
    // to findChildren.
    auto split = [](const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    // A name has to be unique only below the root that its row reaches. When a page gains a new
    // lookup, a row belongs here with the number of steps that its search really takes, because
    // the test knows nothing of searches that are not listed.
    const Lookup lookups[] = {
        // review page
        {"reviewWidget", 0, "QSplitter", {"splitter"}},
        {"reviewWidget", 0, "VireonixSpectrogramWidget", {"spectrogramWidget"}},
        {"reviewWidget", 0, "VireonixTrendingWidget", {"trendingWidget"}},
        {"reviewWidget", 0, "VireonixEEGPlotWidget", {"eegPlotWidget"}},
        {"reviewWidget", 0, "VireonixPlotGlobalTime", {"globalTimePlot"}},
        {"reviewWidget", 3, "QToolButton", {"trendingViewBtn", "spectrogramViewBtn"}},
        {"reviewWidget", 3, "MarkerList", {"globalMarkerList"}},
        {"globalTimePlot", 1, "QComboBox", {"globalTimeZoomDropDown"}},
        {"globalTimePlot", 1, "QPushButton", {"globalTimeLeftBtn", "globalTimeRightBtn"}},
        {"spectrogramWidget", 2, "VireonixPlotGlobalTime", {"globalTimePlot"}},
        {"spectrogramWidget", 1, "QPushButton", {"spectrogramLeftBtn", "spectrogramRightBtn"}},
        {"spectrogramWidget", 0, "VireonixTFPlotTimeLine", {"spectrogramTimeLine"}},
        {"spectrogramWidget", 0, "QSlider", {"maxIntensitySlider"}},
        {"spectrogramWidget", 0, "QWidget", {"maxIntensityColorWidget"}},
        {"spectrogramWidget", 0, "QLabel",
         {"minIntensityColorLbl", "maxIntensityColorLbl", "minIntensityColorLbl2", "maxIntensityColorLbl2"}},
        {"spectrogramWidget", 0, "QComboBox", {"spectrogramZoomDropDown"}},
        {"spectrogramWidget", 0, "VireonixTFPlotWidget", {"vireonixTFPlotWidget"}},
        {"vireonixTFPlotWidget", 0, "QGridLayout", {"tfPlotsLayout"}},
        {"trendingWidget", 2, "VireonixPlotGlobalTime", {"globalTimePlot"}},
        {"trendingWidget", 1, "QComboBox", {"zoomDropDown"}},
        {"trendingWidget", 1, "QPushButton", {"trendLeftBtn", "trendRightBtn"}},
        {"trendingWidget", 0, "QLabel", {"currentTimeLbl"}},
        {"trendingWidget", 0, "VireonixMarkerPlot", {"markerPlot"}},
        {"trendingWidget", 0, "VireonixAEEGPlot", {"aEEGPlot"}},
        {"trendingWidget", 0, "VireonixFreqtrendPlot", {"freqtrendPlot"}},
        {"trendingWidget", 0, "VireonixHypnogram", {"hypnogramPlot"}},
        {"trendingWidget", 0, "VireonixPlotTimeLine", {"plotTimeLine"}},
        {"trendingWidget", 0, "QToolButton", {"collapseAEEGBtn", "collapseFreqtrendBtn", "collapseHypnogramBtn"}},
        {"trendingWidget", 0, "QFrame", {"aEEGHLineFrame", "freqtrendHLineFrame", "hypnogramHLineFrame"}},
        // EEG page
        {"eegPlotWidget", 0, "VireonixEEGPlot", {"eegPlot"}},
        {"eegPlotWidget", 0, "VireonixEEGPlotTimeLine", {"eegPlotTimeLine"}},
        {"eegPlotWidget", 0, "VireonixEEGPlotLegend", {"eegPlotLegend"}},
        {"eegPlotWidget", 0, "QComboBox",
         {"xAxisResolutionDropDown", "yAxisResolutionDropDown", "montageComboBox", "filterHighPass", "filterLowPass"}},
        {"eegPlotWidget", 0, "QLineEdit", {"timeBox"}},
        {"eegPlotWidget", 0, "QDateTimeEdit", {"timeBoxHelper"}},
        {"eegPlotWidget", 0, "QToolButton", {"notchFilterCheckBox"}},
        {"eegPlotWidget", 0, "QPushButton",
         {"leftBtn", "rightBtn", "autoScrollBtn", "autoScrollFastBtn", "defaultZoomBtn", "zoomBtn", "measureBtn"}},
        {"eegPlotLegend", 0, "QVBoxLayout", {"legendLayout"}},
        // marker list
        {"globalMarkerList", 0, "MarkerRatingWidget", {"ratingWidget"}},
        {"globalMarkerList", 0, "QToolButton",
         {"createdRatingFilterBtn", "approvedRatingFilterBtn", "rejectedRatingFilterBtn", "uncertainRatingFilterBtn",
          "lockedRatingFilterBtn", "filterTypeToolBtn"}},
        {"globalMarkerList", 0, "MarkerListTableView", {"markerListView"}},
        {"ratingWidget", 0, "QToolButton",
         {"ratingApproveBtn", "ratingRejectBtn", "ratingUncertainBtn", "selectPreviousMarkerBtn", "selectNextMarkerBtn"}},
        {"ratingWidget", 0, "TextEdit", {"ratingCommentTextEdit"}},
        {"ratingWidget", 0, "QCheckBox", {"addToReportCheckBox", "enableAutoSelectNextMarkerCheckBox"}},
        // patient manager page
        {"patientManagerWidget", 0, "QPushButton", {"clearSearchBtn"}},
        {"patientManagerWidget", 0, "QLineEdit", {"searchLineEdit"}},
        {"patientManagerWidget", 0, "QToolButton", {"selectColumns", "createPatientBtn"}},
        {"patientManagerWidget", 0, "PatientsTableView", {"patientsTableView"}},
        {"patientManagerWidget", 0, "PatientDetailsWidget", {"patientDetailsWidget"}},
        {"patientDetailsWidget", 0, "PatientInformationWidget", {"patientInformationWidget"}},
        {"patientDetailsWidget", 0, "DataInformationWidget", {"dataInformationWidget"}},
        {"patientDetailsWidget", 0, "AdditionalOptionsWidget", {"additionalOptionsWidget"}},
        {"patientDetailsWidget", 0, "QLabel", {"detailsPatientDescLbl"}},
        {"patientDetailsWidget", 0, "QPushButton", {"showAdditionalOptionsBtn"}},
        {"patientInformationWidget", 0, "QLabel",
         {"patientIDLbl", "lastNameLbl", "firstNameLbl", "birthDateLbl", "sexLbl", "treatmentPhysicianLbl",
          "implantIDLbl", "implantLocationLbl", "implantOrientationIconLbl", "seizureTypeLabel"}},
        {"patientInformationWidget", 0, "QWidget", {"implantLocationViewWidget"}},
        {"patientInformationWidget", 0, "FocusLineEdit",
         {"patientIDLineEdit", "lastNameLineEdit", "firstNameLineEdit", "birthDateLineEdit"}},
        {"patientInformationWidget", 0, "FocusComboBox", {"sexCmb", "treatmentPhysicianCmb"}},
        {"patientInformationWidget", 0, "ImplantLocationWidget", {"implantLocationWidget"}},
        {"patientInformationWidget", 0, "SeizureTypePatientInfoWidget", {"seizureTypesWidget"}},
        {"patientInformationWidget", 0, "QPushButton",
         {"patIDEditBtn", "lastNameEditBtn", "firstNameEditBtn", "birthDateEditBtn", "sexEditBtn",
          "treatingPhysicianEditBtn", "implantLocationEditBtn", "seizureTypeEditBtn", "moreDeviceInfoBtn"}},
        {"patientInformationWidget", 0, "QCheckBox", {"focalCheckBox", "generalizedCheckBox", "unknownCheckBox"}},
        {"patientInformationWidget", 0, "CommentTextEdit", {"commentTextEdit"}},
        {"patientInformationWidget", 0, "QGridLayout", {"patInfoLayout"}},
        {"patientInformationWidget", 0, "QToolButton",
         {"openPatientBtn", "generateReportBtn", "connectionBtn", "importManuallyBtn", "exportToEDFBtn"}},
        {"dataInformationWidget", 0, "QLabel",
         {"startRecordingTimeLbl", "endRecordingTimeLbl", "availableAmountDataLbl", "newDataSinceReviewLbl",
          "dateOfLastReviewLbl", "dataAnalyzedLegendLbl"}},
        {"dataInformationWidget", 0, "VireonixPlotGlobalTime", {"patientDataOverviewPlot"}},
        {"patientDataOverviewPlot", 1, "QComboBox", {"patientDataOverviewZoomDropDown"}},
        {"patientDataOverviewPlot", 1, "QPushButton", {"patientDataOverviewLeftBtn", "patientDataOverviewRightBtn"}},
        {"additionalOptionsWidget", 0, "ConsentAreaWidget", {"consentAreaWidget"}},
        {"additionalOptionsWidget", 0, "QToolButton", {"sendSystemLogBtn"}},
        {"consentAreaWidget", 0, "QLabel", {"routDataToClinicConsentLbl"}},
        {"consentAreaWidget", 0, "QPushButton", {"withdrawRouteDataConsentBtn"}},
        {"VireonixWindow", 0, "QToolButton", {"generateReportBtn"}},
        // report page
        {"reportingWidget", 0, "ReportEditWidget", {"reportEditWidget"}},
        {"reportingWidget", 0, "ReportDataWidget", {"reportDataWidget"}},
        {"reportingWidget", 0, "QDateEdit",
         {"reportRefPeriodBeginDateEdit", "reportRefPeriodEndDateEdit", "reportCurrentPeriodBeginDateEdit",
          "reportCurrentPeriodEndDateEdit"}},
        {"reportEditWidget", 0, "QLineEdit", {"reportedByLineEdit"}},
        {"reportEditWidget", 0, "QLabel", {"reportRefPeriodDescLbl", "reportCurrPeriodDescLbl"}},
        {"reportEditWidget", 0, "ReportTextEdit",
         {"indicationForTestingTextEdit", "summarayFindingsTextEdit", "diagnosticSignificanceTextEdit",
          "clinicalCommentTextEdit"}},
        {"reportEditWidget", 0, "QPushButton", {"copyFromVireonixPatCommentBtn"}},
        {"reportDataWidget", 0, "QToolButton", {"clearAllToolBtn", "createPDFToolBtn"}},
        {"reportDataWidget", 0, "ReportPatientInfoWidget", {"reportPatientInfoWidget"}},
        {"reportDataWidget", 0, "ReportStatisticsWidget", {"reportStatisticsWidget"}},
        {"reportDataWidget", 0, "ReportDetailsWidget", {"reportDetailsWidget"}},
        {"reportDataWidget", 0, "QLabel", {"noRatedMarkerCautionLbl"}},
        {"reportPatientInfoWidget", 0, "QLabel",
         {"reportForPatientIdTitleLbl", "pInfoNameLbl", "pInfoDateOfBirthLbl", "pInfoAgeAtStudyTimeLbl", "pInfoSexLbl",
          "pInfoThreatingPhysicianLbl", "pInfoImplantIDLbl", "pInfoLocationLbl", "qInfoLocationIconLbl",
          "pInfoSeizureTypeLbl"}},
        {"reportStatisticsWidget", 0, "QLabel", split(summary)},
        {"reportStatisticsWidget", 1, "QLabel", split(seizureDetails)},
        {"reportDetailsWidget", 0, "SeizurePeriodicityWidget", {"seizurePeridiocityPlotsWidget"}},
        {"reportDetailsWidget", 0, "SeizuresOverTimeWidget", {"seizuresOverTimeWidget"}},
        {"reportDetailsWidget", 0, "ReportMarkersWidget", {"markerEEGsWidget"}},
        {"reportDetailsWidget", 0, "NocturnalSleepWidget", {"nocturnalSleepWidget"}},
        {"reportDetailsWidget", 0, "SleepStageWidget", {"sleepStageWidget"}},
        {"reportDetailsWidget", 0, "QVBoxLayout", {"sleepTitleLayout"}},
        {"seizuresOverTimeWidget", 0, "QGridLayout", {"seizuresOverTimeLayoutPeriods", "seizuresOverTimeLayoutRate"}},
        {"nocturnalSleepWidget", 1, "QLabel", {"nocturnalSleepLbl"}},
        {"nocturnalSleepWidget", 0, "QLabel", split(nocturnal)},
        {"nocturnalSleepWidget", 0, "QWidget", {"nocturnalSleepPlotWidget"}},
        {"nocturnalSleepWidget", 0, "QGridLayout", {"nocturnalSleepPlotLayout"}},
        {"nocturnalSleepWidget", 2, "ReportStatisticsWidget", {"reportStatisticsWidget"}},
        {"nocturnalSleepWidget", 2, "QLabel",
         {"descNocSeizuresSumLbl", "refNocSeizuresSumLbl", "curNocSeizuresSumLbl", "arrowNocSeizuresSumLbl"}},
        {"sleepStageWidget", 0, "QGridLayout", {"sleepStageLayout"}},
        {"sleepStageWidget", 2, "QLabel", split(sleepStages)},
        {"sleepStageWidget", 2, "QGridLayout", {"sleepStageInfoTableLayout", "sleepStageLegendTableLayout"}},
        {"sleepStageWidget", 2, "QWidget", {"sleepStageDistributionPlot"}},
        {"sleepStageWidget", 2, "QVBoxLayout", {"sleepTitleLayout"}},
        {"sleepStageWidget", 4, "ReportStatisticsWidget", {"reportStatisticsWidget"}},
        {"sleepStageWidget", 4, "QLabel",
         {"descMedianNocSleepSumLbl", "refMedianNocSleepSumLbl", "curMedianNocSleepSumLbl",
          "arrowMedianNocSleepSumLbl"}},
        {"seizurePeridiocityPlotsWidget", 0, "QGridLayout", {"periodicityPlotLayout"}},
        {"seizurePeridiocityPlotsWidget", 0, "QLabel",
         {"seizureNumberLabel", "refSampleLineDescLbl", "curSampleLineDescLbl", "refSampleBoxDescLbl",
          "curSampleBoxDescLbl"}},
        {"markerEEGsWidget", 0, "QGridLayout", {"markerEEGsLayout"}},
    };
    for (const Lookup& lookup : lookups) {
        QObject* root = named(QString::fromLatin1(lookup.looker));
        ASSERT_NE(root, nullptr) << lookup.looker;
        // Goes up through QObject parents, which include helper objects such as the viewport of a
        // scroll area or a splitter. These count as steps too.
        for (int i = 0; i < lookup.levelsUp; ++i) {
            root = root->parent();
            // Too many steps would run past the topmost object and end in a null root.
            ASSERT_NE(root, nullptr) << lookup.looker;
        }
        for (const QString& name : lookup.names) {
            // The message reads, for example, "reviewWidget (3 up) looks for globalMarkerList",
            // which is the table row in words.
            SCOPED_TRACE(QStringLiteral("%1 (%2 up) looks for %3").arg(lookup.looker).arg(lookup.levelsUp).arg(name)
                             .toStdString());
            // Searches without the filter of named(), since a search from this root would meet the
            // insides of promoted widgets as well. The root itself is not part of the result.
            const QList<QObject*> found = root->findChildren<QObject*>(name);
            // Must stop on a mismatch, as first() on an empty list is not allowed. Two matches are
            // as wrong as none, because a search by name could then return either of them.
            ASSERT_EQ(found.size(), 1);
            EXPECT_TRUE(found.first()->inherits(lookup.className)) << found.first()->metaObject()->className();
        }
    }
    // The details pane lies in the scroll area's viewport, the trend and spectrogram views search the
    // review page through the splitter, the marker list is the window's own dock.
    EXPECT_EQ(named(QStringLiteral("splitter"))->parent(), named(QStringLiteral("reviewWidget")));
    EXPECT_EQ(window->globalMarkerList->parent(), window.get());
}

// Pins the texts as they stand before any translation, character by character, including leading
// and trailing spaces. The source text is also the key under which Qt looks up a translation, so a
// changed letter or space can leave the translated window with an untranslated text.
TEST_F(MainFormTest, TextsAreTheSourceTextsWithoutTranslators)
{
    struct Text
    {
        // Resolved with named(), so a row can stand for an action as well as for a widget or the
        // window.
        const char* name;
        // Name of a Qt property, read by string. A misspelled one yields an invalid value that
        // converts to an empty text, which fails in every row that expects some text.
        const char* property;
        // For QString comparison null and empty are equal, so QString() expects a text without
        // characters.
        QString text;
    };
    // The micro sign is given by its code point, so the encoding of the source file plays no part.
    // The Greek letter mu looks the same but is another character and would not compare equal.
    const QChar micro(0x00B5);
    // Texts of masked fields are what the mask leaves over. With the mask 0000-00-00 and no digits
    // entered, the blanks are removed and the two separators remain, hence "--" for the birth
    // date. The headline with QChar(0x00A0) contains a no-break space, which differs from an
    // ordinary space in the comparison.
    const Text texts[] = {
        {"VireonixWindow", "windowTitle", VireonixWindow::titleWithoutPatient()},
        {"toolBar", "windowTitle", QStringLiteral("Toolbar")},
        {"globalMarkerList", "windowTitle", QStringLiteral("Markerlist")},
        {"actionExit", "toolTip", QStringLiteral("Exits the application")},
        {"actionAbout", "whatsThis", QStringLiteral("Information about Corvane")},
        {"actionMarker_List", "text", QStringLiteral("Show Markerlist")},
        {"actionOpen_patient_recording", "iconText", QStringLiteral("Open EEG")},
        {"actionImportPatient", "iconText", QStringLiteral("Open EEG")},
        {"actionImportPatient", "toolTip", QStringLiteral("Import EEG")},
        {"actionAtlas_eeg", "text", QStringLiteral("Atlas of subcutaneous EEG")},
        {"actionSend_log_files", "text", QStringLiteral("Send log files...")},
        {"actionSend_log_files", "toolTip", QStringLiteral("Sending logfiles to Halden")},
        {"openPatientManagementViewBtn", "text", QStringLiteral("Return to database")},
        {"trendingViewBtn", "toolTip", QStringLiteral("Open trending view (Ctrl+T)")},
        {"spectrogramViewBtn", "toolTip", QStringLiteral("Open spectrogram view (Ctrl+S)")},
        {"editCommentBtn", "toolTip", QStringLiteral("Edit patient comment (Ctrl+E)")},
        {"haldenHostToolBtn", "text", QStringLiteral("Halden Nimbra")},
        {"ratingApproveBtn", "text", QStringLiteral("Approve")},
        {"enableAutoSelectNextMarkerCheckBox", "text", QStringLiteral("enable automatic step to next marker")},
        {"addToReportCheckBox", "text", QStringLiteral("Add EEG trace in report")},
        {"selectNextMarkerBtn", "text", QStringLiteral("  Next")},
        {"filterTypeToolBtn", "text", QStringLiteral("Select types")},
        {"approvedRatingFilterBtn", "toolTip", QStringLiteral("Show/Hide markers which are rated as \"Approved\"")},
        {"createdRatingFilterBtn", "toolTip", QStringLiteral("Show/Hide markers which have not been rated")},
        {"lockedRatingFilterBtn", "toolTip", QStringLiteral("Show/Hide markers which cannot not be rated")},
        {"minIntensityColorLbl", "text", QStringLiteral("1 ") + micro + QStringLiteral("V")},
        {"maxIntensityColorLbl", "text", QStringLiteral("40 ") + micro + QStringLiteral("V")},
        {"maxIntensitiyDescLbl", "text", QStringLiteral("Maximum intensity")},
        {"collapseFreqtrendBtn", "text", QStringLiteral("Background Frequency")},
        {"currentTimeLbl", "text", QStringLiteral("TextLabel")},
        {"filterHighPassLbl", "text", QStringLiteral("High-pass ")},
        {"defaultZoomLbl", "text", QStringLiteral("Default ")},
        {"xAxisResultionLbl", "text", QStringLiteral("X [sec/cm] ")},
        {"yAxisResultionLbl", "text", QStringLiteral("Y [") + micro + QStringLiteral("V/cm]")},
        {"yAxisResolutionDropDown", "toolTip", QStringLiteral("Change Y scaling in ") + micro + QStringLiteral("V/cm ")},
        {"timeBox", "toolTip", QStringLiteral("Enter a time to show a specific position for review")},
        {"timeBox", "inputMask", QStringLiteral("9999-99-99 99:99:99")},
        {"timeBox", "text", QStringLiteral("2000-00-00 00:00:00")},
        {"timeBoxHelper", "displayFormat", QStringLiteral("yyyy-MM-dd HH:mm:ss")},
        {"notchFilterCheckBox", "text", QStringLiteral("On")},
        {"patientsTitleLbl", "text",
         QStringLiteral("<html><head/><body><p><span style=\" font-size:14pt; font-weight:600;\">Patients</span></p>"
                        "</body></html>")},
        {"selectColumns", "text", QStringLiteral("Select...")},
        {"createPatientBtn", "text", QStringLiteral("Create new patient")},
        {"implantIDDescLbl", "text", QStringLiteral("Implant serial no.: ")},
        {"birthDateLineEdit", "inputMask", QStringLiteral("0000-00-00")},
        {"birthDateLineEdit", "text", QStringLiteral("--")},
        {"moreDeviceInfoBtn", "text", QStringLiteral("List of Halden devices")},
        {"patientInformationWidget", "title", QString()},
        {"patientConsentTitleLbl", "text",
         QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">Send anonymized") + QChar(0x00A0)
             + QStringLiteral("patient data</span></p></body></html>")},
        {"dataHaldenConsentDescLbl", "text", QStringLiteral("Allow sending data to Halden medical:")},
        {"dateOfLastReviewDescLbl", "text", QStringLiteral("Reviewed until:")},
        {"sendSystemLogBtn", "text", QStringLiteral("Request system report")},
        {"createPDFToolBtn", "text", QStringLiteral("     Create PDF")},
        {"copyFromVireonixPatCommentBtn", "text", QStringLiteral("Paste from comment")},
        {"reportRefPeriodBeginDateEdit", "displayFormat", QStringLiteral("yyyy-MM-dd")},
        {"noRatedMarkerCautionLbl", "text",
         QStringLiteral("The selected periods contain markers that have not been rated yet.")},
        {"descSeizureRatePerDaySeizLbl", "text",
         QStringLiteral("Electrographic seizure rate per 24 hours of recording")},
        {"descMedianNocSleepSumLbl", "text", QStringLiteral("Median nocturnal sleep time (h m)")},
        {"refUsageSumLbl", "text", QStringLiteral("92 %")},
        {"medianNocturnalSleepTimeRefLbl", "text", QStringLiteral("8h 13m (100%):")},
        {"nocturnalSleepLbl", "text",
         QStringLiteral("<html><head/><body><p><span style=\"font-size:9pt; font-weight:600\">Number of "
                        "electrographic seizures during nocturnal sleep </span></p></body></html>")},
        {"sleepLbl", "text", QStringLiteral("Electrographic seizures during")},
        {"seizureNumberLabel", "text", QStringLiteral("N = 10")},
        {"refSampleBoxDescLbl", "text", QStringLiteral("Reference period electrographic seizures [%]")},
    };
    for (const Text& t : texts) {
        QObject* object = named(QString::fromLatin1(t.name));
        ASSERT_NE(object, nullptr) << t.name;
        // An EXPECT, so one run lists all texts that differ, each with object and property.
        EXPECT_EQ(object->property(t.property).toString(), t.text) << t.name << "." << t.property;
    }
    // Asked for as QTextEdit, which is sufficient for the plain text whatever derived class the
    // form uses.
    EXPECT_TRUE(get<QTextEdit>("commentTextEdit")->toPlainText().startsWith(
        QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit")));
    // toPlainText() turns a paragraph break into a newline, so the leading \n proves that this
    // sentence begins a paragraph of its own.
    EXPECT_TRUE(get<QTextEdit>("commentTextEdit")->toPlainText().contains(QStringLiteral("\nNisi lacus sed viverra tellus.")));
}

// Checks the items, their order and the starting choice. Order matters as much as wording, because
// the starting choice is stored as an index: a new item inserted before it would silently select
// another text.
TEST_F(MainFormTest, ComboBoxesHoldTheirItemsAndStartAtTheirIndex)
{
    struct Combo
    {
        const char* name;
        // Complete list in display order. A missing, additional or moved item makes the comparison
        // fail.
        QStringList items;
        // Zero-based, with -1 for a box without items, as for montageComboBox.
        int index;
    };
    // Shared by the zoom boxes of the two overview plots, so both must offer the same steps in the
    // same order.
    const QStringList months = {"12 months", "6 months", "3 months", "2 months", "4 weeks", "2 weeks", "1 week"};
    const Combo combos[] = {
        {"globalTimeZoomDropDown", months, 0},
        {"patientDataOverviewZoomDropDown", months, 0},
        {"spectrogramZoomDropDown", {"10 min", "5 min", "3 min", "1 min", "30 sec", "15 sec", "EEG range"}, 2},
        {"zoomDropDown",
         {"7 days", "4 days", "2 days", "1 day", "12 hours", "6 hours", "3 hours", "2 hours", "60 min", "30 min",
          "15 min"},
         6},
        {"filterHighPass", {"0.5 Hz", "1.0 Hz", "2.0 Hz", "5.0 Hz"}, 0},
        {"filterLowPass", {"10.0 Hz", "15.0 Hz", "20.0 Hz", "30.0 Hz", "45.0 Hz", "48.0 Hz"}, 0},
        {"xAxisResolutionDropDown",
         {"0.080", "0.120", "0.165", "0.245", "0.330", "0.660", "1.000", "2.000", "3.000", "5.000", "10.000"},
         4},
        {"yAxisResolutionDropDown",
         {"10", "20", "30", "50", "70", "90", "120", "130", "170", "210", "250", "375", "500", "750", "1000", "2000",
          "5000", "10000"},
         4},
        {"montageComboBox", {}, -1},
        {"sexCmb", {"unselected", "female", "male"}, 0},
        {"treatmentPhysicianCmb", {"unselected"}, 0},
    };
    for (const Combo& c : combos) {
        auto* box = get<QComboBox>(c.name);
        // Ends the test on a wrong name before box is used.
        ASSERT_NE(box, nullptr);
        QStringList items;
        for (int i = 0; i < box->count(); ++i) {
            items << box->itemText(i);
            // An item without user data returns an invalid QVariant. Code that reads the choice
            // therefore has just the text and the index to go by, which is why both are pinned
            // here.
            EXPECT_FALSE(box->itemData(i).isValid()) << c.name << " item " << i << " carries data";
        }
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(box->currentIndex(), c.index) << c.name;
    }
    // The same starting choices once more as text, which ties each index to its meaning: index 4
    // of 0.080, 0.120, 0.165, 0.245, 0.330 is 0.330, and index 6 in zoomDropDown, counted from "7
    // days", is "3 hours".
    EXPECT_EQ(get<QComboBox>("xAxisResolutionDropDown")->currentText(), QStringLiteral("0.330"));
    EXPECT_EQ(get<QComboBox>("yAxisResolutionDropDown")->currentText(), QStringLiteral("70"));
    EXPECT_EQ(get<QComboBox>("zoomDropDown")->currentText(), QStringLiteral("3 hours"));
    EXPECT_EQ(get<QComboBox>("spectrogramZoomDropDown")->currentText(), QStringLiteral("3 min"));
    EXPECT_EQ(get<QComboBox>("globalTimeZoomDropDown")->currentText(), QStringLiteral("12 months"));
    EXPECT_EQ(get<QComboBox>("montageComboBox")->maxVisibleItems(), 7);
    EXPECT_TRUE(get<QComboBox>("treatmentPhysicianCmb")->isEditable());
    // A name typed into the editable box and confirmed becomes the first item, which moves
    // "unselected" from index 0 to 1. Code that takes index 0 for "unselected" would then be
    // wrong.
    EXPECT_EQ(get<QComboBox>("treatmentPhysicianCmb")->insertPolicy(), QComboBox::InsertAtTop);
}

// Walks Qt's focus chain pair by pair. The chain exists independently of visibility, so the window
// need not be shown and the widgets of the hidden pages are covered too. A newly added widget that
// takes the focus between two listed ones breaks the link and has to be entered in the list.
TEST_F(MainFormTest, TheFocusChainLinksItsEightyFourWidgetsInOrder)
{
    // As in the lookup test, each line needs its trailing space. Here empty parts are kept, so a
    // doubled space would add an empty name and change the count.
    const QStringList chain = QStringLiteral(
        "openPatientManagementViewBtn trendingViewBtn spectrogramViewBtn settingsToolBtn helpToolBtn filterTypeToolBtn "
        "searchLineEdit clearSearchBtn selectColumns createPatientBtn patientsTableView patientsDetailsScrollArea "
        "patientIDLineEdit patIDEditBtn lastNameLineEdit lastNameEditBtn firstNameLineEdit firstNameEditBtn "
        "birthDateLineEdit birthDateEditBtn sexCmb sexEditBtn treatmentPhysicianCmb treatingPhysicianEditBtn "
        "openPatientBtn generateReportBtn connectionBtn importManuallyBtn moreDeviceInfoBtn implantLocationEditBtn "
        "commentTextEdit patientDataOverviewLeftBtn patientDataOverviewZoomDropDown patientDataOverviewRightBtn "
        "showAdditionalOptionsBtn withdrawRouteDataConsentBtn exportToEDFBtn markerListView approvedRatingFilterBtn "
        "uncertainRatingFilterBtn rejectedRatingFilterBtn createdRatingFilterBtn enableAutoSelectNextMarkerCheckBox "
        "ratingApproveBtn ratingRejectBtn ratingUncertainBtn ratingCommentTextEdit addToReportCheckBox "
        "selectPreviousMarkerBtn selectNextMarkerBtn timeBox leftBtn rightBtn globalTimeZoomDropDown "
        "yAxisResolutionDropDown timeBoxHelper xAxisResolutionDropDown spectrogramRightBtn filterHighPass "
        "spectrogramLeftBtn filterLowPass clearAllToolBtn createPDFToolBtn trendLeftBtn lockedRatingFilterBtn "
        "reportedByLineEdit reportRefPeriodBeginDateEdit reportRefPeriodEndDateEdit reportCurrentPeriodBeginDateEdit "
        "reportCurrentPeriodEndDateEdit indicationForTestingTextEdit summarayFindingsTextEdit "
        "copyFromVireonixPatCommentBtn diagnosticSignificanceTextEdit clinicalCommentTextEdit reportDataScrollArea "
        "maxIntensitySlider montageComboBox globalTimeLeftBtn globalTimeRightBtn spectrogramZoomDropDown zoomDropDown "
        "trendRightBtn notchFilterCheckBox").split(QLatin1Char(' '));
    // Catches two names that ran together or a lost name before the pairs are compared, where the
    // error would be harder to read.
    ASSERT_EQ(chain.size(), 84);
    // The 84 widgets give 83 pairs. The step from the last one onwards is not part of this loop.
    for (int i = 0; i + 1 < chain.size(); ++i) {
        auto* first = qobject_cast<QWidget*>(named(chain[i]));
        auto* second = qobject_cast<QWidget*>(named(chain[i + 1]));
        ASSERT_NE(first, nullptr) << chain[i].toStdString();
        ASSERT_NE(second, nullptr) << chain[i + 1].toStdString();
        // The next widget of the chain that can take the focus and is not a part of the first (a
        // combo box's editor, a date edit's field) is the second.
        QWidget* next = first->nextInFocusChain();
        // The chain is a ring, so the search ends at the latest when it is back at first, and a
        // missing link fails instead of looping forever. Example: treatmentPhysicianCmb is
        // editable and contains its own line edit, which is skipped as a descendant, so the next
        // stop must be treatingPhysicianEditBtn. Any policy other than NoFocus counts as a stop,
        // even one that accepts only clicks.
        while (next != first && next != second && (next->focusPolicy() == Qt::NoFocus || first->isAncestorOf(next)))
            next = next->nextInFocusChain();
        // next is the widget at which the walk stopped, so the message names the one that came in
        // between, or the first widget itself after a full round.
        EXPECT_EQ(next, second) << chain[i].toStdString() << " -> " << next->objectName().toStdString()
                                << ", expected " << chain[i + 1].toStdString();
    }
}

// Complements the chain test with real key presses, which skip widgets that are hidden or
// disabled. That is why the window and the dock have to be visible here: with the dock hidden, Tab
// would pass over filterTypeToolBtn.
TEST_F(MainFormTest, TabMovesFromTheMenuBarIntoTheMarkerList)
{
    // The window's first show hides the dock; it is shown after.
    showAndLayOut(1965, 1292);
    window->globalMarkerList->show();
    // Lets the dock be laid out and shown before the focus moves.
    QApplication::processEvents();
    // focusWidget() reports a widget of the active window only, and a test run may have no window
    // manager that would activate it.
    QApplication::setActiveWindow(window.get());
    window->helpToolBtn->setFocus(Qt::TabFocusReason);
    // Without this starting point, the result of the key press would say nothing about the order.
    ASSERT_EQ(QApplication::focusWidget(), window->helpToolBtn);
    QTest::keyClick(window->helpToolBtn, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->filterTypeToolBtn);
    // The buttons the chain leaves out come after its last widget.
    window->notchFilterCheckBox->setFocus(Qt::TabFocusReason);
    // notchFilterCheckBox is the last name in the list of the chain test, and editCommentBtn does
    // not occur there.
    QTest::keyClick(window->notchFilterCheckBox, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->editCommentBtn);
}

// Tells two Qt notions apart. isVisible() is true only if the widget and all its parents are
// shown, while isHidden() tells whether the widget itself was hidden. A page that is hidden itself
// stays closed when the window is shown, and its children appear as soon as the page is shown,
// without being shown one by one.
TEST_F(MainFormTest, OnlyTheReviewPageIsVisibleAfterTheSetUp)
{
    // Before the window is shown, isVisible() would be false for everything and the negative
    // checks would prove nothing.
    showAndLayOut(1965, 1292);
    EXPECT_TRUE(window->reviewWidget->isVisible());
    EXPECT_FALSE(window->patientManagerWidget->isVisible());
    EXPECT_FALSE(window->reportingWidget->isVisible());
    EXPECT_TRUE(window->patientManagerWidget->isHidden());
    EXPECT_TRUE(window->reportingWidget->isHidden());
    // The pages' children are not hidden themselves; only their page is.
    EXPECT_FALSE(window->patientsTableView->isHidden());
    // If a child were hidden itself, showing its page would leave a gap.
    EXPECT_FALSE(window->reportEditWidget->isHidden());
    EXPECT_FALSE(window->globalMarkerList->isVisible()) << "the constructor hides the dock";
    // A QMainWindow by default offers a context menu that toggles its docks and tool bars. This
    // policy turns it off.
    EXPECT_EQ(window->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(window->actionSend_log_files->isEnabled());
    // The menu row is a child of the tool bar, so it is shown, hidden and moved together with it.
    EXPECT_EQ(window->menuVireonixWidget->parentWidget(), window->toolBar);
}

// Reads states directly after construction, without showing the window, so isHidden() is used
// where visibility matters. These values come before any patient data or user action, and code
// that relies on a starting state can be checked against them.
TEST_F(MainFormTest, StartStatesAreThoseOfTheForm)
{
    // All five rating filters start checked, together with the trending view and its three
    // sections. QAbstractButton covers tool buttons and check boxes alike.
    for (const char* name : {"approvedRatingFilterBtn", "uncertainRatingFilterBtn", "rejectedRatingFilterBtn",
                             "createdRatingFilterBtn", "lockedRatingFilterBtn", "enableAutoSelectNextMarkerCheckBox",
                             "trendingViewBtn", "collapseAEEGBtn", "collapseFreqtrendBtn", "collapseHypnogramBtn",
                             "notchFilterCheckBox"})
        EXPECT_TRUE(get<QAbstractButton>(name)->isChecked()) << name;
    // isChecked() is also false for a button that cannot be checked, so this loop says nothing
    // about whether they are checkable.
    for (const char* name : {"addToReportCheckBox", "ratingApproveBtn", "ratingRejectBtn", "ratingUncertainBtn",
                             "spectrogramViewBtn", "editCommentBtn", "autoScrollBtn", "autoScrollFastBtn",
                             "focalCheckBox", "showAdditionalOptionsBtn"})
        EXPECT_FALSE(get<QAbstractButton>(name)->isChecked()) << name;
    EXPECT_TRUE(window->actionMarker_List->isChecked());
    // The slider starts at its upper end, so value and maximum have to be changed together.
    EXPECT_EQ(get<QSlider>("maxIntensitySlider")->value(), 46);
    EXPECT_EQ(get<QSlider>("maxIntensitySlider")->maximum(), 46);
    // An exact comparison: the dock can be closed, but neither dragged nor floated, because those
    // flags are absent.
    EXPECT_EQ(window->globalMarkerList->features(), QDockWidget::DockWidgetClosable);
    EXPECT_EQ(window->globalMarkerList->allowedAreas(), Qt::RightDockWidgetArea);
    // With rich text refused, pasted text loses its formatting, so the stored comments stay plain.
    EXPECT_FALSE(window->ratingCommentTextEdit->acceptRichText());
    EXPECT_FALSE(window->commentTextEdit->acceptRichText());
    EXPECT_FALSE(window->summarayFindingsTextEdit->acceptRichText());
    // Several markers can be selected at once, but just one patient. Code that handles a selection
    // has to allow for more than one row in the marker list.
    EXPECT_EQ(window->markerListView->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(window->patientsTableView->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(window->patientsTableView->verticalHeader()->isVisible() && window->patientsTableView->isVisible());
    // isHidden() holds here although the window was not shown, since the header itself was hidden.
    EXPECT_TRUE(window->patientsTableView->verticalHeader()->isHidden());
    EXPECT_TRUE(window->markerListView->verticalHeader()->isHidden());
    EXPECT_EQ(window->patientsTableView->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Reversing the direction moves an icon that stands beside the text to its right side, so the
    // arrangement mirrors that of an ordinary button.
    EXPECT_EQ(window->selectNextMarkerBtn->layoutDirection(), Qt::RightToLeft);
    // QColor built from a plain number is opaque, whatever its top byte, so the six digits are
    // compared as red, green and blue. The disabled group has its own, slightly darker value.
    EXPECT_EQ(window->patientsTableView->palette().color(QPalette::Active, QPalette::Base), QColor(0xf6f6f6));
    EXPECT_EQ(window->patientsTableView->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xf0f0f0));
    // The time box takes digits only in its pattern.
    QLineEdit* timeBox = window->timeBox;
    // Fits the mask 9999-99-99 99:99:99, in which every 9 demands a digit. The mask checks digits
    // and separators, not whether the date exists.
    timeBox->setText(QStringLiteral("2021-05-06 07:08:09"));
    EXPECT_TRUE(timeBox->hasAcceptableInput());
    // The x is refused at a digit position, so the year is left one digit short. The text then has
    // no x in it and is still not acceptable, which is why both are checked.
    timeBox->setText(QStringLiteral("20x1-05-06 07:08:09"));
    EXPECT_FALSE(timeBox->text().contains(QLatin1Char('x')));
    EXPECT_FALSE(timeBox->hasAcceptableInput());
}

// Checks limits instead of exact sizes for most widgets, because fonts and styles differ between
// machines. Equality is asked just where the size is fixed. Lower bounds are put to the test by
// the small window and upper bounds by the large one.
TEST_F(MainFormTest, SizeLimitsHoldAtSeveralWindowSizes)
{
    window->globalMarkerList->show();
    // The same window passes through all three sizes, the last being the largest. Each round must
    // therefore leave the pages as it found them.
    for (const QSize size : {QSize(1965, 1292), QSize(1300, 820), QSize(2600, 1700)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        showAndLayOut(size.width(), size.height());
        // The requested 820 is just above this bound, so the smallest round comes close to it.
        EXPECT_GE(window->height(), 800);
        EXPECT_EQ(window->logoWidget->width(), 110);
        EXPECT_LE(window->logoWidget->height(), 32);
        EXPECT_EQ(window->helpToolBtn->size(), QSize(64, 64));
        EXPECT_GE(window->settingsToolBtn->width(), 64);
        EXPECT_GE(window->reviewWidget->height(), 600);
        EXPECT_GE(window->splitter->height(), 485);
        EXPECT_GE(window->globalTimeWidget->height(), 100);
        EXPECT_LE(window->globalTimePlot->height(), 60);
        EXPECT_LE(window->aEEGPlot->height(), 80);
        EXPECT_LE(window->markerPlot->height(), 60);
        EXPECT_LE(window->plotTimeLine->height(), 24);
        EXPECT_LE(window->eegPlotTimeLine->height(), 27);
        EXPECT_LE(window->leftBtn->width(), 30);
        EXPECT_LE(window->autoScrollBtn->width(), 20);
        EXPECT_GE(window->montageComboBox->width(), 78);
        // Together with the line above this keeps the box between 78 and 180 pixels, wide enough
        // to read and unable to push the neighbours away in a wide window.
        EXPECT_LE(window->montageComboBox->width(), 180);
        EXPECT_GE(window->globalMarkerList->width(), 341);
        EXPECT_GE(window->globalMarkerList->height(), 439);
        for (QToolButton* filter : {window->approvedRatingFilterBtn, window->uncertainRatingFilterBtn,
                                    window->rejectedRatingFilterBtn, window->createdRatingFilterBtn,
                                    window->lockedRatingFilterBtn})
            EXPECT_EQ(filter->size(), QSize(28, 28)) << filter->objectName().toStdString();
        EXPECT_EQ(window->label->size(), QSize(26, 26));
        EXPECT_LE(window->filterTypeToolBtn->width(), 130);
        EXPECT_LE(window->filterTypeToolBtn->height(), 26);
        // The spectrogram gap: the comment button stands 20 pixels right of the spectrogram button.
        EXPECT_EQ(window->editCommentBtn->x() - window->spectrogramViewBtn->geometry().right() - 1, 20);
        // Flush with the right edge: in a row 500 pixels wide the last column is 499, and the help
        // button has to end there.
        EXPECT_EQ(window->helpToolBtn->geometry().right(), window->menuVireonixWidget->width() - 1);

        // the report page
        window->reviewWidget->hide();
        window->reportingWidget->show();
        // A page shown just now has old sizes until the posted layout requests have been handled.
        QApplication::processEvents();
        // Equal at all three window sizes, so this height is fixed, while the sleep stage area may
        // vary between 350 and 450.
        EXPECT_EQ(window->nocturnalSleepWidget->height(), 450);
        EXPECT_EQ(window->seizurePeridiocityPlotsWidget->height(), 450);
        EXPECT_GE(window->sleepStageWidget->height(), 350);
        EXPECT_LE(window->sleepStageWidget->height(), 450);
        EXPECT_GE(window->seizuresOverTimeWidget->height(), 600);
        EXPECT_LE(window->reportDataWidget->width(), 1100);
        // A sample of the trend arrows from different tables of the report. If their limit were
        // lost, a label could grow with its column and spread the rows.
        for (const char* arrow : {"arrowUsageSumLbl", "arrowNocSeizuresSumLbl", "arrowUsageSeizLbl", "arrMN3IconLbl",
                                  "n3SeizuresTrendPic"}) {
            auto* label = get<QLabel>(arrow);
            EXPECT_LE(label->width(), 16) << arrow;
            EXPECT_LE(label->height(), 16) << arrow;
        }

        // the patient manager page
        window->reportingWidget->hide();
        window->patientManagerWidget->show();
        // Needed again after the change of page, for the same reason as above.
        QApplication::processEvents();
        EXPECT_LE(window->searchLineEdit->width(), 300);
        EXPECT_LE(window->patientDataOverviewPlot->height(), 60);
        EXPECT_LE(window->patientDataOverviewLeftBtn->width(), 30);
        EXPECT_GE(window->patientList->width(), 130);
        EXPECT_GE(window->patientList->height(), 158);
        for (const char* edit : {"patIDEditBtn", "lastNameEditBtn", "sexEditBtn", "seizureTypeEditBtn"})
            EXPECT_LE(get<QWidget>(edit)->height(), 13) << edit;
        // Restores the state in which the round began. Without these two lines the next round
        // would measure a review page that is hidden and thus not laid out for the new window
        // size.
        window->patientManagerWidget->hide();
        window->reviewWidget->show();
    }
}

// Every resource path appears once across the bundles of the window's libraries, and every path
// the form and the style sheet name is there.
TEST(MainFormResources, EveryResourcePathIsOwnedOnceAndEveryNamedOneExists)
{
    // VX_SOURCE_DIR is a string literal set when the test is built. The bundles and the form are
    // read from the source tree at run time, so the test needs that tree in place.
    const QString root = QStringLiteral(VX_SOURCE_DIR) + QStringLiteral("/viewer/");
    // A new bundle that holds images named in the form or the style sheet has to be added here, or
    // its paths are reported as being in no bundle.
    const QStringList bundles = {
        root + QStringLiteral("VireonixViewer/VireonixViewerGUI/VireonixViewerMainUI/VireonixViewerMainUI.qrc"),
        root + QStringLiteral("VelkShared/UICommon/GlobalMarkerList/GlobalMarkerList.qrc"),
        root + QStringLiteral("VireonixViewer/VireonixViewerGUI/VireonixViewerEEGWidget/VireonixViewerEEGWidget.qrc"),
        root + QStringLiteral("VireonixViewer/VireonixViewerGUI/VireonixViewerPatientManager/resources/"
                              "VireonixViewerPatientManager.qrc"),
        root + QStringLiteral("reporting/VireonixViewerReporting/ReportPDF.qrc"),
        root + QStringLiteral("reporting/VireonixViewerReporting/VireonixViewerReporting.qrc"),
    };
    // Maps each full resource path to the bundle that listed it first.
    std::map<QString, QString> owner;
    for (const QString& bundle : bundles) {
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << bundle.toStdString();
        QXmlStreamReader xml(&file);
        // Holds the prefix of the latest qresource element and applies to the file elements that
        // follow, until the next qresource replaces it.
        QString prefix;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("qresource")) {
                prefix = xml.attributes().value(QLatin1String("prefix")).toString();
            } else if (xml.name() == QLatin1String("file")) {
                // Must be read before the element text, because readElementText() moves the reader
                // on to the closing tag and the attributes are gone by then.
                const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
                const QString file = xml.readElementText();
                // Builds the path under which the program opens the file. A prefix /file_ with the
                // file Resources/Viewer/multifiltericon.png gives
                // :/file_/Resources/Viewer/multifiltericon.png. An alias takes the place of the
                // file path.
                const QString path = QStringLiteral(":") + prefix + QLatin1Char('/') + (alias.isEmpty() ? file : alias);
                // emplace() leaves an existing entry as it is and returns it, so on a duplicate
                // the message can name both bundles. If a path occurred twice, which of the two
                // files the program gets would depend on the order of registration.
                const auto inserted = owner.emplace(path, bundle);
                EXPECT_TRUE(inserted.second) << path.toStdString() << " in " << bundle.toStdString() << " and "
                                             << inserted.first->second.toStdString();
            }
        }
        // atEnd() is also true after a syntax error, so a broken bundle would otherwise look like
        // a short one.
        EXPECT_FALSE(xml.hasError()) << bundle.toStdString();
    }
    VireonixWindow window(QString(), nullptr); // registers the bundles
    QStringList named;
    // Both sources are searched as plain text, so the same pattern serves the form's XML and the
    // style sheet.
    for (const QString& source : {root + QStringLiteral("VireonixViewer/VireonixViewerGUI/VireonixViewerMainUI/src/"
                                                         "VireonixWindow.ui"),
                                  root + QStringLiteral("VireonixViewer/VireonixViewerGUI/VireonixViewerMainUI/"
                                                         "resources/qss/stylesheet.qss")}) {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Accepts the path with or without the slash after the colon and ends at .png. Quotes,
        // brackets and spaces are not in the character set, so url(:/file_/a.png) yields
        // :/file_/a.png. Files of other types are not covered by this check.
        const QRegularExpression path(QStringLiteral(":/?file_/[A-Za-z0-9_/.-]+\\.png"));
        for (auto it = path.globalMatch(text); it.hasNext();)
            named << it.next().captured(0);
    }
    // Guards against an empty pass: if the pattern stopped matching, the loop below would check
    // nothing and succeed. Repeated mentions of one path are counted each time.
    EXPECT_GT(named.size(), 80);
    // Taken by value, since the path may be changed in the loop.
    for (QString path : named) {
        // Brings both spellings to the form used as key in owner: :file_/a.png becomes
        // :/file_/a.png.
        if (path.startsWith(QLatin1String(":file_")))
            path.insert(1, QLatin1Char('/'));
        // Looks in the bundle sources, while the next check asks the resources compiled into the
        // program. A path can pass one and fail the other, for example when a bundle is listed
        // here but not registered.
        EXPECT_TRUE(owner.count(path)) << path.toStdString() << " is in no bundle";
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

// Pins the pixel sizes, since an exchanged image of another size would be scaled or cut without
// any error.
TEST(MainFormResources, ImagesHaveTheirSizes)
{
    // Not used further down, but without the window the resources would not be registered and the
    // images would not be found.
    VireonixWindow window(QString(), nullptr);
    const QString pm = QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/");
    // Thirteen fixed entries, to which the loop below adds twelve. The logo with 110 by 32 pixels
    // just fills the limits that the size test sets for logoWidget.
    std::map<QString, QSize> sizes = {
        {pm + QStringLiteral("createPatientIcon.png"), QSize(167, 166)},
        {pm + QStringLiteral("openPatientIcon.png"), QSize(182, 167)},
        {pm + QStringLiteral("generateReport.png"), QSize(182, 167)},
        {pm + QStringLiteral("importIcon.png"), QSize(182, 167)},
        {pm + QStringLiteral("disconnectedIcon.png"), QSize(182, 167)},
        {pm + QStringLiteral("exportEDFIcon.png"), QSize(182, 167)},
        {pm + QStringLiteral("editIcon.png"), QSize(20, 20)},
        {pm + QStringLiteral("sendSystemLogIcon.png"), QSize(60, 60)},
        {pm + QStringLiteral("valid.png"), QSize(16, 16)},
        {QStringLiteral(":/file_/Resources/Viewer/multifiltericon.png"), QSize(20, 20)},
        {QStringLiteral(":/file_/Resources/Wardex/bitbackward.png"), QSize(28, 28)},
        {QStringLiteral(":/file_/Resources/Wardex/bitforward.png"), QSize(28, 28)},
        {QStringLiteral(":/file_/Resources/VireonixViewer/vireonixLogo.png"), QSize(110, 32)},
    };
    // Two sides with six positions each. The first arg() fills %1 with the side and the second %2
    // with the number, as in implantlocation_left_0.png.
    for (const char* side : {"left", "right"})
        for (int position = 0; position < 6; ++position)
            sizes[pm + QStringLiteral("implantlocIcons/implantlocation_%1_%2.png").arg(QLatin1String(side)).arg(position)] =
                QSize(64, 64);
    // An image that is missing or cannot be decoded becomes a null QImage of size 0 by 0, so it
    // fails the same comparison as a wrong size, and the message shows its path.
    for (const auto& [path, size] : sizes)
        EXPECT_EQ(QImage(path).size(), size) << path.toStdString();
}

} // namespace
