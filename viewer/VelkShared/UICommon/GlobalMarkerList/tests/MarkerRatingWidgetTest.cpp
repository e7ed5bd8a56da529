// The rating panel with the form's eight controls, offscreen: which buttons a selection
// enables and checks, which markers a rating takes and in which groups, the question for mixed
// ratings, keys, comments and completion, add to report and the auto-move setting.

#include "WidgetTestSupport.h"

#include <globalmarkerlist/MarkerRatingWidget.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <vireonixviewereegwidget/TextEdit.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCompleter>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vx::test;

namespace {

// The comment is derived from the id, so marker(7, Created) carries "c7"; the comment tests
// compare against that text. The default type is the plain case in the button table: no button
// when Locked, all three when Created.
s_marker marker(int id, int rating, const QString& type = QStringLiteral("Seizure-Vireonix"), bool fromFile = false)
{
    s_marker m;
    m.markerId = id;
    m.rating = rating;
    m.markerTypeName = type;
    m.isFromFile = fromFile;
    m.comment = QStringLiteral("c%1").arg(id);
    return m;
}

// Stands in for the form: the controls are bare children of the widget, found by object name, so a
// test can click them and read the result from the signal spies.
class RatingWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The setting has to be in the file before the widget exists, since the widget takes its
        // initial auto-move state from there. sync() writes it out now instead of at some later
        // point.
        QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
        settings.setValue(QStringLiteral("UserSettings/RatingAutoMove"), autoMove);
        settings.sync();
        widget = std::make_unique<MarkerRatingWidget>(nullptr);
        // The parent matters twice: init() looks the controls up among the widget's children, and
        // the widget deletes them. Checkable is needed because buttons() reads the check state and
        // a second click on a rating has to uncheck it.
        const auto tool = [&](const char* name) {
            auto* b = new QToolButton(widget.get());
            b->setObjectName(QString::fromLatin1(name));
            b->setCheckable(true);
            return b;
        };
        approve = tool("ratingApproveBtn");
        reject = tool("ratingRejectBtn");
        uncertain = tool("ratingUncertainBtn");
        previous = tool("selectPreviousMarkerBtn");
        next = tool("selectNextMarkerBtn");
        comment = new TextEdit(widget.get());
        comment->setObjectName(QStringLiteral("ratingCommentTextEdit"));
        report = new QCheckBox(widget.get());
        report->setObjectName(QStringLiteral("addToReportCheckBox"));
        move = new QCheckBox(widget.get());
        move->setObjectName(QStringLiteral("enableAutoSelectNextMarkerCheckBox"));
        // Comes after the last control is created, because init() fails when one is missing. A
        // failed ASSERT in SetUp() also keeps the test body from running on a half-built widget.
        ASSERT_TRUE(widget->init());
        // Created after init(), so the counts start at zero whatever the setup emits. The string
        // signature must match the signal, otherwise the spy records nothing and the isEmpty()
        // checks would pass for no reason.
        rated = std::make_unique<QSignalSpy>(widget.get(), SIGNAL(sig_updateMarkerRating(QList<s_marker>)));
        nextSpy = std::make_unique<QSignalSpy>(widget.get(), SIGNAL(sig_selectNextMarker()));
    }
    // The groups sent: each as "id:rating" entries.
    QStringList sent() const
    {
        // One string per emission, markers joined by spaces: a single signal with two markers
        // gives "1:2 2:2", while two signals give two list entries. This lets the tests check
        // grouping as well as order.
        QStringList out;
        for (const QList<QVariant>& call : *rated) {
            QStringList group;
            for (const s_marker& m : call.at(0).value<QList<s_marker>>())
                group << QStringLiteral("%1:%2").arg(m.markerId).arg(m.rating);
            out << group.join(QLatin1Char(' '));
        }
        return out;
    }
    QString buttons() const
    {
        // Disabled wins over checked: a button that is both reads '-', so a stale check on a
        // disabled button does not show up here.
        const auto state = [](QToolButton* b) {
            return QString(b->isEnabled() ? (b->isChecked() ? QLatin1Char('X') : QLatin1Char('o')) : QLatin1Char('-'));
        };
        return state(approve) + state(reject) + state(uncertain);
    }

    // SetUp() reads this before the test body runs, so assigning it inside a test has no effect on
    // the widget; tests that need auto-move tick the check box instead.
    bool autoMove = false;
    TempDataFolder folder;
    std::unique_ptr<MarkerRatingWidget> widget;
    // Non-owning: the widget deletes these as its children, so they must not be deleted here or
    // used after the widget is gone.
    QToolButton *approve = nullptr, *reject = nullptr, *uncertain = nullptr, *previous = nullptr, *next = nullptr;
    TextEdit* comment = nullptr;
    QCheckBox *report = nullptr, *move = nullptr;
    std::unique_ptr<QSignalSpy> rated;
    std::unique_ptr<QSignalSpy> nextSpy;
};

TEST_F(RatingWidgetTest, StartsDisabledWithTheStoredAutoMove)
{
    EXPECT_EQ(buttons(), QStringLiteral("---"));
    EXPECT_FALSE(comment->isEnabled());
    EXPECT_FALSE(report->isEnabled());
    EXPECT_FALSE(move->isChecked());
    // The switch is stored at once.
    move->setChecked(true);
    const QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    EXPECT_TRUE(settings.value(QStringLiteral("UserSettings/RatingAutoMove")).toBool());
}

struct ButtonCase
{
    // Printed when the row fails, to tell which case it was.
    const char* name;
    QList<s_marker> markers;
    const char* expected; // approve, reject, uncertain: '-' disabled, 'o' enabled, 'X' checked
};

TEST_F(RatingWidgetTest, SelectionSetsTheButtons)
{
    const QString reported = QStringLiteral("Patient-reported event");
    // One widget runs through all rows in order, so each row also proves that the former state is
    // cleared, as from "-X-" to "ooX". Being from a file narrows the choice to reject for a
    // re-ratable Locked marker and for mixed ratings, but not once all are approved; a sleep type
    // narrows it for Created and Rejected.
    const std::vector<ButtonCase> cases{
        {"no markers", {}, "---"},
        {"one locked, not re-ratable", {marker(1, Locked)}, "---"},
        {"locked patient-reported from a file", {marker(1, Locked, reported, true)}, "-o-"},
        {"locked patient-reported not from a file", {marker(1, Locked, reported)}, "ooo"},
        {"ratings differ", {marker(1, Created), marker(2, Approved)}, "ooo"},
        {"ratings differ, all from files", {marker(1, Created, "A", true), marker(2, Rejected, "A", true)}, "-o-"},
        {"all approved", {marker(1, Approved), marker(2, Approved)}, "Xoo"},
        {"all approved from a file", {marker(1, Approved, "A", true)}, "Xoo"},
        {"all rejected", {marker(1, Rejected)}, "oXo"},
        {"all rejected sleep", {marker(1, Rejected, QStringLiteral("Sleep-daytime"))}, "-X-"},
        {"all uncertain", {marker(1, Uncertain)}, "ooX"},
        {"all created", {marker(1, Created), marker(2, Created)}, "ooo"},
        {"created sleep", {marker(1, Created, QStringLiteral("Sleep-nocturnal"))}, "-o-"},
        {"locked ignored beside created", {marker(1, Locked), marker(2, Created)}, "ooo"},
    };
    for (const ButtonCase& c : cases) {
        widget->slot_markersToBeRated(c.markers);
        EXPECT_EQ(buttons(), QString::fromLatin1(c.expected)) << c.name;
    }
    EXPECT_TRUE(rated->isEmpty()); // setting the buttons applies nothing
}

TEST_F(RatingWidgetTest, RejectThenUncheckReturnsAFileMarkerToLocked)
{
    // The selection is set once and both clicks work on it. The first checks reject and sends
    // Rejected (1); the second unchecks it and sends Locked (4), where a plain marker would go
    // back to Created (0).
    widget->slot_markersToBeRated({marker(5, Locked, QStringLiteral("Patient-reported event"), true)});
    reject->click();
    reject->click();
    EXPECT_EQ(sent(), (QStringList{"5:1", "5:4"}));
}

TEST_F(RatingWidgetTest, ApprovingTakesOnlyTheCandidatesAndGroupsTheLockedFirst)
{
    // Answering No makes an unexpected question visible twice: its title would be recorded and
    // nothing would be sent.
    BoxAnswerer answer(QMessageBox::No);
    // One Locked beside a Created marker: a single candidate, no question.
    widget->slot_markersToBeRated({marker(1, Locked), marker(2, Created)});
    approve->click();
    EXPECT_TRUE(answer.titles.isEmpty());
    EXPECT_EQ(sent(), QStringList{"2:2"});
    // Back to unrated: a file marker and a sleep marker become Locked, sent first.
    rated->clear();
    // All three are Approved, so the button starts checked and the click takes the rating away.
    // Markers 4 (file) and 6 (sleep) go to 4, marker 3 to 0. The Locked group is sent first
    // although marker 3 leads the selection; inside a group the selection order stays.
    widget->slot_markersToBeRated({marker(3, Approved), marker(4, Approved, "A", true),
                                   marker(6, Approved, QStringLiteral("Sleep-daytime"))});
    approve->click();
    EXPECT_EQ(sent(), (QStringList{"4:4 6:4", "3:0"}));
}

TEST_F(RatingWidgetTest, MixedRatingsAreAskedFirst)
{
    BoxAnswerer answer(QMessageBox::No);
    widget->slot_markersToBeRated({marker(1, Uncertain), marker(2, Created)});
    approve->click();
    ASSERT_EQ(answer.titles, QStringList{QStringLiteral("Change marker rating")});
    EXPECT_TRUE(rated->isEmpty());
    // The click had already checked the button, so declining must also undo that check.
    EXPECT_EQ(buttons(), QStringLiteral("ooo"));
    answer.setAnswer(QMessageBox::Yes);
    // The selection was not set again: declining left both markers in place, and Yes now rates
    // them together in one signal.
    approve->click();
    EXPECT_EQ(sent(), QStringList{"1:2 2:2"});
}

TEST_F(RatingWidgetTest, KeysRateAndMoveOnlyWithAutoMove)
{
    widget->slot_markersToBeRated({marker(1, Approved)});
    widget->rateByKey(Approved); // already checked, no auto-move
    EXPECT_TRUE(rated->isEmpty());
    EXPECT_TRUE(nextSpy->isEmpty());
    move->setChecked(true);
    // The rating is unchanged, so nothing is sent, yet the selection still steps on. This lets a
    // user confirm existing ratings by key.
    widget->rateByKey(Approved);
    EXPECT_TRUE(rated->isEmpty());
    EXPECT_EQ(nextSpy->count(), 1);
    widget->rateByKey(Rejected);
    EXPECT_EQ(sent(), QStringList{"1:1"});
    EXPECT_EQ(nextSpy->count(), 2);
    // These two are not ratings a key can give: nothing more is sent, and the final count of 3
    // (two key steps plus one click on next) shows that they do not step either.
    widget->rateByKey(Locked);
    widget->rateByKey(Created);
    EXPECT_EQ(rated->count(), 1);
    // The step buttons.
    QSignalSpy previousSpy(widget.get(), SIGNAL(sig_selectPreviousMarker()));
    previous->click();
    next->click();
    EXPECT_EQ(previousSpy.count(), 1);
    EXPECT_EQ(nextSpy->count(), 3);
}

TEST_F(RatingWidgetTest, CommentOfASingleMarkerAndItsCompletion)
{
    widget->slot_markersToBeRated({marker(7, Created)});
    EXPECT_TRUE(comment->isEnabled());
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("c7"));
    // One character over the limit of 50 for completion entries. The limit does not touch the
    // marker itself, which gets the full text.
    const QString longText(51, QLatin1Char('x'));
    comment->setPlainText(longText);
    // Emitted by hand to end the edit. The count of 1 afterwards shows that setPlainText() alone
    // sends nothing.
    emit comment->sig_editingFinished(true);
    ASSERT_EQ(rated->count(), 1);
    EXPECT_EQ(rated->at(0).at(0).value<QList<s_marker>>().first().comment, longText);
    EXPECT_TRUE(widget->getCompleterList().isEmpty()); // longer than 50: never offered
    comment->setPlainText(QStringLiteral("bravo"));
    emit comment->sig_editingFinished(true);
    // "bravo" comes from the edit above and again from this list, but appears once; the long text
    // is dropped here too. Sorting is by character code, so "Zulu" precedes "alpha", even though
    // the completer matches without regard to case.
    widget->slot_updateCompleterList({QStringLiteral("alpha"), QStringLiteral("Zulu"), longText, QStringLiteral("bravo")});
    EXPECT_EQ(widget->getCompleterList(), (QStringList{"Zulu", "alpha", "bravo"}));
    ASSERT_TRUE(widget->getCommentCompleter());
    EXPECT_EQ(comment->completer(), widget->getCommentCompleter());
    EXPECT_EQ(widget->getCommentCompleter()->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_FALSE(widget->getCommentCompleter()->wrapAround());
    // A file marker has no comment field.
    widget->slot_markersToBeRated({marker(8, Locked, "A", true)});
    // The marker does carry the comment "c8", but the field stays empty and disabled.
    EXPECT_FALSE(comment->isEnabled());
    EXPECT_TRUE(comment->toPlainText().isEmpty());
}

// A refresh of the marker whose comment is being typed keeps the typing (and takes its rating);
// after the edit, or for another marker, the field shows the stored comment again.
TEST_F(RatingWidgetTest, ARefreshWhileTypingKeepsTheTypedComment)
{
    widget->slot_markersToBeRated({marker(7, Created)});
    // Without this the cursor would be at the start and the typed text would land in front of
    // "c7".
    comment->moveCursor(QTextCursor::End);
    QTest::keyClicks(comment, QStringLiteral(" typed"));
    widget->slot_markersToBeRated({marker(7, Approved)});
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("c7 typed"));
    EXPECT_TRUE(approve->isChecked());
    emit comment->sig_editingFinished(true);
    ASSERT_EQ(rated->count(), 1);
    const s_marker sentMarker = rated->at(0).at(0).value<QList<s_marker>>().first();
    EXPECT_EQ(sentMarker.comment, QStringLiteral("c7 typed"));
    // The rating comes from the refresh, not from the marker as it was when typing began;
    // otherwise finishing a comment would put back the old Created rating.
    EXPECT_EQ(sentMarker.rating, int(Approved));
    s_marker stored = marker(7, Approved);
    stored.comment = QStringLiteral("changed elsewhere");
    widget->slot_markersToBeRated({stored});
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("changed elsewhere"));
    // Starts a new edit, so that the switch to marker 8 happens while text is pending. The field
    // must follow the new marker and not keep the typing, unlike a refresh of the same id.
    QTest::keyClicks(comment, QStringLiteral("x"));
    widget->slot_markersToBeRated({marker(8, Created)});
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("c8"));
}

TEST_F(RatingWidgetTest, AddToReportAsksBeforeRemoving)
{
    QSignalSpy generate(widget.get(), SIGNAL(sig_generateEEGImageSeries(s_marker, double, double, double)));
    QSignalSpy removed(widget.get(), SIGNAL(sig_deleteEEGImageSeriesForMarker(int)));
    QSignalSpy cancelled(widget.get(), SIGNAL(sig_currentEEGStorageCancelled()));
    s_marker m = marker(9, Created);
    widget->slot_markersToBeRated({m});
    EXPECT_TRUE(report->isEnabled());
    report->click();
    ASSERT_EQ(generate.count(), 1);
    // Argument 0 is the marker, so the three numbers start at index 1.
    EXPECT_EQ(generate.at(0).at(1).toDouble(), 10.0);
    EXPECT_EQ(generate.at(0).at(2).toDouble(), 50.0);
    EXPECT_EQ(generate.at(0).at(3).toDouble(), 10.0);
    {
        // The block ends this answerer before the next one with the opposite answer is created.
        // The click unticks the box first, so No has to tick it again as well as remove nothing.
        BoxAnswerer no(QMessageBox::No);
        report->click();
        EXPECT_EQ(no.titles, QStringList{QStringLiteral("Remove marker from report")});
        EXPECT_TRUE(report->isChecked());
        EXPECT_TRUE(removed.isEmpty());
    }
    {
        BoxAnswerer yes(QMessageBox::Yes);
        report->click();
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.at(0).at(0).toInt(), 9);
    }
    // A cancelled generation unticks the box and passes the cancel on.
    report->click();
    widget->slot_currentEEGStorageCancelled();
    EXPECT_FALSE(report->isChecked());
    EXPECT_EQ(cancelled.count(), 1);
    // Two markers: the box is off.
    widget->slot_markersToBeRated({m, marker(10, Created)});
    EXPECT_FALSE(report->isEnabled());
}

// A plain TEST, because the fixture's SetUp() requires init() to succeed.
TEST(RatingWidget, AMissingControlFailsInit)
{
    TempDataFolder folder;
    MarkerRatingWidget widget(nullptr);
    // One of the eight controls is present, so the failure comes from an incomplete set, not an
    // empty one.
    auto* b = new QToolButton(&widget);
    b->setObjectName(QStringLiteral("ratingApproveBtn"));
    // In place before init(), which logs twice: once for the failed lookup and once for init()
    // passing the failure on.
    LogCapture log;
    EXPECT_FALSE(widget.init());
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerRatingWidget::initializeWidgets() - findChild() for rating widget false."),
                             QtCriticalMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerRatingWidget::init(): Function initializeWidgets() returned with error."),
                             QtCriticalMsg));
    // Passes by returning: after a failed init() a key press must not touch controls that were not
    // found.
    widget.rateByKey(Approved); // nothing to rate with
}

} // namespace
