#include <globalmarkerlist/MarkerList.h>

#include <globalmarkerlist/CustomWidget.h>
#include <globalmarkerlist/MarkerListTableView.h>
#include <globalmarkerlist/MarkerRatingWidget.h>

#include "MarkerListResources.h"

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/WatcherSupport.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>

#include <new>

namespace {

const QString kAllTypes = QStringLiteral("All types");
const QString kTypeFiltersKey = QStringLiteral("UserSettings/TypeFilters");
const char* kMultiFilterIcon = ":/file_/Resources/Viewer/multifiltericon.png";
const char* kFilePicture = ":/file_/Resources/Viewer/externalMarker_20x20.png";
// The rows "Sleep" and "Sleep-backup" when their types are missing.
const QColor kMissingSleepColour(190, 190, 190);

QIcon iconOf(const QPixmap& pixmap)
{
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap colourSquare(const QColor& colour)
{
    QPixmap square(20, 20);
    square.fill(colour);
    return square;
}

QPixmap colourAndPicture(const QColor& colour, const QPixmap& picture)
{
    QPixmap square = colourSquare(colour);
    QPainter p(&square);
    p.drawPixmap(0, 0, picture);
    return square;
}

// The label of a selection type "<selection>__;__<label>"; empty without exactly two parts.
QString labelOf(const QString& selectionType, bool& has)
{
    const QStringList parts = selectionType.split(QStringLiteral("__;__"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    has = parts.size() == 2;
    return has ? parts.at(1) : QString();
}

void drawLabel(QPixmap& pixmap, const QString& label)
{
    QPainter p(&pixmap);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, pixmap.width(), pixmap.height()), Qt::AlignCenter, label);
}

QPixmap colourAndLabel(const QColor& colour, const QString& selectionType)
{
    QPixmap square = colourSquare(colour);
    bool has = false;
    const QString label = labelOf(selectionType, has);
    if (has)
        drawLabel(square, label);
    return square;
}

QPixmap fileTypePixmap(const QColor& colour, const QString& selectionType)
{
    QPixmap picture(QString::fromLatin1(kFilePicture));
    bool has = false;
    const QString label = labelOf(selectionType, has);
    if (has && !picture.isNull())
        drawLabel(picture, label);
    return colourAndPicture(colour, picture);
}

QString storedText(const QVariant& value)
{
    // An unquoted list in the ini file reads back as a string list.
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}

} // namespace

MarkerList::MarkerList(QWidget* parent) : QDockWidget(parent, Qt::WindowFlags())
{
    initGlobalMarkerListResources();
    setAllowedAreas(Qt::RightDockWidgetArea);
}

MarkerList::~MarkerList() = default;

int MarkerList::connectToSessionDB(DBMarkersWatcher* watcher, int patientID, int sessionID, int sessionWorkUpID,
                                   QString name, bool withRating)
{
    markersWatcher = watcher;
    connectionName = name.isEmpty() ? QStringLiteral("VelkViewer_V2_2") : name;
    if (!markerListView) {
        MarkerListTableView* view = findChild<MarkerListTableView*>(QStringLiteral("markerListView"));
        if (!view) {
            qCritical().noquote() << "MarkerList::connectToSessionDB - marker list findChild returned with error.";
            return -1;
        }
        const int r = view->init(markersWatcher);
        if (r != 0) {
            qCritical().noquote() << "MarkerList::connectToSessionDB() - markerListView->init() returned with error.";
            return r;
        }
        markerListView = view;
        markerListView->setRatingMode(withRating);
        markerListView->slot_initMontages(ruledMontages, QString(), false);
    }
    return markerListView->connectToSessionDB(patientID, sessionID, sessionWorkUpID, connectionName);
}

int MarkerList::initMarkerList(int patientID, int sessionID, int sessionWorkUpID, bool withRating)
{
    if (!markerListView)
        return 0;
    markerListView->setRatingMode(withRating);
    if (!connectionsMade) {
        if (withRating) {
            ratingWidget = findChild<MarkerRatingWidget*>(QStringLiteral("ratingWidget"));
            createdRatingFilterBtn = findChild<QToolButton*>(QStringLiteral("createdRatingFilterBtn"));
            approvedRatingFilterBtn = findChild<QToolButton*>(QStringLiteral("approvedRatingFilterBtn"));
            rejectedRatingFilterBtn = findChild<QToolButton*>(QStringLiteral("rejectedRatingFilterBtn"));
            uncertainRatingFilterBtn = findChild<QToolButton*>(QStringLiteral("uncertainRatingFilterBtn"));
            lockedRatingFilterBtn = findChild<QToolButton*>(QStringLiteral("lockedRatingFilterBtn"));
            if (!ratingWidget || !createdRatingFilterBtn || !approvedRatingFilterBtn || !rejectedRatingFilterBtn
                || !uncertainRatingFilterBtn || !lockedRatingFilterBtn) {
                qCritical().noquote() << "MarkerList::initMarkerList -> unable to find childs widgets.";
                return -1;
            }
            const QSettings settings(userSettingsFilePath(connectionName), QSettings::IniFormat);
            const std::pair<QToolButton*, const char*> switches[] = {
                {createdRatingFilterBtn, "UserSettings/RatingFilters/Created"},
                {approvedRatingFilterBtn, "UserSettings/RatingFilters/Approved"},
                {rejectedRatingFilterBtn, "UserSettings/RatingFilters/Rejected"},
                {uncertainRatingFilterBtn, "UserSettings/RatingFilters/Uncertain"},
                {lockedRatingFilterBtn, "UserSettings/RatingFilters/Locked"}};
            for (const auto& [button, key] : switches) {
                const QSignalBlocker block(button);
                button->setChecked(settings.value(QLatin1String(key)).toBool());
            }
            if (!ratingWidget->init()) {
                qCritical().noquote() << "MarkerList::initMarkerList -> function ratingWidget->init() returned with error.";
                return -1;
            }
            if (!makeMarkerRatingConnections()) {
                qCritical().noquote()
                    << "MarkerList::initMarkerList -> function makeMarkerRatingConnections() returned with error.";
                return -1;
            }
        } else if (auto* panel = findChild<MarkerRatingWidget*>(QStringLiteral("ratingWidget"))) {
            panel->hide();
        }
        if (initConnections() != 0) {
            qCritical().noquote() << "MarkerList::initMarkerList -> function call initConnections() failed ";
            return -1;
        }
    }
    if (markerListView->initTableFromDB(patientID, sessionID, sessionWorkUpID, dataFormat) != 0) {
        qCritical().noquote() << "MarkerList::initMarkerList -> function call initTableFromDB() failed ";
        return -1;
    }
    markerListView->setPatientHeaderText(patientWindowTitleAppendix);
    return 0;
}

int MarkerList::initConnections()
{
    MarkerListTableView* t = markerListView;
    bool ok = true;
    ok &= bool(connect(this, &MarkerList::sig_requestMarkerUpdate, t, &MarkerListTableView::slot_markerUpdateRequested));
    ok &= bool(connect(this, &MarkerList::sig_requestCurrentSelectedMarker, t,
                       &MarkerListTableView::slot_requestCurrentSelectedMarker));
    ok &= bool(connect(this, &MarkerList::sig_scrollToThisMarker, t, &MarkerListTableView::slot_scrollToThisMarker));
    ok &= bool(connect(this, &MarkerList::sig_sendUpdateInfoForSession, t,
                       &MarkerListTableView::slot_sendUpdateInfoForSession));
    ok &= bool(connect(this, &MarkerList::sig_initMontages, t, &MarkerListTableView::slot_initMontages));
    ok &= bool(connect(t, &MarkerListTableView::sig_selectMarker, this, &MarkerList::sig_selectMarker));
    ok &= bool(connect(t, &MarkerListTableView::sig_nearestMarkerAtTimePointFinished, this,
                       &MarkerList::sig_nearestMarkerAtTimePointFinished));
    ok &= bool(connect(t, &MarkerListTableView::sig_shownRows, this, &MarkerList::slot_shownRows));
    ok &= bool(connect(this, &MarkerList::sig_selectNearestMarkerAtTimePoint, t,
                       &MarkerListTableView::slot_selectNearestMarkerAtTimePoint));
    ok &= bool(connect(t, &MarkerListTableView::sig_updateCompleterListInPlot, this,
                       &MarkerList::sig_updateCompleterListInPlot));
    ok &= bool(connect(t, &MarkerListTableView::sig_jumpToEEG, this, &MarkerList::sig_jumpToEEG));
    ok &= bool(connect(t, &MarkerListTableView::sig_terminate, this, &MarkerList::sig_terminate));
    ok &= bool(connect(t, &MarkerListTableView::sig_closeRecording, this, &MarkerList::sig_closeRecording));
    ok &= bool(connect(t, &MarkerListTableView::sig_sendRuledMarkerTypes, this, &MarkerList::slot_sendRuledMarkerTypes));
    ok &= bool(connect(this, SIGNAL(sig_updateTypeFilter(QStringList, bool)), t,
                       SLOT(slot_typeToDisplayChanged(QStringList, bool))));
    ok &= bool(connect(t, &MarkerListTableView::sig_changeTypeToDisplayFromOutside, this,
                       &MarkerList::slot_changeTypeToDisplayFromOutside));
    QToolButton* filterButton = findChild<QToolButton*>(QStringLiteral("filterTypeToolBtn"));
    ok &= filterButton && bool(connect(filterButton, &QToolButton::released, this, &MarkerList::slot_filterTriggered));
    ok &= bool(connect(this, &MarkerList::sig_patientMarkers, t, &MarkerListTableView::slot_patientMarkers));
    ok &= bool(connect(this, &MarkerList::sig_impedanceMeasurements, t, &MarkerListTableView::slot_impedanceMeasurements));
    if (!ok) {
        qCritical().noquote() << "MarkerList::initConnections -> not all connects are sucessful. ";
        return -1;
    }
    connectionsMade = true;
    return 0;
}

bool MarkerList::makeMarkerRatingConnections()
{
    MarkerListTableView* t = markerListView;
    MarkerRatingWidget* r = ratingWidget;
    bool ok = true;
    ok &= bool(connect(t, &MarkerListTableView::sig_markersToBeRated, r, &MarkerRatingWidget::slot_markersToBeRated));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_sendGUIError, this, &MarkerList::sig_closeRecording));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_selectPreviousMarker, this, &MarkerList::selectPreviousMarker));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_selectNextMarker, this, &MarkerList::selectNextMarker));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_updateMarkerRating, t, &MarkerListTableView::slot_updateMarkerRating));
    ok &= bool(connect(createdRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_createdRatingFilterBtnToggled));
    ok &= bool(connect(approvedRatingFilterBtn, &QToolButton::toggled, this,
                       &MarkerList::slot_approvedRatingFilterBtnToggled));
    ok &= bool(connect(rejectedRatingFilterBtn, &QToolButton::toggled, this,
                       &MarkerList::slot_rejectedRatingFilterBtnToggled));
    ok &= bool(connect(uncertainRatingFilterBtn, &QToolButton::toggled, this,
                       &MarkerList::slot_uncertainRatingFilterBtnToggled));
    ok &= bool(connect(lockedRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_lockedRatingFilterBtnToggled));
    ok &= bool(connect(this, &MarkerList::sig_ratingFilterChanged, t, &MarkerListTableView::slot_ratingFilterChanged));
    ok &= bool(connect(this, &MarkerList::sig_eegImageSeriesResult, t, &MarkerListTableView::slot_eegImageSeriesResult));
    ok &= bool(connect(this, &MarkerList::sig_spectrogramImageResult, t, &MarkerListTableView::slot_spectrogramImageResult));
    ok &= bool(connect(t, &MarkerListTableView::sig_updateCompleterListInPlot, r,
                       &MarkerRatingWidget::slot_updateCompleterList));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_generateEEGImageSeries, this, &MarkerList::sig_generateEEGImageSeries));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_deleteEEGImageSeriesForMarker, t,
                       &MarkerListTableView::slot_deleteEEGImageSeriesForMarker));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_deleteEEGImageSeriesForMarker, t,
                       &MarkerListTableView::slot_deleteSpectrogramImageForMarker));
    ok &= bool(connect(this, &MarkerList::sig_currentEEGStorageCancelled, r,
                       &MarkerRatingWidget::slot_currentEEGStorageCancelled));
    ok &= bool(connect(r, &MarkerRatingWidget::sig_currentEEGStorageCancelled, t,
                       &MarkerListTableView::slot_currentStorageCancelled));
    if (!ok)
        qCritical().noquote() << "MarkerList::makeMarkerRatingConnections() - not all signal/slot connections successful.";
    return ok;
}

void MarkerList::resetMarkerListView()
{
    if (!markerListView)
        return;
    markerListView->clearMarkerView();
    markerListView->reset();
}

void MarkerList::updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                        const boost::posix_time::ptime& begin, const boost::posix_time::ptime& end,
                                        QString refElectrode)
{
    if (markerListView)
        markerListView->updateFileInformations(patientID, sessionID, sessionWorkUpID, begin, end, refElectrode);
}

void MarkerList::rateByKey(int rating)
{
    if (ratingWidget)
        ratingWidget->rateByKey(rating);
}

int MarkerList::selectedMarkerId() const
{
    return markerListView ? markerListView->getSelectedMarkerId() : -1;
}

void MarkerList::selectNextMarker()
{
    if (markerListView)
        markerListView->selectNextMarker();
}

void MarkerList::selectPreviousMarker()
{
    if (markerListView)
        markerListView->selectPreviousMarker();
}

void MarkerList::slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString, bool)
{
    ruledMontages = std::move(_ruledMontages);
}

void MarkerList::closeEvent(QCloseEvent* event)
{
    hide();
    emit sig_setMarkerWindowUnchecked();
    event->accept();
}

void MarkerList::slot_exit()
{
    hide();
    emit sig_setMarkerWindowUnchecked();
}

void MarkerList::slot_shownRows(int rows)
{
    setWindowTitle(tr("Markerlist (") + QString::number(rows) + tr(" markers selected)"));
}

void MarkerList::slot_filterTriggered()
{
    if (filterTypeToolBtn)
        filterTypeToolBtn->showMenu();
}

void MarkerList::storeRatingFilter(const char* key, bool isChecked)
{
    {
        QSettings settings(userSettingsFilePath(connectionName), QSettings::IniFormat);
        settings.setValue(QLatin1String(key), isChecked);
        settings.sync();
    }
    emit sig_ratingFilterChanged();
}

void MarkerList::slot_createdRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter("UserSettings/RatingFilters/Created", isChecked);
}

void MarkerList::slot_approvedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter("UserSettings/RatingFilters/Approved", isChecked);
}

void MarkerList::slot_rejectedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter("UserSettings/RatingFilters/Rejected", isChecked);
}

void MarkerList::slot_uncertainRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter("UserSettings/RatingFilters/Uncertain", isChecked);
}

void MarkerList::slot_lockedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter("UserSettings/RatingFilters/Locked", isChecked);
}

// ---- Type filter ----

QPixmap MarkerList::getMarkerTypePixmap(QString markerType)
{
    initGlobalMarkerListResources();
    static const std::map<QString, QString> pictures{
        {QStringLiteral("Seizure-rhythmic"), QStringLiteral(":/file_/Resources/Viewer/markerlist/seizureRhythmicIcon_20x20.png")},
        {QStringLiteral("Seizure-rhythmic +"),
         QStringLiteral(":/file_/Resources/Viewer/markerlist/seizureRhythmicPlusIcon_20x20.png")},
        {QStringLiteral("Seizure-tachycardia"), QStringLiteral(":/file_/Resources/Viewer/markerlist/tachycardiaIcon_20x20.png")},
        {QStringLiteral("Seizure-tonic"), QStringLiteral(":/file_/Resources/Viewer/markerlist/seizureTonicIcon_20x20.png")},
        {QStringLiteral("Seizure-Vireonix"), QStringLiteral(":/file_/Resources/Viewer/markerlist/seizureIcon_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Delta-SW"), QStringLiteral(":/file_/Resources/Viewer/pattern_deltaplus_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral(":/file_/Resources/Viewer/pattern_theta_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Alpha"), QStringLiteral(":/file_/Resources/Viewer/pattern_alpha_20x20.png")},
        {QStringLiteral("Spike-Quillon"), QStringLiteral(":/file_/Resources/Viewer/markerlist/spikeIcon_20x20.png")},
        {QStringLiteral("FILE"), QString::fromLatin1(kFilePicture)},
        {QStringLiteral("External XML"), QStringLiteral(":/file_/Resources/Viewer/externalXmlMarker_20x20.png")},
        {QStringLiteral("Sleep-nocturnal"), QStringLiteral(":/file_/Resources/Viewer/sleepIconEEGViewer_20x20.png")},
        {QStringLiteral("Impedance"), QStringLiteral(":/file_/Resources/Viewer/impedanceIcon_20x20.png")},
        {QStringLiteral("User seizure marker"), QStringLiteral(":/file_/Resources/Viewer/user-seizure-marker_icon_20_20.png")},
        {QStringLiteral("User patient-reported event"),
         QStringLiteral(":/file_/Resources/Viewer/user-patient-reported_icon_20_20.png")},
    };
    const auto found = pictures.find(markerType);
    return found == pictures.end() ? QPixmap() : QPixmap(found->second);
}

bool MarkerList::createActionFilterWidgets(const QString rowName, QIcon icon, QList<QString> typeFilters, QMenu* menu,
                                           CustomWidget** row, QWidgetAction** action)
{
    *row = new (std::nothrow) CustomWidget(menu);
    if (!*row) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - allocation failed.";
        return false;
    }
    (*row)->iconHolder->setText(rowName);
    (*row)->iconHolder->setIcon(icon);
    bool ticked;
    if (rowName == QLatin1String("Sleep") && !typeFilters.contains(kAllTypes))
        ticked = typeFilters.contains(QStringLiteral("Sleep-daytime")) || typeFilters.contains(QStringLiteral("Sleep-nocturnal"));
    else
        ticked = typeFilters.contains(rowName) || typeFilters.contains(kAllTypes);
    (*row)->typeCheckbox->setChecked(ticked);
    if (!connect(*row, SIGNAL(sig_checkStateChanged()), this, SLOT(slot_typeFilterCheckStateChanged()))) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - SIGNAL/SLOT connection failed.";
        return false;
    }
    *action = new (std::nothrow) QWidgetAction(menu);
    if (!*action) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - allocation failed.";
        return false;
    }
    (*action)->setText(rowName);
    (*action)->setDefaultWidget(*row);
    (*action)->setCheckable(true);
    return true;
}

bool MarkerList::addMarkerIcon(QColor colour, QString markerType, QList<QString> typeFilters, QMenu* menu,
                               QString rowName)
{
    const QIcon icon = iconOf(colourAndPicture(colour, getMarkerTypePixmap(markerType)));
    return addTypeFilterRow(rowName.isEmpty() ? markerType : rowName, icon, typeFilters, menu);
}

bool MarkerList::addTypeFilterRow(const QString& name, const QIcon& icon, const QList<QString>& typeFilters,
                                  QMenu* menu)
{
    CustomWidget* row = nullptr;
    QWidgetAction* action = nullptr;
    if (!createActionFilterWidgets(name, icon, typeFilters, menu, &row, &action)) {
        qCritical().noquote()
            << "MarkerList::slot_sendRuledMarkerTypes - Function createActionFilterWidgets() returned with error.";
        emit sig_terminate();
        return false;
    }
    typeFilterActions[name] = {action, row};
    menu->addAction(action);
    return true;
}

void MarkerList::storeTypeFilters(const QStringList& list)
{
    QSettings settings(userSettingsFilePath(connectionName), QSettings::IniFormat);
    settings.setValue(kTypeFiltersKey, list.join(QLatin1Char(',')));
    settings.sync();
}

void MarkerList::slot_sendRuledMarkerTypes()
{
    delete filterMenu;
    filterMenu = nullptr;
    filterTypeToolBtn = nullptr;
    typeFilterActions.clear();

    const MarkerTypeMap types = markersWatcher ? markersWatcher->getMarkerTypes() : MarkerTypeMap();
    QStringList typeFilters;
    {
        const QSettings settings(userSettingsFilePath(connectionName), QSettings::IniFormat);
        typeFilters = storedText(settings.value(kTypeFiltersKey)).split(QLatin1Char(','), Qt::KeepEmptyParts);
    }
    filterTypeToolBtn = findChild<QToolButton*>(QStringLiteral("filterTypeToolBtn"));
    if (!filterTypeToolBtn) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - the type filter button does not exist.";
        emit sig_terminate();
        return;
    }
    QMenu* menu = new (std::nothrow) QMenu(this);
    if (!menu) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    filterMenu = menu;
    const QIcon multi(QString::fromLatin1(kMultiFilterIcon));
    filterTypeToolBtn->setText(kAllTypes);
    filterTypeToolBtn->setIcon(multi);

    auto* allRow = new (std::nothrow) CustomWidget(menu);
    if (!allRow) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    allRow->iconHolder->setText(kAllTypes);
    allRow->iconHolder->setIcon(multi);
    allRow->typeCheckbox->setChecked(typeFilters.contains(kAllTypes));
    if (!connect(allRow, SIGNAL(sig_checkStateChanged()), this, SLOT(slot_allTypesFilterCheckStateChanged()))) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - SIGNAL/SLOT connection failed.";
        emit sig_terminate();
        return;
    }
    auto* allAction = new (std::nothrow) QWidgetAction(menu);
    if (!allAction) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    allAction->setCheckable(true);
    allAction->setDefaultWidget(allRow);
    allAction->setText(kAllTypes);
    typeFilterActions[kAllTypes] = {allAction, allRow};
    menu->addAction(allAction);
    menu->addSeparator();

    // Groups, in name order within each.
    QStringList detection, patterns, spikes, externalXml, sleep, others, last;
    const QStringList rowless{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                              QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic")};
    for (const auto& [name, type] : types) {
        if (name == QLatin1String("Seizure-Vireonix"))
            detection << name;
        else if (name.startsWith(QLatin1String("Pattern-Rhythmic-"))
                 && (name == QLatin1String("Pattern-Rhythmic-Delta-SW") || name == QLatin1String("Pattern-Rhythmic-Theta")
                     || name == QLatin1String("Pattern-Rhythmic-Alpha")))
            patterns << name;
        else if (name == QLatin1String("Spike-Quillon"))
            spikes << name;
        else if (name == QLatin1String("External XML"))
            externalXml << name;
        else if (name == QLatin1String("Sleep-nocturnal") || name == QLatin1String("Sleep-daytime")
                 || name == QLatin1String("Sleep-backup"))
            sleep << name;
        else if (name == QLatin1String("Impedance") || type.isFileFormatType)
            continue;
        else if (!rowless.contains(name))
            others << name;
    }
    QStringList orderedPatterns;
    for (const char* p : {"Pattern-Rhythmic-Delta-SW", "Pattern-Rhythmic-Theta", "Pattern-Rhythmic-Alpha"})
        if (patterns.contains(QLatin1String(p)))
            orderedPatterns << QLatin1String(p);
    if (types.count(QStringLiteral("Impedance")))
        last << QStringLiteral("Impedance");
    for (const auto& [name, type] : types)
        if (type.isFileFormatType && name != QLatin1String("Impedance"))
            last << name;

    const auto colourOf = [&](const QString& name, const QColor& fallback) {
        const auto found = types.find(name);
        return found == types.end() ? fallback : found->second.color;
    };
    const auto stopOnIconFailure = [&] {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - Function addMarkerIcon() returned with error.";
    };
    const auto addRow = [&](const QString& name, const QIcon& icon) {
        return addTypeFilterRow(name, icon, typeFilters, menu);
    };

    // Groups in menu order; a separator follows every group that holds a type, but the last.
    const QList<QStringList*> groups{&detection, &orderedPatterns, &spikes, &sleep, &others, &externalXml, &last};
    const auto separatorAfter = [&](int index) {
        if (groups[index]->isEmpty())
            return;
        for (int later = index + 1; later < groups.size(); ++later)
            if (!groups[later]->isEmpty()) {
                menu->addSeparator();
                return;
            }
    };
    const QString currentFormat = markerListView ? markerListView->getCurrentDataFormat() : QString();
    for (int g = 0; g < groups.size(); ++g) {
        const QStringList& group = *groups[g];
        if (groups[g] == &sleep) {
            if (!addMarkerIcon(colourOf(QStringLiteral("Sleep-nocturnal"), kMissingSleepColour),
                               QStringLiteral("Sleep-nocturnal"), typeFilters, menu, QStringLiteral("Sleep"))
                || !addMarkerIcon(colourOf(QStringLiteral("Sleep-backup"), kMissingSleepColour),
                                  QStringLiteral("Sleep-backup"), typeFilters, menu, QStringLiteral("Sleep-backup"))) {
                stopOnIconFailure();
                return;
            }
        } else if (groups[g] == &others) {
            for (const QString& name : group) {
                const s_markerType& type = types.at(name);
                const bool pictured =
                    name == QLatin1String("User seizure marker") || name == QLatin1String("User patient-reported event");
                const QIcon icon = iconOf(pictured ? colourAndPicture(type.color, getMarkerTypePixmap(name))
                                                   : colourAndLabel(type.color, type.selectionType));
                if (!addRow(name, icon))
                    return;
            }
        } else if (groups[g] == &last) {
            for (const QString& name : group) {
                const s_markerType& type = types.at(name);
                QIcon icon;
                if (name == QLatin1String("Impedance")) {
                    icon = iconOf(colourAndPicture(type.color, getMarkerTypePixmap(name)));
                } else if (type.isFileFormatType) {
                    if (type.fileFormat.compare(currentFormat, Qt::CaseInsensitive) != 0)
                        continue;
                    icon = iconOf(fileTypePixmap(type.color, type.selectionType));
                } else {
                    icon = iconOf(colourSquare(type.color));
                }
                if (!addRow(name, icon))
                    return;
            }
        } else {
            for (const QString& name : group)
                if (!addMarkerIcon(types.at(name).color, name, typeFilters, menu, QString())) {
                    stopOnIconFailure();
                    return;
                }
        }
        separatorAfter(g);
    }

    filterTypeToolBtn->setMenu(menu);
    emit sig_updateTypeFilter(typeFilters, false);
    slot_typeFilterCheckStateChanged(false);
}

void MarkerList::slot_typeFilterCheckStateChanged(bool resetModel)
{
    const MarkerTypeMap types = markersWatcher ? markersWatcher->getMarkerTypes() : MarkerTypeMap();
    bool allTicked = true;
    for (const auto& [name, entry] : typeFilterActions)
        if (name != kAllTypes && !entry.second->typeCheckbox->isChecked())
            allTicked = false;
    const auto all = typeFilterActions.find(kAllTypes);
    if (all != typeFilterActions.end()) {
        const QSignalBlocker block(all->second.second->typeCheckbox);
        all->second.second->typeCheckbox->setChecked(allTicked);
    }
    const QIcon multi(QString::fromLatin1(kMultiFilterIcon));
    QStringList list;
    QString text;
    QIcon icon = multi;
    if (all != typeFilterActions.end() && all->second.second->typeCheckbox->isChecked()) {
        list << kAllTypes;
        text = kAllTypes;
    } else {
        for (const auto& [name, entry] : typeFilterActions) {
            if (name == kAllTypes || !entry.second->typeCheckbox->isChecked())
                continue;
            if (name == QLatin1String("Sleep"))
                list << QStringLiteral("Sleep-daytime") << QStringLiteral("Sleep-nocturnal");
            else
                list << name;
        }
        if (list.size() == 1) {
            const QString& entry = list.first();
            text = entry;
            static const QStringList pictured{
                QStringLiteral("Spike-Quillon"),          QStringLiteral("Seizure-rhythmic"),
                QStringLiteral("Seizure-rhythmic +"),     QStringLiteral("Seizure-tachycardia"),
                QStringLiteral("Seizure-tonic"),          QStringLiteral("Sleep-nocturnal"),
                QStringLiteral("Impedance"),              QStringLiteral("Pattern-Rhythmic-Delta-SW"),
                QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral("Pattern-Rhythmic-Alpha"),
                QStringLiteral("External XML"),           QStringLiteral("User seizure marker"),
                QStringLiteral("User patient-reported event")};
            const auto found = types.find(entry);
            if (found == types.end() || entry == QLatin1String("Sleep-daytime"))
                icon = QIcon();
            else if (pictured.contains(entry))
                icon = iconOf(colourAndPicture(found->second.color, getMarkerTypePixmap(entry)));
            else if (found->second.isFileFormatType)
                icon = iconOf(fileTypePixmap(found->second.color, found->second.selectionType));
            else
                icon = iconOf(colourAndLabel(found->second.color, found->second.selectionType));
        } else {
            text = list.isEmpty() ? tr("No types") : tr("Types selected");
        }
    }
    if (filterTypeToolBtn) {
        filterTypeToolBtn->setText(text);
        filterTypeToolBtn->setIcon(icon);
    }
    storeTypeFilters(list);
    emit sig_updateTypeFilter(list, resetModel);
}

void MarkerList::slot_allTypesFilterCheckStateChanged()
{
    const auto all = typeFilterActions.find(kAllTypes);
    if (all == typeFilterActions.end())
        return;
    const bool ticked = all->second.second->typeCheckbox->isChecked();
    const QStringList list = ticked ? QStringList{kAllTypes} : QStringList();
    if (filterTypeToolBtn) {
        filterTypeToolBtn->setText(ticked ? kAllTypes : tr("No types"));
        filterTypeToolBtn->setIcon(QIcon(QString::fromLatin1(kMultiFilterIcon)));
    }
    for (const auto& [name, entry] : typeFilterActions) {
        if (name == kAllTypes)
            continue;
        const QSignalBlocker block(entry.second->typeCheckbox);
        entry.second->typeCheckbox->setChecked(ticked);
    }
    storeTypeFilters(list);
    emit sig_updateTypeFilter(list, true);
}

void MarkerList::slot_changeTypeToDisplayFromOutside(QStringList types)
{
    if (types.isEmpty())
        return;
    if (types.contains(kAllTypes)) {
        const auto all = typeFilterActions.find(kAllTypes);
        if (all != typeFilterActions.end() && !all->second.second->typeCheckbox->isChecked())
            all->second.second->typeCheckbox->setChecked(true);
        return;
    }
    for (const QString& name : types) {
        const auto row = typeFilterActions.find(name);
        if (row != typeFilterActions.end())
            row->second.second->typeCheckbox->setChecked(true);
    }
}
