/*
 * Drives the marker dialog as a user would, by clicks, keys and text, and checks its widgets and
 * the signals it sends. Marker types, the marker item and the initial type, comment and stage go
 * in first; the dialog then offers the type in a combobox or shows it as fixed text, and a click
 * on the insert button reports the result. A new marker leads to sig_insertNewMarker, an existing
 * one to sig_editExistingMarker, and leaving without saving to sig_insertMarkerAbort.
 */
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/TextEdit.h>
#include <vireonixviewereegwidget/VireonixMarkerDialog.h>

#include <testsupport/LogCapture.h>

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The name given here is what the dialog displays; the key in the type map is stored separately
// and may differ.
s_markerType type(const QString& name, bool isDefault = false, bool fileFormat = false)
{
    s_markerType t;
    t.name = name;
    t.isDefaultUndefined = isDefault;
    t.isFileFormatType = fileFormat;
    return t;
}

// Covers the kinds of type the dialog treats differently: three defaults that are offered for
// choice, fixed seizure and sleep types, one type whose displayed name differs from its key, and
// one that belongs to a file format.
MarkerTypeMap configuredTypes()
{
    MarkerTypeMap m;
    for (const char* n : {"Undefined", "User patient-reported event", "User seizure marker"})
        m[QString::fromLatin1(n)] = type(QString::fromLatin1(n), true);
    m[QStringLiteral("Seizure-tonic")] = type(QStringLiteral("Seizure-tonic"));
    m[QStringLiteral("SEIZURE-RHYTHMIC")] = type(QStringLiteral("SEIZURE-RHYTHMIC"));
    m[QStringLiteral("Sleep-nocturnal")] = type(QStringLiteral("Sleep-nocturnal"));
    // Key and name differ by the star, so a test can tell which of the two is shown and which is
    // reported.
    m[QStringLiteral("DB only")] = type(QStringLiteral("DB only*"));
    m[QStringLiteral("EDF annotation")] = type(QStringLiteral("EDF annotation"), false, true);
    return m;
}

QStringList items(const QComboBox* box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

struct Dialog
{
    // Item and types are set before the initial information, because the given type is looked up
    // among the types already loaded.
    Dialog(bool isNew, const QString& t = QString(), const QString& comment = QString(), const QString& stage = QString())
    {
        EXPECT_TRUE(d.init());
        d.setMarkerItem(&shape, isNew);
        d.setMarkerTypes(configuredTypes());
        d.setInitEditInformation(t, comment, stage);
        EXPECT_TRUE(d.setCompleterList({}));
    }
    // Declared before the dialog, so it is destroyed after it and the pointer held by the dialog
    // stays valid.
    PlotMarkerShapeItem shape;
    VireonixMarkerDialog d;
};

} // namespace

TEST(VireonixMarkerDialog, ListsOfferedTypesAndSelectsTheLastDefault)
{
    Dialog f(true, QStringLiteral("User seizure marker"));
    // The seizure, sleep, "DB only" and file format types are not offered to a new marker.
    EXPECT_EQ(items(f.d.ui.markerTypeComboBox),
              (QStringList{QStringLiteral("Undefined"), QStringLiteral("User patient-reported event"),
                           QStringLiteral("User seizure marker")}));
    EXPECT_EQ(f.d.ui.markerTypeComboBox->currentText(), QStringLiteral("User seizure marker"));
    EXPECT_EQ(f.d.ui.insertMarkerBtn->text(), QStringLiteral("Add marker"));
    EXPECT_EQ(f.d.windowTitle(), QStringLiteral("Marker"));
    EXPECT_EQ(items(f.d.ui.sleepStageComboBox),
              (QStringList{QStringLiteral("Wake"), QStringLiteral("REM"), QStringLiteral("N1"), QStringLiteral("N2"),
                           QStringLiteral("N3"), QStringLiteral("Automatic")}));
    // No stage was given, so the last entry, "Automatic", is selected.
    EXPECT_EQ(f.d.ui.sleepStageComboBox->currentIndex(), 5);
}

TEST(VireonixMarkerDialog, NewMarkerReportsTypeCommentAndStageOnce)
{
    Dialog f(true, QStringLiteral("User seizure marker"), QString(), QStringLiteral("N2"));
    // SIGNAL() is matched as text at run time: if the signature changes, this still compiles, but
    // the spy records nothing.
    QSignalSpy spy(&f.d, SIGNAL(sig_insertNewMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)));
    f.d.ui.markerCommentTextEdit->setPlainText(QStringLiteral("spike train"));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("User seizure marker"));
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("spike train"));
    EXPECT_EQ(spy.at(0).at(2).value<PlotMarkerShapeItem*>(), &f.shape);
    EXPECT_TRUE(spy.at(0).at(3).toBool());
    EXPECT_EQ(spy.at(0).at(4).toString(), QStringLiteral("N2"));
    // An inserted comment becomes a completion for later ones.
    EXPECT_TRUE(f.d.completerList.contains(QStringLiteral("spike train")));
    vx::test::LogCapture log;
    // A second click for the same item is swallowed with a warning. That also resets the guard, so
    // the third click reports again and the count goes from 1 to 2.
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Marker slot called twice with same Pointer"), QtWarningMsg));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST(VireonixMarkerDialog, FixedTypesAreShownAsText)
{
    // A type differing from a fixed name only in letter case is fixed too.
    Dialog f(false, QStringLiteral("SEIZURE-RHYTHMIC"), QStringLiteral("c"));
    // The dialog is never shown here, so isVisible() would be false for all its widgets;
    // isVisibleTo() tells whether they would appear with it.
    EXPECT_FALSE(f.d.ui.markerTypeComboBox->isVisibleTo(&f.d));
    EXPECT_TRUE(f.d.typeLabel->isVisibleTo(&f.d));
    EXPECT_EQ(f.d.typeLabel->text(), QStringLiteral("SEIZURE-RHYTHMIC"));
    EXPECT_EQ(f.d.ui.insertMarkerBtn->text(), QStringLiteral("Save marker"));
    QSignalSpy spy(&f.d, SIGNAL(sig_editExistingMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("SEIZURE-RHYTHMIC"));
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("c"));
    // The flag tells a new marker (true) from an existing one (false).
    EXPECT_FALSE(spy.at(0).at(3).toBool());
}

TEST(VireonixMarkerDialog, SleepMarkerShowsSleepButKeepsItsType)
{
    Dialog f(false, QStringLiteral("Sleep-nocturnal"), QStringLiteral("night"));
    // The label is shortened for display only; the signal below still carries the full type name.
    EXPECT_EQ(f.d.typeLabel->text(), QStringLiteral("Sleep"));
    EXPECT_FALSE(f.d.ui.sleepStageComboBox->isVisibleTo(&f.d));
    QSignalSpy spy(&f.d, SIGNAL(sig_editExistingMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Sleep-nocturnal"));
}

TEST(VireonixMarkerDialog, DatabaseOnlyTypeIsAppendedWithStar)
{
    Dialog f(false, QStringLiteral("DB only"), QStringLiteral("x"));
    // The type is not among the defaults, so it is added to the combobox under its displayed name,
    // while the signal returns the key without the star.
    EXPECT_EQ(f.d.ui.markerTypeComboBox->currentText(), QStringLiteral("DB only*"));
    QSignalSpy spy(&f.d, SIGNAL(sig_editExistingMarker(QString,QString,PlotMarkerShapeItem*,bool,QString)));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("DB only"));
}

TEST(VireonixMarkerDialog, UnknownTypeReportsAGuiError)
{
    vx::test::LogCapture log;
    PlotMarkerShapeItem shape;
    // Set up by hand instead of through the Dialog struct, since the spy has to be connected
    // before setInitEditInformation() reports the error.
    VireonixMarkerDialog d;
    ASSERT_TRUE(d.init());
    d.setMarkerItem(&shape, false);
    d.setMarkerTypes(configuredTypes());
    QSignalSpy spy(&d, SIGNAL(sig_sendGUIError()));
    d.setInitEditInformation(QStringLiteral("Nothing"), QStringLiteral("c"), QString());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("type not found in type combobox"), QtCriticalMsg));
    // After the failure the last default stays selected and the comment "c" is not taken over.
    EXPECT_EQ(d.ui.markerTypeComboBox->currentText(), QStringLiteral("User seizure marker"));
    EXPECT_TRUE(d.ui.markerCommentTextEdit->toPlainText().isEmpty());
}

TEST(VireonixMarkerDialog, CompletionsKeepFiftyCharactersAtMost)
{
    Dialog f(true, QStringLiteral("Undefined"));
    f.d.ui.markerCommentTextEdit->setPlainText(QString(50, QLatin1Char('a')));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    EXPECT_TRUE(f.d.completerList.contains(QString(50, QLatin1Char('a'))));
    PlotMarkerShapeItem other;
    // A new item is needed, because a second click for the same one would be swallowed and the 51
    // characters would never reach the completion check.
    f.d.setMarkerItem(&other, true);
    f.d.ui.markerCommentTextEdit->setPlainText(QString(51, QLatin1Char('b')));
    QTest::mouseClick(f.d.ui.insertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(f.d.completerList.contains(QString(51, QLatin1Char('b'))));
    EXPECT_NE(f.d.ui.markerCommentTextEdit->completer(), nullptr);
}

TEST(VireonixMarkerDialog, EveryWayOutAbortsOnce)
{
    for (int way = 0; way < 3; ++way) {
        // A fresh dialog for each way, so that no state carries over from the previous abort.
        Dialog f(true, QStringLiteral("Undefined"));
        QSignalSpy spy(&f.d, SIGNAL(sig_insertMarkerAbort(PlotMarkerShapeItem*,bool)));
        // Must be visible first, or the check that it is hidden at the end would hold without any
        // closing.
        f.d.show();
        if (way == 0)
            QTest::mouseClick(f.d.ui.aboutInsertMarkerBtn, Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&f.d, Qt::Key_Escape);
        else
            f.d.close();
        // Exactly one signal, although a way out may pass through more than one close or hide
        // step.
        ASSERT_EQ(spy.count(), 1) << way;
        EXPECT_EQ(spy.at(0).at(0).value<PlotMarkerShapeItem*>(), &f.shape);
        EXPECT_TRUE(spy.at(0).at(1).toBool());
        EXPECT_FALSE(f.d.isVisible());
    }
}
