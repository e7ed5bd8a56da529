/*
 * Edits the type, sleep stage, times and comment of one marker and hands the result out by signal,
 * without writing it anywhere itself. init() has to come first, as it stores the connection name
 * and makes the hidden time editors; setMarkerTypes and setValidBeginAndEndTime then supply what
 * setInitEditInformation checks a marker against. The user types into masked line edits, while the
 * hidden editors keep the last accepted times and hold them within the valid range. Saving checks
 * the begin, then the end, and emits sig_editMarker followed by sig_jumpToEEG. The dialog is
 * hidden rather than destroyed, so it can take the next marker.
 */
#include <globalmarkerlist/MarkerEditDialog.h>

#include "MarkerDialogForms.h"
#include "MarkerListResources.h"

#include <globalmarkerlist/MarkerTimeTexts.h>

#include <dbwatcher/WatcherSupport.h>

#include <QCloseEvent>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDebug>
#include <QMessageBox>
#include <QSettings>
#include <QShowEvent>
#include <QTextCursor>

#include <new>

namespace pt = boost::posix_time;
using vx::markerlist::kTimeTextFormat;
using vx::markerlist::parseTimeText;
using vx::markerlist::ptimeFromTimeText;
using vx::markerlist::timeTextFromPtime;

namespace {

// Counted in characters of the comment: 50 are still offered as a completion, 51 are not.
constexpr int kMaxCompletionLength = 50;

// A time text whose date reads with a year above 1500.
bool plausible(const QDateTime& dt)
{
    // A slip such as the year 0202 is a valid QDate but is turned down here. Boost dates begin
    // with the year 1400, so a four-digit year that passes also fits a ptime.
    return dt.isValid() && dt.date().year() > 1500;
}

// A range bound still not-a-date-time lies after every time point.
bool earlierThan(const pt::ptime& time, const pt::ptime& bound)
{
    return bound.is_not_a_date_time() || time < bound;
}
// An unset end bound refuses nothing, whereas an unset begin bound makes earlierThan true. A
// readable begin can therefore be saved only once setValidBeginAndEndTime has set the range.
bool laterThan(const pt::ptime& time, const pt::ptime& bound)
{
    return !bound.is_not_a_date_time() && time > bound;
}

} // namespace

MarkerEditDialog::MarkerEditDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::markerEditDialog>())
{
    initGlobalMarkerListResources();
    ui->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint);
    setModal(true);
}

MarkerEditDialog::~MarkerEditDialog()
{
    delete typeLabel;
    // The two editors are made without a parent and stay out of the layout, so nothing else
    // deletes them.
    delete beginTimeEdit;
    delete endTimeEdit;
    // The completer is a child of the dialog's parent and would outlive the dialog, so it is
    // deleted here, after the text edit has let go of it.
    if (ui->markerCommentTextEdit)
        ui->markerCommentTextEdit->setCompleter(nullptr);
    delete commentCompleter;
}

// Returns 0, or -1 when a connect or an allocation fails. Because of Qt::UniqueConnection a second
// call finds its connections already made and ends with -1 before it could create the label and
// the editors again.
int MarkerEditDialog::init(QString name)
{
    connectionName = name;
    bool ok = static_cast<bool>(connect(ui->aboutInsertMarkerBtn, SIGNAL(clicked()), this, SLOT(slot_abort()),
                                        Qt::UniqueConnection));
    // The connect stands before "&& ok", so it is tried even when an earlier one failed.
    ok = static_cast<bool>(connect(ui->editMarkerBtn, SIGNAL(clicked()), this, SLOT(slot_editMarker()),
                                   Qt::UniqueConnection)) &&
         ok;
    ok = static_cast<bool>(
             connect(this, SIGNAL(rejected()), this, SLOT(slot_markerDialogRejected()), Qt::UniqueConnection)) &&
         ok;
    if (!ok) {
        qCritical().noquote() << "MarkerEditDialog::init() - not all connects are sucessful. ";
        return -1;
    }
    typeLabel = new (std::nothrow) QLabel(this);
    if (!typeLabel) {
        qCritical().noquote() << "MarkerEditDialog::init() - not able to allocate object.";
        return -1;
    }
    ui->markerTypeComboBox->hide();
    // Shares the grid cell of the type box hidden above; setInitEditInformation decides which of
    // the two is visible.
    ui->editMarkergridLayout->addWidget(typeLabel, 0, 1);

    // They serve as a store, not as input fields: setDateTime pulls a time into the minimum and
    // maximum set on them, and editorText reads it back in the common format.
    beginTimeEdit = new (std::nothrow) QDateTimeEdit();
    endTimeEdit = new (std::nothrow) QDateTimeEdit();
    if (!beginTimeEdit || !endTimeEdit) {
        qCritical().noquote() << "MarkerEditDialog::init() - Not able to allocate Object.";
        return -1;
    }
    for (QDateTimeEdit* editor : {beginTimeEdit, endTimeEdit}) {
        editor->setDisplayFormat(kTimeTextFormat);
        editor->setCurrentSection(QDateTimeEdit::YearSection);
        // Times are taken as they stand, without time-zone rules.
        editor->setTimeSpec(Qt::UTC);
        editor->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        editor->hide();
    }
    // The mask fits the 23 characters of kTimeTextFormat but checks digits, not values: month 13
    // can be typed and is found when parseTimeText reads the entry on saving.
    ui->beginTimeLineEdit->setInputMask(QStringLiteral("9999-99-99 99:99:99.999;"));
    ui->endTimeLineEdit->setInputMask(QStringLiteral("9999-99-99 99:99:99.999;"));
    return 0;
}

// Sets the range in two places: validBegin and validEnd decide about the warnings, while the
// limits of the hidden editors pull times into the range. If one argument is not a date-time, both
// places keep their earlier range. Before init() the editors are null and get no limits.
void MarkerEditDialog::setValidBeginAndEndTime(pt::ptime begin, pt::ptime end)
{
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        qCritical().noquote() << "MarkerEditDialog::setValidBeginAndEndTime - overgiven parameters begin and end "
                                 "time are not date times.";
        return;
    }
    validBegin = begin;
    validEnd = end;
    const QDateTime minimum = parseTimeText(timeTextFromPtime(begin));
    const QDateTime maximum = parseTimeText(timeTextFromPtime(end));
    for (QDateTimeEdit* editor : {beginTimeEdit, endTimeEdit}) {
        if (!editor)
            continue;
        editor->setMinimumDateTime(minimum);
        editor->setMaximumDateTime(maximum);
    }
}

// Splits the types into fixed ones, which a marker keeps, and editable ones, which can be chosen
// in the box. It has to run before setInitEditInformation, which searches both maps and the box.
void MarkerEditDialog::setMarkerTypes(MarkerTypeMap types)
{
    ui->markerTypeComboBox->clear();
    fixedTypes.clear();

    QStringList fixedNames;
    {
        // The path depends on connectionName, so init() has to have stored the name. The names of
        // the subgroups found here count as fixed types, next to the built-in ones added below.
        QSettings settings(userSettingsFilePath(connectionName), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
        fixedNames = settings.childGroups();
        settings.endGroup();
    }
    fixedNames << QStringLiteral("Sleep-nocturnal") << QStringLiteral("Sleep-daytime") << QStringLiteral("Sleep-backup")
               << QStringLiteral("Seizure-rhythmic") << QStringLiteral("Seizure-rhythmic +")
               << QStringLiteral("Seizure-tachycardia") << QStringLiteral("Seizure-tonic")
               << QStringLiteral("Impedance");

    MarkerTypeMap editable;
    for (const auto& entry : types) {
        // Letter case is ignored, so "impedance" is fixed just as "Impedance" is.
        if (fixedNames.contains(entry.first, Qt::CaseInsensitive))
            fixedTypes.insert(entry);
        else
            editable.insert(entry);
    }

    QStringList items;
    QString defaultKey;
    for (const auto& entry : editable) {
        const s_markerType& type = entry.second;
        // Such a type is not offered for choice but stays in editableTypes, so that
        // setInitEditInformation can still find it for a marker that already has it.
        if (type.isFileFormatType || type.name.contains(QLatin1Char('*')))
            continue;
        items << type.name;
        if (type.isDefaultUndefined)
            defaultKey = entry.first;
    }
    ui->markerTypeComboBox->addItems(items);
    ui->markerTypeComboBox->setCurrentIndex(ui->markerTypeComboBox->findText(defaultKey, Qt::MatchExactly |
                                                                                          Qt::MatchCaseSensitive));
    editableTypes = editable;
}

// Loads one marker into the fields. It returns false when the type is neither in the box nor in
// editableTypes; a marker outside the recording gives a warning but is still loaded.
bool MarkerEditDialog::setInitEditInformation(int id, QString type, QString commentText, QString begin, QString end,
                                              QString stage)
{
    // Stays false until the fields are complete. If the method leaves early, slot_editMarker
    // therefore saves nothing from a half-filled dialog.
    holdsMarker = false;
    markerID = id;
    markerType = type;
    receivedType = type;
    comment = commentText;
    beginTime = begin;
    endTime = end;
    sleepStage = stage;

    if (!beginTime.contains(QLatin1Char('.')))
        beginTime += QStringLiteral(".000");
    if (!endTime.contains(QLatin1Char('.')))
        endTime += QStringLiteral(".000");

    // The two kinds of sleep are both shown as "Sleep" and without a stage. receivedType keeps the
    // exact name, which slot_editMarker needs to emit it again.
    if (type == QLatin1String("Sleep-daytime") || type == QLatin1String("Sleep-nocturnal")) {
        ui->sleepStageLbl->hide();
        ui->sleepStageComboBox->hide();
        markerType = QStringLiteral("Sleep");
    } else {
        ui->sleepStageLbl->show();
        ui->sleepStageComboBox->show();
    }

    static const QStringList stages = {QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"),
                                       QStringLiteral("N2"), QStringLiteral("N3")};
    // An empty stage is shown as index 5, Automatic, which saving turns back into an empty stage.
    if (sleepStage.isEmpty())
        ui->sleepStageComboBox->setCurrentIndex(5);
    else if (stages.contains(sleepStage))
        ui->sleepStageComboBox->setCurrentIndex(stages.indexOf(sleepStage));

    // With the fraction added above, the first 23 characters are a full time text: "2020-01-02
    // 03:04:05" has become "2020-01-02 03:04:05.000", and "2020-01-02 03:04:05.123456" is cut to
    // "2020-01-02 03:04:05.123".
    beginTime = beginTime.left(23);
    endTime = endTime.left(23);

    typeEditable = true;
    // Compares the received type, since markerType may already have been shortened to "Sleep".
    for (const auto& entry : fixedTypes) {
        if (receivedType.compare(entry.first, Qt::CaseInsensitive) == 0) {
            typeEditable = false;
            break;
        }
    }

    QComboBox* box = ui->markerTypeComboBox;
    if (typeEditable) {
        box->show();
        if (typeLabel)
            typeLabel->hide();
        const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
        int item = box->findText(markerType, flags);
        // A type missing from the list is shown with a trailing star. For a type "Spike" the box
        // is searched for "Spike", then for "Spike*" from an earlier marker; if both are missing
        // but editableTypes has "Spike", the entry "Spike*" is added and selected. Saving removes
        // the star again.
        if (item < 0 && markerType != QLatin1String("Sleep")) {
            item = box->findText(markerType + QLatin1Char('*'), flags);
            if (item < 0) {
                QString key = markerType;
                key.remove(QLatin1Char('*'));
                if (editableTypes.find(key) == editableTypes.end()) {
                    qCritical().noquote() << "MarkerEditDialog::setInitEditInformation() - type not found in markertypes";
                    emit sig_terminateApplicationDueCriticalError();
                    return false;
                }
                box->addItem(markerType + QLatin1Char('*'));
                item = box->count() - 1;
            }
        } else if (item < 0) {
            // "Sleep" is a display name made above, so it is added without a star and without a
            // search in editableTypes.
            box->addItem(QStringLiteral("Sleep"));
            item = box->count() - 1;
        }
        box->setCurrentIndex(item);
    } else {
        box->hide();
        if (typeLabel) {
            typeLabel->setText(markerType);
            typeLabel->show();
        }
    }

    ui->markerCommentTextEdit->setPlainText(comment);

    const pt::ptime begin_ = ptimeFromTimeText(beginTime);
    if (!begin_.is_special() && earlierThan(begin_, validBegin))
        warn(tr("Marker outside recording"),
             tr("It seems that the marker you are trying to edit is lying before the beginning of the recording.\n"
                "This can happen when a file was removed from recording.\n\nDelete the marker or move it to a valid "
                "time within the recording."));
    // The field is filled from the hidden editor and not from the received text. With a valid
    // range from 10:00:00.000, a marker that begins at 09:59:50.000 on the same day gives the
    // warning above and then appears with 10:00:00.000.
    if (beginTimeEdit) {
        const QDateTime dt = parseTimeText(beginTime);
        if (dt.isValid())
            beginTimeEdit->setDateTime(dt);
        ui->beginTimeLineEdit->setText(editorText(beginTimeEdit));
    }

    const pt::ptime end_ = ptimeFromTimeText(endTime);
    if (!end_.is_special() && laterThan(end_, validEnd))
        warn(tr("Marker outside recording"),
             tr("It seems that the marker you are trying to edit is lying after the ending of the recording.\n"
                "This can happen when a file was removed from recording.\n\nDelete the marker or move it to a valid "
                "time within the recording."));
    if (endTimeEdit) {
        const QDateTime dt = parseTimeText(endTime);
        if (dt.isValid())
            endTimeEdit->setDateTime(dt);
        ui->endTimeLineEdit->setText(editorText(endTimeEdit));
    }
    // From here on the fields belong to markerID and may be saved.
    holdsMarker = true;
    return true;
}

// Replaces the completion list, leaving out comments that are too long. The list has to be taken
// by value: slot_editMarker passes commentList itself, which the first line clears.
void MarkerEditDialog::setCompleterList(QStringList list)
{
    commentList.clear();
    for (const QString& entry : list) {
        if (entry.size() <= kMaxCompletionLength)
            commentList << entry;
    }
    // The order has to agree with the model sorting declared below, because QCompleter relies on
    // that setting without checking the list.
    commentList.sort(Qt::CaseSensitive);

    // Detached before the delete, so that the text edit does not keep a pointer to a deleted
    // completer.
    ui->markerCommentTextEdit->setCompleter(nullptr);
    delete commentCompleter;
    commentCompleter = new QCompleter(commentList, parent());
    commentCompleter->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    commentCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    commentCompleter->setWrapAround(false);
    ui->markerCommentTextEdit->setCompleter(commentCompleter);
}

// Takes the entries over in steps: begin, end, comment, stage, then the signals. A refused time
// returns early, which leaves the dialog open and emits nothing, although a begin accepted before
// a refused end is already stored. It needs a successful init(), since the time editors are used
// without a null check.
void MarkerEditDialog::slot_editMarker()
{
    // The fields belong to no marker (or to an earlier one): nothing of them is written.
    if (!holdsMarker) {
        qWarning().noquote() << "MarkerEditDialog::slot_editMarker() - no marker is being edited; nothing is saved.";
        hide();
        return;
    }
    QString type = typeEditable ? ui->markerTypeComboBox->currentText() : (typeLabel ? typeLabel->text() : QString());
    type.remove(QLatin1Char('*'));
    const QString commentText = ui->markerCommentTextEdit->toPlainText();

    // Begin: an unusable entry (or an unusable end) falls back to the last accepted begin.
    const QDateTime beginRead = parseTimeText(ui->beginTimeLineEdit->text());
    const QDateTime endRead = parseTimeText(ui->endTimeLineEdit->text());
    if (plausible(beginRead) && plausible(endRead)) {
        const pt::ptime a = ptimeFromTimeText(ui->beginTimeLineEdit->text());
        if (!a.is_special()) {
            if (earlierThan(a, validBegin)) {
                warn(tr("Marker outside recording"), tr("The time you entered is before the begin of the recording."));
                return;
            }
            const pt::ptime b = ptimeFromTimeText(ui->endTimeLineEdit->text());
            // Equal times pass, so a marker of zero length can be saved.
            if (!b.is_special() && b < a) {
                warn(tr("Marker begin after marker end"),
                     tr("The time you have entered is over the end time. \n \n Please enter a valid begin time."));
                return;
            }
        }
    } else {
        ui->beginTimeLineEdit->setText(editorText(beginTimeEdit));
    }
    {
        // The trip through the hidden editor pulls the begin into the valid range. If the range
        // ends at 11:00:00.000, a begin of 11:30:00.000 with an end of 11:45:00.000 passes the
        // checks above and becomes 11:00:00.000 here; the end is then refused below.
        const QDateTime dt = parseTimeText(ui->beginTimeLineEdit->text());
        if (dt.isValid())
            beginTimeEdit->setDateTime(dt);
        ui->beginTimeLineEdit->setText(editorText(beginTimeEdit));
        beginTime = ui->beginTimeLineEdit->text();
    }

    // End.
    if (plausible(parseTimeText(ui->endTimeLineEdit->text()))) {
        const pt::ptime g = ptimeFromTimeText(ui->endTimeLineEdit->text());
        if (!g.is_special()) {
            if (laterThan(g, validEnd)) {
                warn(tr("Marker outside recording"), tr("The edited time lies after the end of the recording."));
                return;
            }
            // Read again from the field, which now holds the accepted begin. This catches an end
            // that lies before a restored begin: if the typed begin did not read and 10:00:05.000
            // was put back, an end of 10:00:02.000 is refused.
            const pt::ptime h = ptimeFromTimeText(ui->beginTimeLineEdit->text());
            if (!h.is_special() && g < h) {
                warn(tr("Marker end before marker begin"),
                     tr("The time you entered is before the corresponding begin time. \n \n Please enter a valid end "
                        "time."));
                return;
            }
        }
    } else {
        ui->endTimeLineEdit->setText(editorText(endTimeEdit));
    }
    {
        const QDateTime dt = parseTimeText(ui->endTimeLineEdit->text());
        if (dt.isValid())
            endTimeEdit->setDateTime(dt);
        ui->endTimeLineEdit->setText(editorText(endTimeEdit));
        endTime = ui->endTimeLineEdit->text();
    }

    // A new comment becomes a completion for later markers at once. One that is too long is
    // dropped again by setCompleterList but is still saved with this marker.
    if (!commentText.isEmpty() && !commentList.contains(commentText, Qt::CaseSensitive)) {
        commentList << commentText;
        commentList.sort(Qt::CaseSensitive);
        setCompleterList(commentList);
    }
    comment = commentText;

    // Chosen by index because the visible texts are translated, while the stage is passed on in
    // its fixed English form. The default covers Automatic and an empty selection.
    switch (ui->sleepStageComboBox->currentIndex()) {
    case 0: sleepStage = QStringLiteral("Wake"); break;
    case 1: sleepStage = QStringLiteral("REM"); break;
    case 2: sleepStage = QStringLiteral("N1"); break;
    case 3: sleepStage = QStringLiteral("N2"); break;
    case 4: sleepStage = QStringLiteral("N3"); break;
    default: sleepStage = QString(); break;
    }

    markerType = type;
    // "Sleep" is just the shown name, so the type goes out as it came in, for example
    // "Sleep-daytime".
    const QString emittedType = type == QLatin1String("Sleep") ? receivedType : type;
    emit sig_editMarker(markerID, emittedType, comment, beginTime, endTime, sleepStage);
    emit sig_jumpToEEG(beginTime);
    hide();
}

void MarkerEditDialog::slot_exit()
{
    hide();
}

// Emits nothing, so the changes remain in the fields until the next setInitEditInformation
// overwrites them.
void MarkerEditDialog::slot_abort()
{
    hide();
}

// Reached through rejected(), which QDialog emits for the Escape key among others; reject() has
// hidden the dialog by then, so hiding it again changes nothing.
void MarkerEditDialog::slot_markerDialogRejected()
{
    hide();
}

// Does not call QDialog::closeEvent, so closing the window does not pass through reject() and
// emits no rejected().
void MarkerEditDialog::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
}

// Runs on each show, so a reused dialog starts in the comment field with the cursor before the
// first character.
void MarkerEditDialog::showEvent(QShowEvent* event)
{
    ui->markerCommentTextEdit->setFocus();
    ui->markerCommentTextEdit->moveCursor(QTextCursor::Start);
    QDialog::showEvent(event);
}

// Blocks in its own event loop until the user confirms, so the calling method continues only after
// that.
void MarkerEditDialog::warn(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

// Gives the time in the same format as the input mask, or an empty text when the editor was not
// created.
QString MarkerEditDialog::editorText(const QDateTimeEdit* editor) const
{
    return editor ? editor->dateTime().toString(kTimeTextFormat) : QString();
}
