/*
 * Shows the ratings of the selected markers on three toggle buttons and turns the user's clicks,
 * keys, comments and report choices into signals; the only thing it stores itself is the auto-move
 * setting. A selection enters through slot_markersToBeRated(), which keeps a copy in markersToRate
 * and sets up the controls from it. Button toggles run through ratingButtonToggled() to
 * applyRating(), which picks the markers that may take the rating, sends them out and replaces the
 * kept selection with them. init() has to succeed first, because it finds the child widgets by
 * object name and connects them. Code that sets a button or check box itself blocks its signals,
 * so that only user input reaches the slots.
 */
#include <globalmarkerlist/MarkerRatingWidget.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <vireonixviewereegwidget/TextEdit.h>

#include <QCheckBox>
#include <QCompleter>
#include <QDebug>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>

#include <new>

namespace {

// init() reads this key and slot_autoMoveToggled() writes it; under a changed key, a choice saved
// earlier is no longer found and auto-move starts switched off.
const QString kAutoMoveKey = QStringLiteral("UserSettings/RatingAutoMove");

QString viewerSettingsPath()
{
    return userSettingsFilePath(QString::fromLatin1(kViewerConfigName));
}

// Compares whole names, unlike the substring test in isReratableType(). Markers of these two types
// go back to Locked instead of Created when their rating is withdrawn.
bool isSleepMarker(const s_marker& m)
{
    return m.markerTypeName == QLatin1String("Sleep-nocturnal") || m.markerTypeName == QLatin1String("Sleep-daytime");
}

} // namespace

MarkerRatingWidget::MarkerRatingWidget(QWidget* parent) : QFrame(parent)
{
}

MarkerRatingWidget::~MarkerRatingWidget()
{
    // The completer's parent is parentWidget(), so destroying this widget alone would not free it.
    // The text field lets go of it before the delete; the field itself is a child and still exists
    // while this body runs.
    if (commentEdit)
        commentEdit->setCompleter(nullptr);
    delete commentCompleter;
}

// A case-sensitive substring test, so a name with an addition, such as "Status check 2", matches
// as well. A Locked marker of such a type can still be rejected, while other Locked markers are
// left out when the buttons are set up.
bool MarkerRatingWidget::isReratableType(const QString& typeName)
{
    for (const char* part : {"BUTTON PRESSED", "BUTTON DOUBLE PRESSED", "Patient-reported event", "Status check",
                             "Sleep-nocturnal", "Sleep-daytime"})
        if (typeName.contains(QLatin1String(part)))
            return true;
    return false;
}

bool MarkerRatingWidget::init()
{
    if (!initializeWidgets()) {
        qCritical().noquote() << "MarkerRatingWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    if (!makeConnections()) {
        qCritical().noquote() << "MarkerRatingWidget::init() - Function makeConnections() returned with error.";
        return false;
    }
    // The connections are live from here on, so the initial states are set with signals blocked;
    // otherwise unchecking a button could run the rating code before there is a selection.
    setRatingButtonsChecked(false, false, false);
    setRatingButtonsEnabled(false, false, false);
    commentEdit->setEnabled(false);
    commentEdit->clear();
    addToReportCheckBox->setEnabled(false);
    {
        const QSignalBlocker block(addToReportCheckBox);
        addToReportCheckBox->setChecked(false);
    }
    const QSettings settings(viewerSettingsPath(), QSettings::IniFormat);
    // Without the blocker, ticking the box would write the value just read straight back to the
    // settings file. A missing key gives an invalid QVariant, which toBool() turns into false.
    const QSignalBlocker block(autoMoveCheckBox);
    autoMoveCheckBox->setChecked(settings.value(kAutoMoveKey).toBool());
    return true;
}

bool MarkerRatingWidget::initializeWidgets()
{
    // The strings have to equal the object names in the form; a renamed widget is noticed only
    // here at run time, as a null pointer that makes init() fail.
    approveBtn = findChild<QToolButton*>(QStringLiteral("ratingApproveBtn"));
    rejectBtn = findChild<QToolButton*>(QStringLiteral("ratingRejectBtn"));
    uncertainBtn = findChild<QToolButton*>(QStringLiteral("ratingUncertainBtn"));
    previousBtn = findChild<QToolButton*>(QStringLiteral("selectPreviousMarkerBtn"));
    nextBtn = findChild<QToolButton*>(QStringLiteral("selectNextMarkerBtn"));
    commentEdit = findChild<TextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    addToReportCheckBox = findChild<QCheckBox*>(QStringLiteral("addToReportCheckBox"));
    autoMoveCheckBox = findChild<QCheckBox*>(QStringLiteral("enableAutoSelectNextMarkerCheckBox"));
    if (!approveBtn || !rejectBtn || !uncertainBtn || !previousBtn || !nextBtn || !commentEdit || !addToReportCheckBox
        || !autoMoveCheckBox) {
        qCritical().noquote() << "MarkerRatingWidget::initializeWidgets() - findChild() for rating widget false.";
        return false;
    }
    return true;
}

bool MarkerRatingWidget::makeConnections()
{
    // The &= does not short-circuit, so each connection is attempted even after one has failed,
    // and a single failure still makes the result false.
    bool ok = true;
    ok &= bool(connect(approveBtn, &QToolButton::toggled, this, &MarkerRatingWidget::slot_approveToggled));
    ok &= bool(connect(rejectBtn, &QToolButton::toggled, this, &MarkerRatingWidget::slot_rejectToggled));
    ok &= bool(connect(uncertainBtn, &QToolButton::toggled, this, &MarkerRatingWidget::slot_uncertainToggled));
    ok &= bool(connect(commentEdit, &TextEdit::sig_editingFinished, this,
                       &MarkerRatingWidget::slot_commentEditingFinished));
    ok &= bool(connect(addToReportCheckBox, &QCheckBox::toggled, this, &MarkerRatingWidget::slot_addToReportToggled));
    ok &= bool(connect(autoMoveCheckBox, &QCheckBox::toggled, this, &MarkerRatingWidget::slot_autoMoveToggled));
    ok &= bool(connect(previousBtn, &QToolButton::released, this, &MarkerRatingWidget::sig_selectPreviousMarker));
    ok &= bool(connect(nextBtn, &QToolButton::released, this, &MarkerRatingWidget::sig_selectNextMarker));
    if (!ok)
        qCritical().noquote() << "MarkerRatingWidget::makeConnections() - not all signal/slot connections were successful.";
    return ok;
}

void MarkerRatingWidget::setRatingButtonsChecked(bool approve, bool reject, bool uncertain)
{
    // An unblocked setChecked() would emit toggled and be taken for a click, so merely showing a
    // marker's rating would apply that rating again.
    const QSignalBlocker a(approveBtn), r(rejectBtn), u(uncertainBtn);
    approveBtn->setChecked(approve);
    rejectBtn->setChecked(reject);
    uncertainBtn->setChecked(uncertain);
}

void MarkerRatingWidget::setRatingButtonsEnabled(bool approve, bool reject, bool uncertain)
{
    approveBtn->setEnabled(approve);
    rejectBtn->setEnabled(reject);
    uncertainBtn->setEnabled(uncertain);
}

void MarkerRatingWidget::slot_markersToBeRated(QList<s_marker> markerList)
{
    // Later clicks, keys and comments act on this copy. It is taken even when the widgets have not
    // been found yet; only the display is skipped then.
    markersToRate = markerList;
    if (!approveBtn)
        return;
    const bool single = markersToRate.size() == 1;
    {
        // With signals on, the tick would ask for an image series, and its removal would ask
        // whether to take the marker out of the report, just because the selection changed.
        const QSignalBlocker block(addToReportCheckBox);
        addToReportCheckBox->setEnabled(single);
        addToReportCheckBox->setChecked(single && markersToRate.first().addedToReport);
    }
    if (single && !markersToRate.first().isFromFile) {
        commentEdit->setEnabled(true);
        // A refresh of the marker whose comment is being typed keeps the typing.
        const int id = markersToRate.first().markerId;
        if (id != commentMarkerId || !commentEdit->document()->isModified())
            commentEdit->setPlainText(markersToRate.first().comment);
        commentMarkerId = id;
    } else {
        commentEdit->setEnabled(false);
        commentEdit->clear();
        // With -1 no marker owns the text field, so the next single marker loads its comment even
        // if it is the one shown before the field was cleared.
        commentMarkerId = -1;
    }

    // Locked markers that cannot be re-rated have no say in the state of the buttons, but they
    // stay in markersToRate; applyRating() filters again by the rating chosen.
    QList<s_marker> eligible;
    for (const s_marker& m : markersToRate)
        if (m.rating != Locked || isReratableType(m.markerTypeName))
            eligible << m;
    if (eligible.isEmpty()) {
        setRatingButtonsEnabled(false, false, false);
        setRatingButtonsChecked(false, false, false);
        return;
    }
    bool sameFile = true;
    bool sameRating = true;
    for (const s_marker& m : eligible) {
        sameFile &= m.isFromFile == eligible.first().isFromFile;
        sameRating &= m.rating == eligible.first().rating;
    }
    const bool restricted = sameFile && (eligible.first().isFromFile || isSleepMarker(eligible.first()));
    // A mixed selection gives -1, so none of the three buttons shows as pressed.
    const int rating = sameRating ? eligible.first().rating : -1;
    // Example: a Locked "Status check" marker from a file is restricted and gets only Reject. Once
    // rejected it still has only Reject, now pressed; releasing that button withdraws the rating
    // and returns the marker to Locked. A common rating of Approved or Uncertain enables all three
    // buttons, restricted or not.
    if (rating == Approved || rating == Uncertain)
        setRatingButtonsEnabled(true, true, true);
    else
        setRatingButtonsEnabled(!restricted, true, !restricted);
    setRatingButtonsChecked(rating == Approved, rating == Rejected, rating == Uncertain);
}

void MarkerRatingWidget::slot_approveToggled(bool checked)
{
    ratingButtonToggled(Approved, checked);
}

void MarkerRatingWidget::slot_rejectToggled(bool checked)
{
    ratingButtonToggled(Rejected, checked);
}

void MarkerRatingWidget::slot_uncertainToggled(bool checked)
{
    ratingButtonToggled(Uncertain, checked);
}

void MarkerRatingWidget::ratingButtonToggled(int rating, bool checked)
{
    if (checked) {
        // The other two buttons are released silently, which makes the three exclusive without a
        // second rating being sent. This comes before applyRating(), which clears all three again
        // if the user declines the question.
        setRatingButtonsChecked(rating == Approved, rating == Rejected, rating == Uncertain);
        applyRating(rating);
        return;
    }
    // Releasing the pressed button leaves none pressed, which means that the rating is withdrawn.
    // If another button is still down, nothing is sent.
    if (!approveBtn->isChecked() && !rejectBtn->isChecked() && !uncertainBtn->isChecked())
        applyRating(Created);
}

void MarkerRatingWidget::applyRating(int rating)
{
    QList<s_marker> candidates;
    // Which markers follow depends on the target. Reject leaves out Locked markers that are not
    // re-ratable. Approve and Uncertain leave out Locked markers and rejected ones from a file.
    // Withdrawing leaves out Locked markers that are neither from a file nor sleep markers. With
    // one Locked and one Created marker selected, Approve therefore changes only the second.
    for (const s_marker& m : markersToRate) {
        bool take = true;
        if (rating == Rejected)
            take = !(m.rating == Locked && !isReratableType(m.markerTypeName));
        else if (rating == Approved || rating == Uncertain)
            take = m.rating != Locked && !(m.rating == Rejected && m.isFromFile);
        else if (rating == Created)
            take = !(m.rating == Locked && !m.isFromFile && !isSleepMarker(m));
        if (take)
            candidates << m;
    }
    if (candidates.isEmpty())
        return;
    // The first candidate whose rating differs from that of the first one raises the question, and
    // the break keeps it to one question however many more differ.
    for (const s_marker& m : candidates) {
        if (m.rating == candidates.first().rating)
            continue;
        const auto answer = QMessageBox::question(
            this, tr("Change marker rating"),
            tr("The selected markers to be changed have different ratings. Are you sure to want to apply this rating "
               "to all selected markers?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            setRatingButtonsChecked(false, false, false);
            return;
        }
        break;
    }
    // The selection shrinks to the markers that took the rating, with their new values, so the
    // next click compares against what has just been sent. Both lists are complete before the
    // first signal, so a receiver that selects other markers during an emit does not disturb them.
    markersToRate.clear();
    QList<s_marker> locked;
    QList<s_marker> others;
    for (s_marker m : candidates) {
        // Withdrawing a rating gives Locked for file and sleep markers and Created for the others,
        // so one action can produce both lists.
        if (rating == Created && (m.isFromFile || isSleepMarker(m)))
            m.rating = Locked;
        else
            m.rating = rating;
        markersToRate << m;
        (m.rating == Locked ? locked : others) << m;
    }
    if (!locked.isEmpty())
        emit sig_updateMarkerRating(locked);
    if (!others.isEmpty())
        emit sig_updateMarkerRating(others);
    // Advancing comes last, so the ratings are sent out before the selection is asked to move on.
    if (autoMoveCheckBox->isChecked())
        emit sig_selectNextMarker();
}

// A key never withdraws a rating: if the button is already pressed, the key only moves on, and
// only with auto-move on. Otherwise the rating goes directly to applyRating(), whose filter
// decides which markers take it.
void MarkerRatingWidget::rateByKey(int rating)
{
    if (!approveBtn || markersToRate.isEmpty() || rating == Created || rating == Locked)
        return;
    QToolButton* button = rating == Approved ? approveBtn : rating == Rejected ? rejectBtn : rating == Uncertain ? uncertainBtn : nullptr;
    if (!button)
        return;
    if (button->isChecked()) {
        if (autoMoveCheckBox->isChecked())
            emit sig_selectNextMarker();
        return;
    }
    applyRating(rating);
}

void MarkerRatingWidget::slot_commentEditingFinished(bool)
{
    const QString text = commentEdit->toPlainText();
    // The text now counts as finished, so a later refresh of the same marker may load its comment
    // into the field again instead of keeping the typed text.
    commentEdit->document()->setModified(false);
    if (!text.isEmpty() && !completerList.contains(text)) {
        QStringList list = completerList;
        list << text;
        list.sort(Qt::CaseSensitive);
        slot_updateCompleterList(list);
    }
    // An empty text is sent too, which is how a comment gets removed. With no marker or several
    // selected, the text only feeds the completion list.
    if (markersToRate.size() == 1) {
        markersToRate.first().comment = text;
        emit sig_updateMarkerRating({markersToRate.first()});
    }
}

void MarkerRatingWidget::slot_updateCompleterList(QStringList _completerList)
{
    QStringList list;
    for (const QString& entry : _completerList)
        if (entry.size() <= 50)
            list << entry;
    // The order has to fit the CaseSensitivelySortedModel setting below, because QCompleter relies
    // on that promise when it searches the list. Entries of 50 characters are kept, those of 51
    // dropped.
    list.sort(Qt::CaseSensitive);
    completerList = list;
    // The field has to let go of the old completer before it is deleted, or it would keep a
    // dangling pointer. If the allocation below fails, it simply goes on without completion.
    if (commentEdit)
        commentEdit->setCompleter(nullptr);
    delete commentCompleter;
    commentCompleter = new (std::nothrow) QCompleter(completerList, parentWidget());
    if (!commentCompleter) {
        qCritical().noquote() << "MarkerRatingWidget::slot_updateCompleterList - could not allocate object for auto "
                                 "completion in Rating Comment line edit field.";
        emit sig_sendGUIError();
        return;
    }
    commentCompleter->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    commentCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    commentCompleter->setWrapAround(false);
    if (commentEdit)
        commentEdit->setCompleter(commentCompleter);
}

void MarkerRatingWidget::slot_addToReportToggled(bool checked)
{
    if (markersToRate.size() != 1)
        return;
    // A copy, because the question box below runs its own event loop, in which the selection can
    // change; the id sent is then still that of the marker the question was about.
    const s_marker marker = markersToRate.first();
    if (checked) {
        emit sig_generateEEGImageSeries(marker, 10.0, 50.0, 10.0);
        return;
    }
    const auto answer = QMessageBox::question(this, tr("Remove marker from report"),
                                              tr("Are you sure you want to remove the marker from the report?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        emit sig_deleteEEGImageSeriesForMarker(marker.markerId);
        return;
    }
    // After a No the tick returns silently; with signals on, this slot would run again and ask for
    // a new image series.
    const QSignalBlocker block(addToReportCheckBox);
    addToReportCheckBox->setChecked(true);
}

void MarkerRatingWidget::slot_currentEEGStorageCancelled()
{
    if (addToReportCheckBox) {
        // Blocked because an unticking that reached slot_addToReportToggled() would ask the user
        // to confirm a removal.
        const QSignalBlocker block(addToReportCheckBox);
        addToReportCheckBox->setChecked(false);
    }
    emit sig_currentEEGStorageCancelled();
}

void MarkerRatingWidget::slot_autoMoveToggled(bool checked)
{
    QSettings settings(viewerSettingsPath(), QSettings::IniFormat);
    settings.setValue(kAutoMoveKey, checked);
    // Written at once on each toggle, so the next init() finds the choice without depending on an
    // orderly exit.
    settings.sync();
}
