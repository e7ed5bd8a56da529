/*
 * Shows and edits the marker types of the per-user INI file: one table for plugin and system
 * types, one for user types and eight for types tied to file formats. initTables() looks up the
 * tables, gives their columns delegates and fills the rows, and can run again to drop unsaved
 * edits. The INI file is only read here. Edits stay in the cell texts and in their Qt::UserRole
 * data until SettingsDialog::saveUserSettings() collects both. Column 0 is the name, 1 the
 * selection type, 2 the colour as "r,g,b" text under a button, then a letter and a delete mark
 * where present.
 */
#include <generalsettings/MarkerTypeEditor.h>

#include <generalsettings/GeneralSettingsCore.h>

#include <dbwatcher/WatcherSupport.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

namespace {

// Joins selection type and letter in one stored value, as in "allChannels__;__N".
// SettingsDialog.cpp defines the same text for writing, so both must change together, or saved
// letters would no longer be split off when the tables are loaded.
const char kSeparator[] = "__;__";
// slot_addNewMarkerTypePressed() writes this choice as a literal of its own, so a renamed entry
// has to be changed there as well.
const QStringList kSelectionTypes{QStringLiteral("allChannels")};

// The colour is expected as "r,g,b" text, so "125,0,17" becomes rgb(125,0,17). With pluginRow the
// rule matches only a button whose object name is preMarkerColorBtn; under another name the button
// would not show its colour.
QString swatchStyle(const QString& color, bool pluginRow = false)
{
    return (pluginRow ? QStringLiteral("QPushButton#preMarkerColorBtn{background-color: rgb(")
                      : QStringLiteral("QPushButton{background-color: rgb("))
           + color + QStringLiteral("); border: none; border-radius: 0px; border-image: ;}");
}

// The part of a "SelectionType" value before the first separator, and the letter after it when
// the value holds exactly one.
QString selectionPart(const QString& value)
{
    // split() returns at least one element, even for an empty value, so first() has something to
    // return.
    return value.split(QLatin1String(kSeparator)).first();
}

// "allChannels__;__N" gives "N". A value without a separator has one part and one with two
// separators has three, and both give no letter. "allChannels__;__", which saving produces for an
// empty letter cell, has two parts and gives an empty text again.
QString letterPart(const QString& value)
{
    const QStringList parts = value.split(QLatin1String(kSeparator));
    return parts.size() == 2 ? parts.at(1) : QString();
}

// Returns null when the allocation fails, so callers test the result before using it. The item has
// no owner until setItem() hands it to a table. Items are editable by default, which is why only
// the read-only case touches the flags.
QTableWidgetItem* newItem(const QString& text, bool editable)
{
    auto* item = new (std::nothrow) QTableWidgetItem(text);
    if (item && !editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The test runs one way: does an existing name begin with the new one? With "Sleep-backup" in the
// table "Sleep" clashes, but with "Sleep" in the table "Sleep-backup" does not. Equal names clash
// too, and case is ignored. upToRow is exclusive, so a caller can insert the new row first and
// pass its index to keep that row out of the search.
bool startsWithAnyRow(const QTableWidget* table, const QString& name, int upToRow)
{
    for (int row = 0; row < upToRow; ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item && item->text().startsWith(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// QSettings reads an unquoted INI value with commas as a string list, so a colour stored as
// 125,0,17 arrives as three strings, for which toString() would return an empty text. Joining them
// restores "125,0,17". A missing key gives an invalid QVariant and so an empty text.
QString markerSettingText(const QVariant& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

MarkerTypeEditor::MarkerTypeEditor(QWidget* parent) : QWidget(parent) {}

// A view does not own its delegates; these were created with the editor as parent. Deleting them
// here, while the tables still exist, also takes them off the editor's child list, so the base
// destructor does not delete them again. itemDelegateForColumn() returns null for a column without
// a delegate, which delete accepts.
MarkerTypeEditor::~MarkerTypeEditor()
{
    if (predefinedTypesTableWidget)
        delete predefinedTypesTableWidget->itemDelegateForColumn(1);
    if (userdefinedTypesTableWidget) {
        delete userdefinedTypesTableWidget->itemDelegateForColumn(0);
        delete userdefinedTypesTableWidget->itemDelegateForColumn(1);
    }
}

// Runs for the first load and again whenever the dialog discards its edits, so the steps look up
// and refill the tables afresh. It stops at the first failing step and returns false, which can
// leave later tables unfilled.
bool MarkerTypeEditor::initTables(QString name)
{
    settingsName = std::move(name);
    addNewTypeBtn = findChild<QPushButton*>(QStringLiteral("addNewTypeBtn"));
    // Not tested with the two buttons below: a missing list combo box does not fail the set-up,
    // and slot_loadDefinedTypesPressed() reports it when it is needed.
    markerListsCmb = findChild<QComboBox*>(QStringLiteral("markerListsCmb"));
    loadDefinedTypesBtn = findChild<QPushButton*>(QStringLiteral("loadDefinedTypesBtn"));
    if (!addNewTypeBtn || !loadDefinedTypesBtn) {
        qCritical() << "MarkerTypeEditor::initTables - findChild() returned NULL";
        return false;
    }
    struct Step
    {
        bool (MarkerTypeEditor::*run)();
        const char* failure;
    };
    // The order matters. The file table step uses predefinedTypesTableWidget, which the first step
    // looks up. fillPluginMarkerTypes() empties that table and fillUserDefinedMarkerTypes() then
    // appends to it, so swapping those two would wipe the system types.
    const Step steps[] = {
        {&MarkerTypeEditor::initPreDefinedTableWidget,
         "MarkerTypeEditor::initTables - Function initPreDefinedTableWidget() returned with error."},
        {&MarkerTypeEditor::initUserDefinedTableWidget,
         "MarkerTypeEditor::initTables - Function initUserDefinedTableWidget() returned with error."},
        {&MarkerTypeEditor::initFileDefinedTableWidgets,
         "MarkerTypeEditor::initTables - Function initFileDefinedTableWidgets() returned with error."},
        {&MarkerTypeEditor::fillPluginMarkerTypes,
         "MarkerTypeEditor::initTables - Function fillPluginMarkerTypes() returned with error."},
        {&MarkerTypeEditor::fillUserDefinedMarkerTypes,
         "MarkerTypeEditor::initTables - Function fillUserDefinedMarkerTypes() returned with error."},
        {&MarkerTypeEditor::fillFileDefinedMarkerTypes,
         "MarkerTypeEditor::initTables - Function fillFileDefinedMarkerTypes() returned with error."},
    };
    for (const Step& step : steps) {
        if (!(this->*step.run)()) {
            qCritical() << step.failure;
            return false;
        }
    }
    // With Qt::UniqueConnection a second identical connect() returns an invalid connection, which
    // would count as a failure below. The flag therefore keeps reloads away from these calls, and
    // it is cleared only after both have succeeded.
    if (firstInitialisation) {
        bool connected = bool(connect(addNewTypeBtn, SIGNAL(released()), this, SLOT(slot_addNewMarkerTypePressed()),
                                      Qt::UniqueConnection));
        connected = bool(connect(loadDefinedTypesBtn, SIGNAL(released()), this, SLOT(slot_loadDefinedTypesPressed()),
                                 Qt::UniqueConnection))
                    && connected;
        if (!connected) {
            qCritical() << "MarkerTypeEditor::initTables() - not all connects successful.";
            return false;
        }
        firstInitialisation = false;
    }
    return true;
}

bool MarkerTypeEditor::initPreDefinedTableWidget()
{
    predefinedTypesTableWidget = findChild<QTableWidget*>(QStringLiteral("predefinedTypesTableWidget"));
    if (!predefinedTypesTableWidget) {
        qCritical() << "MarkerTypeEditor::initPreDefinedTableWidget - findChild() returned NULL";
        return false;
    }
    QHeaderView* header = predefinedTypesTableWidget->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->resizeSection(2, 60);

    auto* delegate = new ComboBoxSelectDelegate(this);
    predefinedTypesTableWidget->setItemDelegateForColumn(1, delegate);
    // Signal is chained to signal: a fatal error raised by the delegate leaves the editor as its
    // own signal, which SettingsDialog relays in the same way.
    if (!connect(delegate, SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                 SIGNAL(sig_terminateApplicationDueCriticalError()))) {
        qCritical() << "MarkerTypeEditor::initPreDefinedTableWidget - not all signal/slot connections successful";
        return false;
    }
    // The view hands back the abstract delegate type, so the cast is needed to reach
    // setItemList(). It also confirms that the delegate set above is the one installed.
    auto* combo = dynamic_cast<ComboBoxSelectDelegate*>(predefinedTypesTableWidget->itemDelegateForColumn(1));
    if (!combo) {
        qCritical() << "MarkerTypeEditor::initPreDefinedTableWidget - dynamic_cast failed and returned NULL.";
        return false;
    }
    combo->setItemList(kSelectionTypes);
    return true;
}

bool MarkerTypeEditor::initUserDefinedTableWidget()
{
    userdefinedTypesTableWidget = findChild<QTableWidget*>(QStringLiteral("userdefinedTypesTableWidget"));
    if (!userdefinedTypesTableWidget) {
        qCritical() << "MarkerTypeEditor::initUserDefinedTableWidget - findChild() returned NULL";
        return false;
    }
    // Name, selection type and letter columns share the free width, while the colour column (2)
    // and the delete column (4) hold buttons and keep 70 and 40 pixels.
    QHeaderView* header = userdefinedTypesTableWidget->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 70);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->resizeSection(3, 70);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    header->resizeSection(4, 40);

    auto* names = new (std::nothrow) RegExLineEditDelegate(this);
    if (!names) {
        qCritical() << "MarkerTypeEditor::initUserDefinedTableWidget - unable to allocate object";
        return false;
    }
    names->settingsName = settingsName;
    // Letters, digits, underscore and hyphen, or nothing at all. The name becomes a group name in
    // the INI file, where a slash would open a nested group and childGroups() would then report
    // only the part before it.
    names->regExPattern = QStringLiteral("^[a-zA-Z0-9_-]*$");
    userdefinedTypesTableWidget->setItemDelegateForColumn(0, names);
    auto* selection = new ComboBoxSelectDelegate(this);
    userdefinedTypesTableWidget->setItemDelegateForColumn(1, selection);
    bool connected = bool(connect(userdefinedTypesTableWidget->itemDelegateForColumn(0),
                                  SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                                  SIGNAL(sig_terminateApplicationDueCriticalError())));
    connected = bool(connect(userdefinedTypesTableWidget->itemDelegateForColumn(1),
                             SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                             SIGNAL(sig_terminateApplicationDueCriticalError())))
                && connected;
    if (!connected) {
        qCritical() << "MarkerTypeEditor::initUserDefinedTableWidget - not all signal/slot connections successful";
        return false;
    }
    auto* combo = dynamic_cast<ComboBoxSelectDelegate*>(userdefinedTypesTableWidget->itemDelegateForColumn(1));
    if (!combo) {
        qCritical() << "MarkerTypeEditor::initUserDefinedTableWidget - dynamic_cast failed and returned NULL.";
        return false;
    }
    combo->setItemList(kSelectionTypes);
    auto* letters = new (std::nothrow) RegExLineEditDelegate(this);
    if (!letters) {
        qCritical() << "MarkerTypeEditor::initUserDefinedTableWidget - unable to allocate object";
        return false;
    }
    letters->settingsName = settingsName;
    // One letter or none. The letter is stored after the separator, and letterPart() expects just
    // one separator in the whole value.
    letters->regExPattern = QStringLiteral("[a-zA-Z]?");
    letters->letterMode = true;
    userdefinedTypesTableWidget->setItemDelegateForColumn(3, letters);
    return true;
}

// Puts a colour button over column 2 of the row and the colour text into the item beneath it. The
// text is the value that counts: slot_tableColorButtonPressed() starts from it and saving reads
// it, while the button only displays it. The button gets no parent here because setCellWidget()
// makes it the table's. The result tells only whether the signal was connected; button and text
// are set in either case.
bool MarkerTypeEditor::makeColorButton(QTableWidget* table, QTableWidgetItem* item, int row, const QString& color,
                                       const QString& objectName, const QString& styleSheet)
{
    auto* button = new TableColorButton(item, nullptr);
    table->setCellWidget(row, 2, button);
    button->setObjectName(objectName);
    button->setStyleSheet(styleSheet);
    const bool connected = bool(connect(button, SIGNAL(sig_pressed(TableColorButton*, QTableWidgetItem*)), this,
                                        SLOT(slot_tableColorButtonPressed(TableColorButton*, QTableWidgetItem*))));
    item->setText(color);
    return connected;
}

// The item's Qt::UserRole carries the delete mark, "0" for keep and "1" for delete, and starts as
// "0". A click only toggles the mark through slot_markRowAsDeleted(), so a second click takes it
// back. The checked state (QIcon::On) therefore shows the return icon and the unchecked state the
// delete icon.
bool MarkerTypeEditor::makeDeleteButton(QTableWidgetItem* item, int row)
{
    auto* button = new TableColorButton(item, userdefinedTypesTableWidget);
    userdefinedTypesTableWidget->setCellWidget(row, 4, button);
    item->setData(Qt::UserRole, QStringLiteral("0"));
    button->setCheckable(true);
    button->setFlat(true);
    QIcon icon;
    icon.addFile(QStringLiteral(":file_/Resources/Viewer/markerlist/markerreturn.png"), QSize(24, 24), QIcon::Active,
                 QIcon::On);
    icon.addFile(QStringLiteral(":file_/Resources/Viewer/markerlist/markerdelete.png"), QSize(24, 24), QIcon::Active,
                 QIcon::Off);
    button->setIcon(icon);
    return bool(connect(button, SIGNAL(sig_toggled(bool, TableColorButton*, QTableWidgetItem*)), this,
                        SLOT(slot_markRowAsDeleted(bool, TableColorButton*, QTableWidgetItem*))));
}

// Fills the upper part of the predefined table and is the step that empties it, so it has to run
// before anything is appended. Name and selection type are read-only for plugin types; the colour
// can be changed through the button. The selection type is shown as stored, without splitting off
// a letter.
bool MarkerTypeEditor::fillPluginMarkerTypes()
{
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
    predefinedTypesTableWidget->clearContents();
    predefinedTypesTableWidget->setRowCount(0);
    bool connected = true;
    const QStringList names = settings.childGroups();
    for (const QString& name : names) {
        const int row = predefinedTypesTableWidget->rowCount();
        predefinedTypesTableWidget->insertRow(row);
        QTableWidgetItem* nameItem = newItem(name, false);
        QTableWidgetItem* selection
            = newItem(markerSettingText(settings.value(name + QStringLiteral("/SelectionType"))), false);
        QTableWidgetItem* color = newItem(QString(), true);
        if (!nameItem || !selection || !color) {
            qCritical() << "MarkerTypeEditor::fillPluginMarkerTypes() - not able to allocate object.";
            return false;
        }
        predefinedTypesTableWidget->setItem(row, 0, nameItem);
        predefinedTypesTableWidget->setItem(row, 1, selection);
        predefinedTypesTableWidget->setItem(row, 2, color);
        const QString text = markerSettingText(settings.value(name + QStringLiteral("/Color")));
        // The call stands before "&& connected" so that short-circuiting cannot skip it: after one
        // failed connection the remaining rows still get their buttons, and the failure is
        // reported once after the loop.
        connected = makeColorButton(predefinedTypesTableWidget, color, row, text, QStringLiteral("preMarkerColorBtn"),
                                    swatchStyle(text, true))
                    && connected;
    }
    if (!connected) {
        qCritical() << "MarkerTypeEditor::fillPluginMarkerTypes - not all signal/slot connections successful";
        return false;
    }
    return true;
}

// Works in two halves. The first appends the stored system types to the rows
// fillPluginMarkerTypes() left in the predefined table, without clearing it. The second empties
// and refills the table of the user's own types, the one with letter and delete columns.
bool MarkerTypeEditor::fillUserDefinedMarkerTypes()
{
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MarkerTypes/PreDefinedMarker"));
    QStringList names = settings.childGroups();
    const QString nocturnal = QStringLiteral("Sleep-nocturnal");
    // The two sleep variants are shown as a single "Sleep" row. It is appended last, so it is
    // compared with the names before it. If the file also has a group called "Sleep", the name
    // occurs twice, and sleepKept lets only the first one in.
    if (names.contains(QStringLiteral("Sleep-daytime")) || names.contains(nocturnal)) {
        names.removeAll(QStringLiteral("Sleep-daytime"));
        names.removeAll(nocturnal);
        names.append(QStringLiteral("Sleep"));
    }
    bool connected = true;
    bool sleepKept = false;
    for (const QString& name : names) {
        const int row = predefinedTypesTableWidget->rowCount();
        predefinedTypesTableWidget->insertRow(row);
        if (startsWithAnyRow(predefinedTypesTableWidget, name, row)) {
            // The first "Sleep" stays beside "Sleep-backup"; every other prefix clash is skipped.
            if (name != QLatin1String("Sleep") || sleepKept) {
                predefinedTypesTableWidget->removeRow(row);
                continue;
            }
        }
        if (name == QLatin1String("Sleep"))
            sleepKept = true;
        // "Sleep" is a display name here; its values come from the "Sleep-nocturnal" group.
        // saveUserSettings() writes the colour of this row back to the same group, so the two
        // places must agree.
        const QString key = name == QLatin1String("Sleep") ? nocturnal : name;
        QTableWidgetItem* nameItem = newItem(name, false);
        QTableWidgetItem* selection
            = newItem(selectionPart(markerSettingText(settings.value(key + QStringLiteral("/SelectionType")))), false);
        QTableWidgetItem* color = newItem(QString(), true);
        if (!nameItem || !selection || !color) {
            qCritical() << "MarkerTypeEditor::fillUserDefinedMarkerTypes() - not able to allocate object.";
            return false;
        }
        predefinedTypesTableWidget->setItem(row, 0, nameItem);
        predefinedTypesTableWidget->setItem(row, 1, selection);
        predefinedTypesTableWidget->setItem(row, 2, color);
        const QString text = markerSettingText(settings.value(key + QStringLiteral("/Color")));
        connected = makeColorButton(predefinedTypesTableWidget, color, row, text, QStringLiteral("preMarkerColorBtn"),
                                    swatchStyle(text))
                    && connected;
    }
    // Without this the next beginGroup() would nest, and user types would be looked up below
    // MarkerTypes/PreDefinedMarker.
    settings.endGroup();

    settings.beginGroup(QStringLiteral("MarkerTypes/UserMarkerTypes"));
    userdefinedTypesTableWidget->clearContents();
    userdefinedTypesTableWidget->setRowCount(0);
    const QStringList userNames = settings.childGroups();
    for (const QString& name : userNames) {
        const int row = userdefinedTypesTableWidget->rowCount();
        userdefinedTypesTableWidget->insertRow(row);
        const QString selectionValue = markerSettingText(settings.value(name + QStringLiteral("/SelectionType")));
        QTableWidgetItem* nameItem = newItem(name, true);
        QTableWidgetItem* selection = newItem(selectionPart(selectionValue), true);
        QTableWidgetItem* color = newItem(QString(), true);
        QTableWidgetItem* letter = newItem(letterPart(selectionValue), true);
        QTableWidgetItem* deletion = newItem(QString(), true);
        if (!nameItem || !selection || !color || !letter || !deletion) {
            qCritical() << "MarkerTypeEditor::fillUserDefinedMarkerTypes() - not able to allocate object.";
            return false;
        }
        // Remembers the name under which the type is stored. Saving compares it with the cell
        // text: if they differ, the row was renamed, and the old group has to be removed from the
        // INI file.
        nameItem->setData(Qt::UserRole, name);
        letter->setData(Qt::UserRole, letter->text());
        userdefinedTypesTableWidget->setItem(row, 0, nameItem);
        userdefinedTypesTableWidget->setItem(row, 1, selection);
        userdefinedTypesTableWidget->setItem(row, 2, color);
        userdefinedTypesTableWidget->setItem(row, 3, letter);
        userdefinedTypesTableWidget->setItem(row, 4, deletion);
        const QString text = markerSettingText(settings.value(name + QStringLiteral("/Color")));
        connected = makeColorButton(userdefinedTypesTableWidget, color, row, text,
                                    QStringLiteral("userMarkerColorBtn"), swatchStyle(text))
                    && connected;
        connected = makeDeleteButton(deletion, row) && connected;
    }
    settings.endGroup();
    if (!connected) {
        qCritical() << "MarkerTypeEditor::fillUserDefinedMarkerTypes - not all signal/slot connections successful";
        return false;
    }
    return true;
}

// Hides some of the file format pages, then looks up all eight tables and prepares their columns.
// Tables on hidden pages are needed as well, since filling and saving go through the full set.
bool MarkerTypeEditor::initFileDefinedTableWidgets()
{
    auto* tabs = findChild<QTabWidget*>(QStringLiteral("fileMarkerTabWidget"));
    if (!tabs) {
        qCritical() << "MarkerTypeEditor::initFileDefinedTableWidgets - findChild() returned NULL";
        return false;
    }
    for (const char* page : {"micromedMarkerTypesTab", "deltamedMarkerTypesTab", "xltekMarkerTypesTab",
                             "emsMarkerTypesTab", "dicomMarkerTypesTab", "nihonKohdenMarkerTypesTab"}) {
        // removeTab() does not delete the page, so its table can still be found below. On a reload
        // the page is found but no longer held by the tab widget; indexOf() then gives -1, as it
        // does for a missing page, and nothing is removed.
        const int index = tabs->indexOf(findChild<QWidget*>(QLatin1String(page)));
        if (index >= 0)
            tabs->removeTab(index);
    }
    // Addresses of the members, so the loop below can store what it finds. Entry i belongs to
    // entry i of names, so both lists must keep the same order and length, and the loop bound of 8
    // must follow them.
    QTableWidget** const tables[] = {&micromedFileMarkersTableWidget, &itmedFileMarkersTableWidget,
                                     &xltekFileMarkersTableWidget,    &emsFileMarkersTableWidget,
                                     &dicomFileMarkersTableWidget,    &eventMarkersTableWidget,
                                     &xmlFileMarkersTableWidget,      &nihonKohdenFileMarkersTableWidget};
    const char* const names[] = {"micromedFileMarkersTableWidget", "itmedFileMarkersTableWidget",
                                 "xltekFileMarkersTableWidget",    "emsFileMarkersTableWidget",
                                 "dicomFileMarkersTableWidget",    "eventMarkersTableWidget",
                                 "xmlFileMarkersTableWidget",      "nihonKohdenFileMarkersTableWidget"};
    for (int i = 0; i < 8; ++i) {
        *tables[i] = findChild<QTableWidget*>(QLatin1String(names[i]));
        if (!*tables[i]) {
            qCritical() << "MarkerTypeEditor::initFileDefinedTableWidgets - findChild() returned NULL";
            return false;
        }
    }
    bool connected = true;
    for (QTableWidget** slot : tables) {
        QTableWidget* table = *slot;
        // A table with three columns has no letter. fillFileDefinedMarkerTypes() makes the same
        // test, so a letter item is created just where this delegate is installed.
        const bool hasLetter = table->columnCount() > 3;
        QHeaderView* header = table->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Stretch);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        if (hasLetter)
            header->setSectionResizeMode(3, QHeaderView::Stretch);
        header->resizeSection(2, 60);
        table->setItemDelegateForColumn(1, new ComboBoxSelectDelegate(this));
        connected = bool(connect(table->itemDelegateForColumn(1), SIGNAL(sig_terminateApplicationDueCriticalError()),
                                 this, SIGNAL(sig_terminateApplicationDueCriticalError())))
                    && connected;
        if (hasLetter) {
            auto* letters = new (std::nothrow) RegExLineEditDelegate(this);
            if (!letters) {
                qCritical() << "MarkerTypeEditor::initFileDefinedTableWidgets - unable to allocate object";
                return false;
            }
            letters->settingsName = settingsName;
            letters->regExPattern = QStringLiteral("[a-zA-Z]?");
            letters->letterMode = true;
            table->setItemDelegateForColumn(3, letters);
        }
    }
    if (!connected) {
        qCritical() << "MarkerTypeEditor::initFileDefinedTableWidgets - not all signal/slot connections successful";
        return false;
    }
    auto* combo = dynamic_cast<ComboBoxSelectDelegate*>(predefinedTypesTableWidget->itemDelegateForColumn(1));
    if (!combo) {
        qCritical() << "MarkerTypeEditor::initFileDefinedTableWidgets - dynamic_cast failed and returned NULL.";
        return false;
    }
    combo->setItemList(kSelectionTypes);
    return true;
}

// Each INI group feeds one table, and saveUserSettings() uses the same pairing in the other
// direction, so a new file format has to be added to both lists. Name and selection type are
// read-only; the colour and, where the table has a fourth column, the letter can be edited.
bool MarkerTypeEditor::fillFileDefinedMarkerTypes()
{
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    bool connected = true;
    const std::pair<const char*, QTableWidget*> sources[] = {
        {"MarkerTypes/Micromed", micromedFileMarkersTableWidget}, {"MarkerTypes/ITMed", itmedFileMarkersTableWidget},
        {"MarkerTypes/XLTEK", xltekFileMarkersTableWidget},       {"MarkerTypes/DICOM", dicomFileMarkersTableWidget},
        {"MarkerTypes/EMS", emsFileMarkersTableWidget},           {"MarkerTypes/EDF", eventMarkersTableWidget},
        {"MarkerTypes/XML", xmlFileMarkersTableWidget},           {"MarkerTypes/NihonKohden", nihonKohdenFileMarkersTableWidget},
    };
    for (const auto& [group, table] : sources) {
        settings.beginGroup(QLatin1String(group));
        table->clearContents();
        table->setRowCount(0);
        const bool hasLetter = table->columnCount() > 3;
        const QStringList names = settings.childGroups();
        for (int i = 0; i < names.size(); ++i) {
            const QString& name = names.at(i);
            table->insertRow(i);
            const QString selectionValue = markerSettingText(settings.value(name + QStringLiteral("/SelectionType")));
            QTableWidgetItem* nameItem = newItem(name, false);
            if (!nameItem) {
                qCritical() << "MarkerTypeEditor::fillFileDefinedMarkerTypes() - not able to allocate object.";
                return false;
            }
            table->setItem(i, 0, nameItem);
            QTableWidgetItem* selection = newItem(selectionPart(selectionValue), false);
            if (!selection) {
                qCritical() << "MarkerTypeEditor::fillFileDefinedMarkerTypes() - not able to allocate object.";
                return false;
            }
            table->setItem(i, 1, selection);
            QTableWidgetItem* color = newItem(QString(), true);
            if (!color) {
                qCritical() << "MarkerTypeEditor::fillFileDefinedMarkerTypes() - not able to allocate object.";
                return false;
            }
            const QString text = markerSettingText(settings.value(name + QStringLiteral("/Color")));
            // The row was inserted at index i and nothing follows it, so rowCount() - 1 equals i.
            // The colour item joins the table a few lines later; until then the button merely
            // refers to it.
            connected = makeColorButton(table, color, table->rowCount() - 1, text, QStringLiteral("preMarkerColorBtn"),
                                        swatchStyle(text, true))
                        && connected;
            table->setItem(i, 2, color);
            if (hasLetter) {
                QTableWidgetItem* letter = newItem(letterPart(selectionValue), true);
                if (!letter) {
                    qCritical() << "MarkerTypeEditor::fillFileDefinedMarkerTypes() - not able to allocate object.";
                    return false;
                }
                table->setItem(i, 3, letter);
            }
        }
        settings.endGroup();
    }
    if (!connected) {
        qCritical() << "MarkerTypeEditor::fillFileDefinedMarkerTypes - not all signal/slot connections successful";
        return false;
    }
    return true;
}

// Appends a user type with default values and opens its name for editing. The name gets the
// highest number in use plus one: "NewType0" and "NewType4" lead to "NewType5", and a table
// without such names starts at "NewType0". Nothing is stored until the dialog is saved.
void MarkerTypeEditor::slot_addNewMarkerTypePressed()
{
    QTableWidget* table = userdefinedTypesTableWidget;
    if (!table)
        return;
    const QString prefix = QStringLiteral("NewType");
    bool haveNumber = false;
    int largest = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (!item || !item->text().startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Splitting at the prefix leaves what surrounds it, so "NewType4" gives "4". A bare
        // "NewType" leaves no part and is not counted. A part that is not a number, as in
        // "NewTypeX", reads as 0 and makes the next name "NewType1".
        const QStringList parts = item->text().split(prefix, Qt::SkipEmptyParts, Qt::CaseInsensitive);
        if (parts.isEmpty())
            continue;
        const int number = parts.first().toInt();
        largest = haveNumber ? std::max(largest, number) : number;
        haveNumber = true;
    }
    const QString name = haveNumber ? prefix + QString::number(largest + 1) : prefix + QStringLiteral("0");

    const int row = table->rowCount();
    table->insertRow(row);
    QTableWidgetItem* nameItem = newItem(name, true);
    QTableWidgetItem* selection = newItem(QStringLiteral("allChannels"), true);
    QTableWidgetItem* color = newItem(QString(), true);
    QTableWidgetItem* letter = newItem(QStringLiteral("N"), true);
    QTableWidgetItem* deletion = newItem(QString(), true);
    if (!nameItem || !selection || !color || !letter || !deletion) {
        qCritical() << "MarkerTypeEditor::slot_addNewMarkerTypePressed() - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // The plain prefix, not the numbered name, marks the row as not stored yet. saveUserSettings()
    // looks for this text, writes the row and then replaces the mark with the real name.
    nameItem->setData(Qt::UserRole, prefix);
    table->setItem(row, 0, nameItem);
    table->setItem(row, 1, selection);
    table->setItem(row, 2, color);
    table->setItem(row, 3, letter);
    table->setItem(row, 4, deletion);
    const QString text = QStringLiteral("125,0,17");
    bool connected = makeColorButton(table, color, row, text, QStringLiteral("userMarkerColorBtn"), swatchStyle(text));
    connected = makeDeleteButton(deletion, row) && connected;
    if (!connected) {
        qCritical() << "MarkerTypeEditor::slot_addNewMarkerTypePressed() - not all connects successful.";
        emit sig_terminateApplicationDueCriticalError();
    }
    table->editItem(nameItem);
}

// Copies the types of the chosen list from the machine-wide file into the predefined table. They
// are added to the rows already there and become permanent only when the dialog is saved.
void MarkerTypeEditor::slot_loadDefinedTypesPressed()
{
    if (!markerListsCmb) {
        qCritical() << "MarkerTypeEditor::slot_loadDefinedTypesPressed - findChild() returned NULL";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    const QString list = markerListsCmb->currentText();
    if (list.isEmpty()) {
        const QString text = tr("Please select a predefined marker types list");
        qInfo().noquote() << text;
        QMessageBox::information(this, QString(), text, QMessageBox::Ok);
        return;
    }
    QTableWidget* table = predefinedTypesTableWidget;
    QSettings lists(machineSettingsFilePath(QStringLiteral("MarkerList")), QSettings::IniFormat);
    // An unreadable file is only logged. The loop then works on whatever groups QSettings could
    // supply, possibly none.
    if (lists.status() != QSettings::NoError)
        qWarning().noquote() << "MarkerTypeEditor::slot_loadDefinedTypesPressed - the marker lists file cannot be "
                                "read: "
                                    + lists.fileName();
    lists.beginGroup(list);
    const QStringList types = lists.childGroups();
    for (const QString& type : types) {
        lists.beginGroup(type);
        const int row = table->rowCount();
        table->insertRow(row);
        // Types whose name equals or begins an existing name are skipped, so loading the same list
        // twice adds nothing the second time. The endGroup() before continue is needed, because
        // otherwise the next type would be looked up inside this one.
        if (startsWithAnyRow(table, type, row)) {
            table->removeRow(row);
            lists.endGroup();
            continue;
        }
        QTableWidgetItem* nameItem = newItem(type, false);
        QTableWidgetItem* selection = newItem(markerSettingText(lists.value(QStringLiteral("SelectionType"))), true);
        QTableWidgetItem* color = newItem(QString(), true);
        if (!nameItem || !selection || !color) {
            qCritical() << "MarkerTypeEditor::slot_loadDefinedTypesPressed() - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        // Marks the row as new. On saving, such rows get their selection type and colour written
        // to the PreDefinedMarker group and, if the name is unknown there, a row in the database.
        nameItem->setData(Qt::UserRole, QStringLiteral("NewType"));
        table->setItem(row, 0, nameItem);
        table->setItem(row, 1, selection);
        table->setItem(row, 2, color);
        const QString text = markerSettingText(lists.value(QStringLiteral("Color")));
        if (!makeColorButton(table, color, row, text, QStringLiteral("userMarkerColorBtn"), swatchStyle(text))) {
            qCritical() << "MarkerTypeEditor::loadDefinedTypesPressed() - not all connects successful.";
            emit sig_terminateApplicationDueCriticalError();
        }
        lists.endGroup();
    }
    lists.endGroup();
}

// Opens the colour dialog with the colour held in the item's text and writes the choice back to
// text and button. "300,12" starts the dialog with 255,12,0.
void MarkerTypeEditor::slot_tableColorButtonPressed(TableColorButton* btn, QTableWidgetItem* itemBelongsTo)
{
    if (!btn || !itemBelongsTo)
        return;
    // Missing or non-numeric parts count as 0; each part is kept within 0..255.
    const QStringList parts = itemBelongsTo->text().split(QLatin1Char(','));
    int rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        rgb[i] = std::clamp(parts.at(i).trimmed().toInt(), 0, 255);
    const QColor chosen = QColorDialog::getColor(QColor(rgb[0], rgb[1], rgb[2]), this, tr("Choose marker color"),
                                                 QColorDialog::DontUseNativeDialog);
    // Cancelling the dialog returns an invalid colour, which leaves text and button as they were.
    if (!chosen.isValid())
        return;
    const QString text = QStringLiteral("%1,%2,%3").arg(chosen.red()).arg(chosen.green()).arg(chosen.blue());
    // This replaces the button's whole style sheet. The general QPushButton rule also fits the
    // buttons first styled by object name, so one form serves all tables.
    btn->setStyleSheet(swatchStyle(text));
    itemBelongsTo->setText(text);
}

// Only marks the row; the removal happens in saveUserSettings(). Marked rows get a translucent red
// background, and unmarking turns the cells white again.
void MarkerTypeEditor::slot_markRowAsDeleted(bool toggle, TableColorButton*, QTableWidgetItem* itemBelongsTo)
{
    if (!itemBelongsTo || !userdefinedTypesTableWidget)
        return;
    // The row is asked from the item at the time of the click, because removing other rows shifts
    // the indices. An item that is in no table reports -1.
    const int row = itemBelongsTo->row();
    if (row < 0)
        return;
    const QBrush brush(toggle ? QColor(125, 0, 17, 130) : QColor(255, 255, 255, 255));
    for (int column = 0; column <= 4; ++column)
        if (QTableWidgetItem* item = userdefinedTypesTableWidget->item(row, column))
            item->setBackground(brush);
    // This text is what saving evaluates: "1" removes a stored type, and a new row is written only
    // while it reads "0".
    if (QTableWidgetItem* mark = userdefinedTypesTableWidget->item(row, 4))
        mark->setData(Qt::UserRole, toggle ? QStringLiteral("1") : QStringLiteral("0"));
}
