/*
 * Drives the text field with simulated keys, focus events and pasted data, then checks its text,
 * its completion popup and its signal. The completion tests share a helper that pairs a shown,
 * focused field with a two-word completer. The focus and paste tests hand events or data straight
 * to a field that is not shown.
 */
#include <vireonixviewereegwidget/TextEdit.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The completer is declared before the field, so it is destroyed after it; the destructor detaches
// it while both still exist.
struct CompletingField
{
    CompletingField()
    {
        // This setting promises a sorted list, so words added below must keep case-sensitive order
        // or lookups can miss them.
        completer.setModelSorting(QCompleter::CaseSensitivelySortedModel);
        completer.setWrapAround(false);
        field.setCompleter(&completer);
        field.show();
        field.activateWindow();
        field.setFocus();
        QApplication::processEvents();
    }
    ~CompletingField() { field.setCompleter(nullptr); }
    QCompleter completer{QStringList{QStringLiteral("Seizure"), QStringLiteral("Spike")}};
    TextEdit field;
};

} // namespace

TEST(TextEdit, TypedPrefixOpensPopupAndChoiceCompletesTheWord)
{
    CompletingField f;
    QTest::keyClicks(&f.field, QStringLiteral("sei"));
    ASSERT_TRUE(f.completer.popup()->isVisible());
    EXPECT_EQ(f.completer.completionPrefix(), QStringLiteral("sei"));
    EXPECT_EQ(f.completer.currentCompletion(), QStringLiteral("Seizure"));
    // Return goes to the popup, which chooses the current entry; no line break in the field.
    QTest::keyClick(f.completer.popup(), Qt::Key_Return);
    // The typed letters stay and only the missing tail is added: "sei" plus "zure" keeps the small
    // s.
    EXPECT_EQ(f.field.toPlainText(), QStringLiteral("seizure"));
    EXPECT_FALSE(f.completer.popup()->isVisible());
}

TEST(TextEdit, EndOfWordCharacterAndAltHideThePopup)
{
    for (int variant = 0; variant < 2; ++variant) {
        CompletingField f;
        QTest::keyClicks(&f.field, QStringLiteral("sp"));
        ASSERT_TRUE(f.completer.popup()->isVisible());
        if (variant == 0)
            QTest::keyClick(&f.field, '.');
        else
            QTest::keyClick(&f.field, Qt::Key_I, Qt::AltModifier);
        EXPECT_FALSE(f.completer.popup()->isVisible()) << variant;
    }
}

TEST(TextEdit, CtrlEOpensThePopupWithEveryWordAndInsertsNothing)
{
    CompletingField f;
    QTest::keyClick(&f.field, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(f.completer.popup()->isVisible());
    // With nothing typed the prefix is empty, so both words match.
    EXPECT_EQ(f.completer.completionCount(), 2);
    EXPECT_TRUE(f.field.toPlainText().isEmpty());
}

// The first focus round changes nothing and must report false. The second turns "abc" into "aBc",
// so a difference in case alone counts as a change.
TEST(TextEdit, EditingFinishedReportsAChange)
{
    TextEdit field;
    TextEdit other;
    field.setPlainText(QStringLiteral("abc"));
    QSignalSpy spy(&field, SIGNAL(sig_editingFinished(bool)));
    QFocusEvent in(QEvent::FocusIn);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&field, &in);
    QApplication::sendEvent(&field, &out);
    QApplication::sendEvent(&field, &in);
    field.setPlainText(QStringLiteral("aBc"));
    QApplication::sendEvent(&field, &out);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(spy.at(1).at(0).toBool());
}

// Makes the inherited paste handler callable from the test, which then needs no clipboard.
struct PasteField : TextEdit
{
    using TextEdit::insertFromMimeData;
};

TEST(TextEdit, PasteInsertsPlainTextOnly)
{
    PasteField field;
    QMimeData data;
    data.setHtml(QStringLiteral("<b>bold</b> text"));
    data.setText(QStringLiteral("bold text"));
    field.insertFromMimeData(&data);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("bold text"));
    EXPECT_FALSE(field.toHtml().contains(QStringLiteral("font-weight:600")) && !field.toHtml().contains(QStringLiteral("font-weight:700")));
}
