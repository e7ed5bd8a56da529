/*
 * Builds and runs the modal dialog in which a user adds a marker or edits an existing one. init()
 * must succeed first, because it wires the buttons and creates the label that the edit path uses
 * without a check. setMarkerTypes() then sorts the types into fixed and offered ones, and
 * setMarkerItem() picks the item and the mode. For an existing marker setInitEditInformation()
 * follows, since setMarkerItem() clears the comment. The dialog changes no marker itself: it hides
 * and hands the item pointer back in an insert, edit or abort signal.
 */
#include <vireonixviewereegwidget/VireonixMarkerDialog.h>

#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/TextEdit.h>

#include <dbwatcher/WatcherSupport.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCompleter>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>

#include <algorithm>
#include <new>

// Nests two layouts in an outer grid: the rows of labels and fields above, the two buttons below.
// All widgets get the dialog as parent, so Qt deletes them with it.
void Ui::markerDialog::setupUi(QDialog* dialog)
{
    // A name already given to the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("markerDialog"));
    // The width ends at 250, because the minimum and maximum set below are both 250 wide.
    dialog->resize(270, 200);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    dialog->setSizePolicy(policy);
    dialog->setMinimumSize(250, 200);
    dialog->setMaximumSize(250, 201);
    dialog->setFocusPolicy(Qt::TabFocus);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/logo.png")));
    dialog->setStyleSheet(QString());
    gridLayout_2 = new QGridLayout(dialog);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(4, 4, 4, 4);
    // Created without a parent; addLayout() below hands it to the outer grid and so to the dialog.
    editMarkergridLayout = new QGridLayout();
    editMarkergridLayout->setObjectName(QStringLiteral("editMarkergridLayout"));
    editMarkergridLayout->setHorizontalSpacing(4);
    editMarkergridLayout->setVerticalSpacing(0);
    markerTypeLbl = new QLabel(dialog);
    markerTypeLbl->setObjectName(QStringLiteral("markerTypeLbl"));
    editMarkergridLayout->addWidget(markerTypeLbl, 0, 0);
    markerTypeComboBox = new QComboBox(dialog);
    markerTypeComboBox->setObjectName(QStringLiteral("markerTypeComboBox"));
    editMarkergridLayout->addWidget(markerTypeComboBox, 0, 1);
    sleepStageLbl = new QLabel(dialog);
    sleepStageLbl->setObjectName(QStringLiteral("sleepStageLbl"));
    editMarkergridLayout->addWidget(sleepStageLbl, 1, 0);
    sleepStageComboBox = new QComboBox(dialog);
    sleepStageComboBox->setObjectName(QStringLiteral("sleepStageComboBox"));
    editMarkergridLayout->addWidget(sleepStageComboBox, 1, 1);
    commentMarkerLbl = new QLabel(dialog);
    commentMarkerLbl->setObjectName(QStringLiteral("commentMarkerLbl"));
    editMarkergridLayout->addWidget(commentMarkerLbl, 2, 0);
    markerCommentTextEdit = new TextEdit(dialog);
    markerCommentTextEdit->setObjectName(QStringLiteral("markerCommentTextEdit"));
    markerCommentTextEdit->setStyleSheet(QString());
    editMarkergridLayout->addWidget(markerCommentTextEdit, 2, 1);
    gridLayout_2->addLayout(editMarkergridLayout, 0, 0);
    setMarkerHLayout = new QHBoxLayout();
    setMarkerHLayout->setObjectName(QStringLiteral("setMarkerHLayout"));
    setMarkerHLayout->setSpacing(4);
    insertMarkerBtn = new QPushButton(dialog);
    insertMarkerBtn->setObjectName(QStringLiteral("insertMarkerBtn"));
    // Enter triggers this button unless the focused widget takes the key itself.
    insertMarkerBtn->setDefault(true);
    setMarkerHLayout->addWidget(insertMarkerBtn);
    aboutInsertMarkerBtn = new QPushButton(dialog);
    aboutInsertMarkerBtn->setObjectName(QStringLiteral("aboutInsertMarkerBtn"));
    setMarkerHLayout->addWidget(aboutInsertMarkerBtn);
    gridLayout_2->addLayout(setMarkerHLayout, 1, 0);
    QWidget::setTabOrder(insertMarkerBtn, aboutInsertMarkerBtn);
    QWidget::setTabOrder(aboutInsertMarkerBtn, markerTypeComboBox);
    QWidget::setTabOrder(markerTypeComboBox, markerCommentTextEdit);

    dialog->setWindowTitle(QCoreApplication::translate("markerDialog", "Dialog"));
    markerTypeLbl->setText(QCoreApplication::translate("markerDialog", "Marker type"));
    sleepStageLbl->setText(QCoreApplication::translate("markerDialog", "Sleep Stage"));
    commentMarkerLbl->setText(QCoreApplication::translate("markerDialog", "Comment"));
    // The order is a contract: positions 0 to 4 must match the stage lists in
    // setInitEditInformation() and slot_insertMarker(), and position 5, "Automatic", means no
    // stage. The texts are translated, so the code goes by index and not by text.
    for (const char* stage : {"Wake", "REM", "N1", "N2", "N3", "Automatic"})
        sleepStageComboBox->addItem(QCoreApplication::translate("markerDialog", stage));
    insertMarkerBtn->setText(QCoreApplication::translate("markerDialog", "Add marker"));
    aboutInsertMarkerBtn->setText(QCoreApplication::translate("markerDialog", "Cancel"));
    QMetaObject::connectSlotsByName(dialog);
}

VireonixMarkerDialog::VireonixMarkerDialog(QWidget* parent) : QDialog(parent)
{
    // Lets signals that carry this pointer type pass through queued connections.
    qRegisterMetaType<PlotMarkerShapeItem*>("PlotMarkerShapeItem*");
    ui.setupUi(this);
    // Replaces the title that setupUi() has just set.
    setWindowTitle(QStringLiteral("Marker"));
    setWindowFlags(Qt::Tool);
    setModal(true);
}

VireonixMarkerDialog::~VireonixMarkerDialog()
{
    // The text field lets go of the completer before it is deleted, so it keeps no dangling
    // pointer.
    if (ui.markerCommentTextEdit)
        ui.markerCommentTextEdit->setCompleter(nullptr);
    // Deleting a child removes it from its parent, so the dialog does not delete the label a
    // second time.
    delete typeLabel;
    // Its parent is the dialog's parent, so without this it would outlive the dialog.
    delete completer;
    offeredTypes.clear();
    fixedTypes.clear();
}

// Call it once: a second call would double the connections and add a second label. On false the
// dialog is not ready for use.
bool VireonixMarkerDialog::init()
{
    bool ok = static_cast<bool>(connect(ui.aboutInsertMarkerBtn, SIGNAL(clicked()), this, SLOT(slot_abort())));
    // "&& ok" stands last so that each connect is tried even after one has failed.
    ok = static_cast<bool>(connect(ui.insertMarkerBtn, SIGNAL(clicked()), this, SLOT(slot_insertMarker()))) && ok;
    // Escape ends in QDialog::reject(), so this connection makes that way out report an abort too.
    ok = static_cast<bool>(connect(this, SIGNAL(rejected()), this, SLOT(slot_markerDialogRejected()))) && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixMarkerDialog::init() - not all connects are sucessful. ";
        return false;
    }
    // The nothrow form returns null on failure, which the check below relies on.
    typeLabel = new (std::nothrow) QLabel(this);
    if (!typeLabel) {
        qCritical().noquote() << "VireonixMarkerDialog::init() - not able to allocate object.";
        return false;
    }
    ui.markerTypeComboBox->hide();
    // Label and combo box share cell (0, 1), so just one of them should be visible at a time.
    ui.editMarkergridLayout->addWidget(typeLabel, 0, 1);
    return true;
}

// Stores the item and mode that the later signals carry. For a new marker the type can be chosen
// in the box; for an existing one the choice between box and label is left to
// setInitEditInformation().
void VireonixMarkerDialog::setMarkerItem(PlotMarkerShapeItem* item_, bool isNew_)
{
    item = item_;
    if (isNew_) {
        ui.insertMarkerBtn->setText(tr("Add marker"));
        ui.markerCommentTextEdit->clear();
        ui.markerTypeComboBox->show();
        if (typeLabel)
            typeLabel->hide();
    } else {
        ui.insertMarkerBtn->setText(tr("Save marker"));
        ui.markerCommentTextEdit->clear();
    }
    isNew = isNew_;
}

// Splits the types in two: fixed ones, which an edit shows but does not let the user change, and
// offered ones, which fill the combo box.
void VireonixMarkerDialog::setMarkerTypes(MarkerTypeMap types)
{
    ui.markerTypeComboBox->clear();
    fixedTypes.clear();
    // Fixed names are the plugin groups in the user's settings file plus the built-in list below.
    QStringList fixedNames;
    {
        QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
        fixedNames = settings.childGroups();
        settings.endGroup();
    }
    fixedNames << QStringLiteral("Sleep-nocturnal") << QStringLiteral("Sleep-daytime") << QStringLiteral("Sleep-backup")
               << QStringLiteral("Seizure-rhythmic") << QStringLiteral("Seizure-rhythmic +")
               << QStringLiteral("Seizure-tachycardia") << QStringLiteral("Seizure-tonic") << QStringLiteral("Impedance");
    offeredTypes.clear();
    for (const auto& entry : types) {
        // Case is ignored here, so a key "impedance" also counts as fixed.
        if (fixedNames.contains(entry.first, Qt::CaseInsensitive))
            fixedTypes[entry.first] = entry.second;
        else
            offeredTypes[entry.first] = entry.second;
    }
    QStringList list;
    QString defaultName;
    for (const auto& entry : offeredTypes) {
        const s_markerType& type = entry.second;
        // Skipped types stay in offeredTypes although the box does not list them. An edit can
        // therefore still add a file format type with a star.
        if (type.isFileFormatType || type.name.contains(QLatin1Char('*')))
            continue;
        list << type.name;
        // If several types carry the flag, the last one in the loop wins.
        if (type.isDefaultUndefined)
            defaultName = type.name;
    }
    ui.markerTypeComboBox->addItems(list);
    // findText() gives -1 when nothing matches, which leaves the box without a selection.
    ui.markerTypeComboBox->setCurrentIndex(ui.markerTypeComboBox->findText(defaultName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Fills the dialog from an existing marker. A fixed type appears as plain text in the label,
// another type as the selected entry of the combo box.
void VireonixMarkerDialog::setInitEditInformation(QString type, QString comment, QString sleepStage)
{
    QString shown = type;
    // These two types are both shown as "Sleep" and have no stage to choose; fixedTypeName below
    // keeps the real name for saving.
    if (type == QLatin1String("Sleep-daytime") || type == QLatin1String("Sleep-nocturnal")) {
        ui.sleepStageLbl->hide();
        ui.sleepStageComboBox->hide();
        shown = QStringLiteral("Sleep");
    } else {
        ui.sleepStageLbl->show();
        ui.sleepStageComboBox->show();
    }
    static const QStringList stages{QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"),
                                    QStringLiteral("N2"), QStringLiteral("N3")};
    // An empty stage selects "Automatic". Otherwise the list position is the box position, for
    // example "N2" is 3 in both.
    if (sleepStage.isEmpty())
        ui.sleepStageComboBox->setCurrentIndex(5);
    else if (stages.contains(sleepStage))
        ui.sleepStageComboBox->setCurrentIndex(stages.indexOf(sleepStage));

    editableType = true;
    // Compares without regard to case, the same rule by which setMarkerTypes() filled fixedTypes.
    for (const auto& entry : fixedTypes)
        if (entry.first.compare(type, Qt::CaseInsensitive) == 0) {
            // Tells slot_insertMarker() to read the type from the label and not from the box.
            editableType = false;
            fixedTypeName = type;
            ui.markerTypeComboBox->hide();
            typeLabel->setText(shown);
            typeLabel->show();
            ui.markerCommentTextEdit->setText(comment);
            return;
        }
    ui.markerTypeComboBox->show();
    typeLabel->hide();
    const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
    // Tries the plain name, then the name with a star, and adds an entry last. A file format type
    // "Foo" fails both searches the first time, is found in offeredTypes, and enters the box as
    // "Foo*".
    int index = ui.markerTypeComboBox->findText(shown, flags);
    if (index < 0)
        index = ui.markerTypeComboBox->findText(shown + QLatin1Char('*'), flags);
    if (index < 0) {
        QString bare = shown;
        bare.remove(QLatin1Char('*'));
        // A type unknown to setMarkerTypes() is reported as an error and never added to the box.
        if (offeredTypes.count(bare) == 0) {
            qCritical().noquote() << "VireonixMarkerDialog::setInitEditInformation() - type not found in type combobox";
            emit sig_sendGUIError();
            return;
        }
        // The star is for display; slot_insertMarker() strips it before it emits the type.
        ui.markerTypeComboBox->addItem(bare + QLatin1Char('*'));
        index = ui.markerTypeComboBox->count() - 1;
    }
    ui.markerTypeComboBox->setCurrentIndex(index);
    ui.markerCommentTextEdit->setText(comment);
}

// Replaces the suggestions for the comment field. Returns false if no completer could be
// allocated; the field then has none.
bool VireonixMarkerDialog::setCompleterList(QStringList list)
{
    // A text of 50 characters stays, one of 51 is dropped from the suggestions.
    list.erase(std::remove_if(list.begin(), list.end(), [](const QString& s) { return s.length() > 50; }), list.end());
    completerList = list;
    // The order must agree with the model sorting declared below, because the completer may rely
    // on it when it searches.
    completerList.sort(Qt::CaseSensitive);
    // Detach first, then delete, so that the field never points to a deleted completer.
    ui.markerCommentTextEdit->setCompleter(nullptr);
    delete completer;
    completer = new (std::nothrow) QCompleter(completerList, parentWidget());
    if (!completer) {
        qCritical().noquote() << "VireonixMarkerDialog::setCompleterList - could not allocate object QCompleter.";
        return false;
    }
    completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWrapAround(false);
    ui.markerCommentTextEdit->setCompleter(completer);
    return true;
}

// Only hides; unlike leave() it sends no abort signal.
void VireonixMarkerDialog::slot_exit()
{
    hide();
}

// Adds the comment to the suggestions, then reports the marker as new or edited, depending on
// isNew.
void VireonixMarkerDialog::slot_insertMarker()
{
    const QString comment = ui.markerCommentTextEdit->toPlainText();
    if (!comment.isEmpty()) {
        QStringList list = completerList;
        // A comment already known is not listed twice. One too long for the suggestions still goes
        // to the marker in full.
        if (!list.contains(comment))
            list << comment;
        list.sort(Qt::CaseSensitive);
        // On failure it returns before hide(), so the dialog stays open and no marker is reported.
        if (!setCompleterList(list)) {
            qCritical().noquote() << "VireonixMarkerDialog::slot_insertMarker - Function setCompleterList(completerList) returned with error.";
            emit sig_sendGUIError();
            return;
        }
    }
    static const QStringList stages{QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"),
                                    QStringLiteral("N2"), QStringLiteral("N3")};
    const int stageIndex = ui.sleepStageComboBox->currentIndex();
    // "Automatic" (5) and no selection (-1) both give a null string, which means no stage.
    const QString sleepStage = stageIndex >= 0 && stageIndex < 5 ? stages[stageIndex] : QString();
    if (isNew) {
        // A second call with the same pointer is dropped. Forgetting the pointer then lets a later
        // insert through, even if a new item has the same address.
        if (item == lastInsertedItem) {
            qWarning().noquote() << "VireonixMarkerDialog::slot_insertMarker: Marker slot called twice with same Pointer -> marker not inserted as it is a duplicate.";
            lastInsertedItem = nullptr;
            hide();
            return;
        }
        lastInsertedItem = item;
        // Hidden before the signal, so directly connected slots run with the dialog already out of
        // the way.
        hide();
        QString type = ui.markerTypeComboBox->currentText();
        type.remove(QLatin1Char('*'));
        emit sig_insertNewMarker(type, comment, item, isNew, sleepStage);
        return;
    }
    hide();
    // A sleep marker is shown as "Sleep" but keeps its own type.
    QString type = editableType ? ui.markerTypeComboBox->currentText()
                   : (typeLabel->text() == QLatin1String("Sleep") ? fixedTypeName : typeLabel->text());
    type.remove(QLatin1Char('*'));
    emit sig_editExistingMarker(type, comment, item, isNew, sleepStage);
}

// Common way out for Cancel, Escape and closing the window. It uses hide() because reject() would
// emit rejected() and lead straight back here.
void VireonixMarkerDialog::leave()
{
    hide();
    emit sig_insertMarkerAbort(item, isNew);
}

void VireonixMarkerDialog::slot_abort()
{
    leave();
}

void VireonixMarkerDialog::slot_markerDialogRejected()
{
    leave();
}

// Ignoring the event keeps Qt from closing the window itself; leave() hides it and sends the abort
// signal.
void VireonixMarkerDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    leave();
}

// The dialog is reused, so each showing puts the focus in the comment field and the cursor before
// its text.
void VireonixMarkerDialog::showEvent(QShowEvent* event)
{
    ui.markerCommentTextEdit->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = ui.markerCommentTextEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    ui.markerCommentTextEdit->setTextCursor(cursor);
    QDialog::showEvent(event);
}
