/*
 * Checks which message box ErrorCodesMsg::showErrorMessage puts up for an error code, and whether
 * it emits sig_resetErrorCodes. The first test walks a table of expected boxes, the second sweeps
 * ranges of codes and collects those that reset. In both, every code gets a fresh ErrorCodesMsg,
 * signal spy and MessageBoxAnswerer, so nothing carries over to the next one. Spy and answerer
 * must exist before the call: the spy counts from its creation on, and the answerer has to close
 * the box while the call is still running.
 */
#include "MessageBoxAnswerer.h"

#include <viewercommon/ErrorCodesMsg.h>

#include <testsupport/LogCapture.h>

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using vx::test::MessageBoxAnswerer;

namespace {

// One row of the table: what goes into the call and what must come of it. Rows are filled by
// position, so a field added in the middle shifts the values of the rows.
struct Expected
{
    int code;
    // Third argument of showErrorMessage. Its place in the text depends on the code: with 100,
    // "disk gone" is expected twice, with 822 it is the whole text, with 810 it must not appear.
    const char* detail;
    QMessageBox::Icon icon; // NoIcon: no box at all
    // Title and text are compared in full, blanks included: the title of 200 is "Data loading "
    // with a blank at its end.
    const char* title;
    const char* text;
    // True: the signal must come exactly once; false: not at all.
    bool resets;
};

// Cases of every kind of box, with and without a detail.
const Expected kCases[] = {
    {100, "", QMessageBox::Critical, "Data Loading ", "An error occured.\nThe file could not be loaded successfully.",
     true},
    {100, "disk gone", QMessageBox::Critical, "Data Loading ",
     "An error occured.\nThe file could not be loaded successfully. \n\nError message: \ndisk gone\nErrorMessage: disk "
     "gone",
     true},
    {103, "x", QMessageBox::Critical, "Data Loading ",
     "This file could not be opened, because it has to many channels. Only files with up to 260 channels are "
     "supported.\nErrorMessage: x",
     true},
    {104, "", QMessageBox::Critical, "Data Loading ",
     "PAUSE mode of MobergCNS has been detected for this recording.\nPAUSE and RESUME modes of Moberg are not supported "
     "by corvane.",
     true},
    {200, "", QMessageBox::Critical, "Data loading ",
     "There was an error while loading data from filter. \nData was not loaded successfully.", false},
    {233, "code 7", QMessageBox::Critical, "Clarivo ",
     "Clarivo: Clarivo-API call returned error. \n\nError message: \ncode 7\nErrorMessage: code 7", false},
    {300, "d", QMessageBox::Critical, "Pluginmanager stopped ",
     "Pluginmanager has stopped working, caused by an internal error.\nErrorMessage: d", false},
    {400, "boom", QMessageBox::Critical, "Spectrogram Plot exception caught ",
     "Spectrogram analysis caught an exception. Error message: \nErrorMessage: boom", false},
    {400, "", QMessageBox::Critical, "Spectrogram Plot exception caught ", "Spectrogram analysis caught an exception.",
     false},
    {810, "ignored", QMessageBox::Information, "Data loading ",
     "None of the channels in the current recording is matching the selected montage. \nPlease select another montage "
     "in the montage list.",
     true},
    {820, "bad header", QMessageBox::Information, "Data loading ",
     "The recording you are trying to open seems to be from an unsupported file format. \nPlease try another "
     "recording. \n\nError message: \nbad header",
     false},
    {822, "the whole text", QMessageBox::Information, "Data loading ", "the whole text", false},
    {822, "", QMessageBox::Information, "Data loading ", "", false},
    {830, "c", QMessageBox::Information, "Data loading ",
     "Clarivo is inactive because all channels in the data-source are no EEG channels or have non-standard EEG "
     "electrode labels. \nClarivo requires standard EEG electrode names. \nError message: \nc",
     false},
    {840, "", QMessageBox::Warning, "Data loading ",
     "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another "
     "recording.",
     false},
    {850, "ignored", QMessageBox::Warning, "VelkInterface error",
     "VelkInterface - Unable to connect to Distributor. Plugins cannot be started. ", false},
    {853, "", QMessageBox::Warning, "VelkInterface",
     "VelkInterface - Could not retrieve plugin information. Please check if you are connected to Distributor. ",
     false},
    {859, "pipe", QMessageBox::Warning, "VelkInterface",
     "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \npipe", false},
    {863, "", QMessageBox::Warning, "Plugin ", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.",
     false},
    {910, "The EEG images of marker 7 were not generated: a picture must be longer than 0 seconds.",
     QMessageBox::Warning, "EEG images ",
     "The EEG images for the report could not be generated. \n\nError message: \nThe EEG images of marker 7 were not "
     "generated: a picture must be longer than 0 seconds.",
     true},
    {910, "", QMessageBox::Warning, "EEG images ", "The EEG images for the report could not be generated.", true},
    {201, "", QMessageBox::Critical, "Critical error ",
     "Something went terribly wrong. The application will be terminated.", false},
    {5000, "why", QMessageBox::Critical, "Critical error ",
     "Something went terribly wrong. The application will be terminated.\nErrorMessage: why", false},
    {-3, "", QMessageBox::Critical, "Critical error ",
     "Something went terribly wrong. The application will be terminated.", false},
    {831, "x", QMessageBox::NoIcon, nullptr, nullptr, false},
    {866, "", QMessageBox::NoIcon, nullptr, nullptr, false},
    {1000, "x", QMessageBox::NoIcon, nullptr, nullptr, false},
};

TEST(ErrorCodesMsg, EachCodeShowsItsBoxAndLoadingErrorsResetTheLastError)
{
    QWidget parent;
    for (const Expected& c : kCases) {
        // Names code and detail in a failure, which would otherwise point at the same line for
        // every row.
        SCOPED_TRACE(std::to_string(c.code) + " '" + c.detail + "'");
        ErrorCodesMsg message;
        QSignalSpy reset(&message, &ErrorCodesMsg::sig_resetErrorCodes);
        MessageBoxAnswerer answerer;
        vx::test::LogCapture log;
        message.showErrorMessage(c.code, &parent, QString::fromUtf8(c.detail));
        // Stands before the branch on the icon, so that codes without a box are checked too: 831,
        // 866 and 1000 must not emit the signal.
        EXPECT_EQ(reset.count(), c.resets ? 1 : 0);
        if (c.icon == QMessageBox::NoIcon) {
            EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
            continue;
        }
        // ASSERT, not EXPECT, because last() needs a recorded box. A failure ends the whole test,
        // so later rows do not run.
        ASSERT_EQ(answerer.boxes.size(), 1);
        const auto& box = answerer.last();
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.parent, &parent);
        // Looks for the first 30 characters of the text in the log; in a longer text the rest is
        // not checked.
        EXPECT_TRUE(log.contains(QString(c.text).left(30))) << log.joined().toStdString();
    }
}

// Complements the table: it also finds codes that reset without having a row there.
TEST(ErrorCodesMsg, OnlyTheLoadingErrorsEmitTheReset)
{
    QWidget parent;
    QList<int> resetting;
    QList<int> codes;
    // Bounds are inclusive: 95 to 110 gives 16 codes, the six ranges together 171. Code 910, which
    // resets in the table, lies outside them and is therefore not in the list expected below. The
    // first pair names its type, from which that of the bare ones follows.
    for (auto range : {std::pair{95, 110}, {195, 245}, {295, 305}, {395, 405}, {800, 870}, {995, 1005}})
        for (int code = range.first; code <= range.second; ++code)
            codes << code;
    for (int code : codes) {
        ErrorCodesMsg message;
        QSignalSpy reset(&message, &ErrorCodesMsg::sig_resetErrorCodes);
        // Not read afterwards, but needed: without it a box would wait for a user.
        MessageBoxAnswerer answerer;
        message.showErrorMessage(code, &parent, QString());
        if (reset.count() == 1)
            resetting << code;
    }
    // The comparison depends on order; the ranges ascend, so the collected codes do too.
    EXPECT_EQ(resetting, (QList<int>{100, 101, 102, 103, 104, 810}));
}

} // namespace
