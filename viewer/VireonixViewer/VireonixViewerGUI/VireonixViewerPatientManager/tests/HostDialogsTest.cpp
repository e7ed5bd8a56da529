/*
 * Runs the pairing and device information dialogs against a test database and a fake host with
 * canned replies. Each test inserts a patient with a chosen connection state and GUID, starts the
 * dialog on it and waits in the event loop until a visible change shows that the replies were
 * handled. It then compares the requests the host received, the state left in the database, the
 * dialog's texts and the error reports sent by signal. Replies stay set until they are replaced,
 * so later steps of a test build on earlier ones.
 */
#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/ConnectPatientDialog.h>
#include <vireonixviewerpatientmanager/MoreDeviceInfoDialog.h>
#include <vireonixviewerpatientmanager/QRCodeWidget.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace vx::test;

namespace {

// Adds patient rows and dialog set-up to the base fixture, whose database, host and folder the
// tests use directly.
class HostDialogsTest : public HostedPatients
{
protected:
    int patient(const QString& label, int state, const QString& guid)
    {
        const int id = db.addPatient(label, "2026-01-01 10:00:00", "Dr. A", state);
        db.exec("UPDATE vireonix_patients SET GUID = ? WHERE patientID = ?", {guid, id});
        return id;
    }
    // Reads the row back from the database, so the tests see what the dialog stored and not what
    // it shows.
    int state(int id) { return db.value("SELECT connectionState FROM vireonix_patients WHERE patientID = ?", {id}).toInt(); }
    QString guid(int id) { return db.value("SELECT GUID FROM vireonix_patients WHERE patientID = ?", {id}).toString(); }

    std::unique_ptr<ConnectPatientDialog> pairing()
    {
        auto d = std::make_unique<ConnectPatientDialog>();
        // The connection arguments must be in place before init() is called.
        d->dbConnectionArgs = db.args();
        EXPECT_TRUE(d->init());
        return d;
    }
};

// The text zbarimg reads from the picture, scaled up four times; empty when it reads none.
QString decoded(const QImage& image, bool* skipped)
{
    // The flag tells a missing program from a picture that cannot be read, since both give an
    // empty text.
    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    *skipped = zbar.isEmpty();
    if (zbar.isEmpty())
        return QString();
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    image.scaled(image.size() * 4).save(file);
    QProcess process;
    process.start(zbar, {"--quiet", "--raw", file});
    process.waitForFinished(30000);
    // Trimming removes the line break zbarimg adds, so the result can be compared with the
    // passcode directly.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST_F(HostDialogsTest, PairingRegistersThenShowsThePasscodeAsTextAndQRCode)
{
    // State 5 without a GUID takes the longest path: register, store the GUID, then fetch the
    // passcode.
    const int p = patient("A", 5, "");
    // The replies are JSON strings with their quotes; the checks below expect the GUID and the
    // passcode without them.
    host.setReply(kApi + "/patient/add", 200, "\"guid-new\"");
    host.setReply(kApi + "/patient/passcode", 200, "\"483920\"");
    // Capturing starts before the dialog exists, so the log of the whole exchange is searched for
    // the passcode.
    LogCapture log;
    auto d = pairing();
    d->show();
    d->connectPatient(p);
    ASSERT_TRUE(waitUntil([&] { return d->passCodeLineEdit->isVisible(); }));
    EXPECT_EQ(hostPaths(), (QStringList{"POST " + kApi + "/patient/add", "GET " + kApi + "/patient/passcode"}));
    // The GUID in the second request comes from the first reply, so the two requests cannot run
    // side by side.
    EXPECT_EQ(host.requests().at(1).query(), "patientGuid=guid-new&implantId=T-A");
    EXPECT_EQ(state(p), 15);
    EXPECT_EQ(guid(p), "guid-new");
    EXPECT_EQ(d->statusLbl->text(), "Start connecting patient\nRetrieved GUID \nRetrieved Passcode \n");
    EXPECT_EQ(d->passCodeLineEdit->text(), "483920");
    EXPECT_EQ(d->cancelBtn->text(), "Ok");
    // A six-digit passcode needs 21 modules; at three pixels each plus a border of 6 that makes
    // 69.
    EXPECT_EQ(d->qrCodeWidget->size(), QSize(69, 69));
    EXPECT_EQ(d->qrCodeWidget->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(d->errorLbl->isVisible());
    // Gives the dialog time to paint before its picture is saved.
    QTest::qWait(20);
    d->grab().save(folder.filePath("pairing-dialog.png"));
    bool skipped = false;
    const QString text = decoded(grabbed(d->qrCodeWidget), &skipped);
    if (!skipped)
        EXPECT_EQ(text, "483920");
    EXPECT_FALSE(log.joined().contains("483920")) << "no passcode in the log";

    // The button stamps the patient before the dialog closes.
    d->cancelBtn->click();
    EXPECT_FALSE(d->isVisible());
    // patient() gave the row a fixed time stamp, so any other value shows that the click wrote a
    // new one.
    EXPECT_NE(db.value("SELECT updateTimeStamp FROM vireonix_patients WHERE patientID = ?", {p}).toString(),
              "2026-01-01 10:00:00");
}

TEST_F(HostDialogsTest, PairingFromEachStateAndItsFailures)
{
    host.setReply(kApi + "/patient/add", 200, "\"guid-fresh\"");
    host.setReply(kApi + "/patient/passcode", 200, "\"1234\"");
    host.setReply(kApi + "/patient/offline", 200, "");
    // One start situation and what must follow. The label names the patient and also the failing
    // case; an empty request list means the host must not be contacted.
    struct Case
    {
        const char* label;
        int state;
        const char* guid;
        QStringList requests;
        int endState;
        const char* status;
        const char* button;
        int reports;
    };
    const QString add = "POST " + kApi + "/patient/add", pass = "GET " + kApi + "/patient/passcode",
                  offline = "POST " + kApi + "/patient/offline";
    // Without a GUID, state 10 reports the gap once and registers first. State 15 only fetches the
    // passcode again, state 30 goes offline and back to 10, and 99 matches no known state, so
    // nothing changes.
    const Case cases[] = {
        {"no guid", 10, "", {add, pass}, 15, "Start pairing patient device\nStart connecting patient\nRetrieved GUID \nRetrieved Passcode \n", "Ok", 1},
        {"again", 15, "g-15", {pass}, 15, "Start pairing patient device\nRetrieved Passcode \n", "Ok", 0},
        {"connected", 30, "g-30", {offline}, 10, "Disconnect patient from Halden\u2122 Nimbra\nPatient device disconnected  \n", "Ok", 0},
        {"odd state", 99, "g-99", {}, 99, "", "Cancel", 0},
    };
    for (const Case& c : cases) {
        // Forgets the requests of the previous case, because hostPaths() is compared as a whole.
        host.clearRequests();
        const int p = patient(c.label, c.state, c.guid);
        auto d = pairing();
        // Connected before the start, so a report sent during connectPatient() itself is counted
        // too.
        QSignalSpy reports(d.get(), &ConnectPatientDialog::sig_sendHTTPError);
        d->connectPatient(p);
        // The button's new text marks the end of the exchange. With no request expected there is
        // nothing to wait for, so a fixed pause gives a stray one time to show up.
        if (!c.requests.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return d->cancelBtn->text() != "Cancel"; })) << c.label;
        else
            QTest::qWait(300);
        EXPECT_EQ(hostPaths(), c.requests) << c.label;
        EXPECT_EQ(state(p), c.endState) << c.label;
        EXPECT_EQ(d->statusLbl->text(), QString(c.status)) << c.label;
        EXPECT_EQ(d->cancelBtn->text(), QString(c.button)) << c.label;
        EXPECT_TRUE(d->cancelBtn->isEnabled());
        ASSERT_EQ(reports.count(), c.reports) << c.label;
        if (c.reports)
            EXPECT_EQ(reports.at(0).at(1).toString(), "GUID not available");
    }

    // Host failures: the red text, Close, a report; the state reached stays.
    host.setReply(kApi + "/patient/passcode", 500, "boom");
    host.setReply(kApi + "/patient/offline", 500, "boom");
    struct Failure { const char* label; int state; const char* error; const char* title; int endState; };
    // Registering still succeeds in the first case, so the patient moves from 5 to 10 before the
    // passcode request fails and stays there. In the second the disconnect fails, and 30 is kept.
    const Failure failures[] = {
        {"f-register", 5, "The passcode for pairing the patient device could not be retrieved from Halden\u2122 Nimbra.",
         "HTTP error for pass code request", 10},
        {"f-offline", 30, "The patient device could not be disconnected from the Halden\u2122 Nimbra.",
         "HTTP error for disconnecting patient request", 30},
    };
    for (const Failure& f : failures) {
        const int p = patient(f.label, f.state, f.state == 5 ? "" : "g-f");
        auto d = pairing();
        QSignalSpy reports(d.get(), &ConnectPatientDialog::sig_sendHTTPError);
        d->connectPatient(p);
        ASSERT_TRUE(waitUntil([&] { return d->cancelBtn->text() == "Close"; })) << f.label;
        EXPECT_EQ(d->errorLbl->text(), QString(f.error));
        // The test never shows this dialog, so isVisible() would say nothing about the label;
        // isHidden() tells whether the label itself was hidden.
        EXPECT_FALSE(d->errorLbl->isHidden());
        EXPECT_TRUE(d->cancelBtn->isEnabled());
        ASSERT_EQ(reports.count(), 1);
        // The signal carries the title at position 1, the message at 2 and the application name at
        // 3.
        EXPECT_EQ(reports.at(0).at(1).toString(), f.title);
        EXPECT_TRUE(reports.at(0).at(2).toString().startsWith("We got an error")) << reports.at(0).at(2).toString().toStdString();
        EXPECT_EQ(reports.at(0).at(3).toString(), "Vireonix Viewer");
        EXPECT_EQ(state(p), f.endState);
        // The body of the host's error reply must not end up in the status text.
        EXPECT_FALSE(d->statusLbl->text().contains("boom"));
    }
}

TEST_F(HostDialogsTest, DeviceInformationListsTheReplyAndSaysWhenItCannot)
{
    const int p = patient("A", 10, "g-a");
    const int unregistered = patient("B", 5, "");
    // The recorder labels follow the ED_M_id list, two here, and an empty TabletId list gives no
    // tablet labels.
    host.setReply(kApi + "/patient/deviceinfo",
                  200, R"({"ImplantId": "KX-12", "ED_P_Id": ["P1"], "ED_M_id": ["M1", "M2"], "TabletId": []})");
    // A second dialog for the same patient must send its own request, which makes two in total.
    for (int round = 0; round < 2; ++round) {
        MoreDeviceInfoDialog d;
        d.dbConnectionArgs = db.args();
        ASSERT_TRUE(d.init());
        d.show();
        d.retrieveDeviceInfo(p);
        ASSERT_TRUE(waitUntil([&] { return d.moreDeviceInfoWidget->isVisible(); }));
        ASSERT_NE(d.implantLabel(), nullptr);
        EXPECT_EQ(d.implantLabel()->text(), "KX-12");
        ASSERT_EQ(d.recorderLabels().size(), 2);
        EXPECT_EQ(d.recorderLabels().at(1)->text(), "M2");
        EXPECT_TRUE(d.tabletLabels().isEmpty());
        EXPECT_FALSE(d.statusLbl->isVisible());
        if (round == 0) {
            QTest::qWait(20);
            d.grab().save(folder.filePath("device-dialog.png"));
        }
    }
    EXPECT_EQ(hostPaths().size(), 2) << "asked afresh each time";

    {
        MoreDeviceInfoDialog none;
        none.dbConnectionArgs = db.args();
        ASSERT_TRUE(none.init());
        none.retrieveDeviceInfo(unregistered);
        // A patient without a GUID causes no request. The pause gives a wrong one time to arrive;
        // the count must stay at 2 and the starting text must remain.
        QTest::qWait(200);
        EXPECT_EQ(hostPaths().size(), 2);
        EXPECT_EQ(none.statusLbl->text(), "Retrieving device information for patient...");
    }

    // Replaces the good reply, so the same patient now runs into a host error.
    host.setReply(kApi + "/patient/deviceinfo", 500, "boom");
    MoreDeviceInfoDialog failing;
    failing.dbConnectionArgs = db.args();
    ASSERT_TRUE(failing.init());
    QSignalSpy reports(&failing, &MoreDeviceInfoDialog::sig_sendHTTPError);
    failing.retrieveDeviceInfo(p);
    ASSERT_TRUE(waitUntil([&] { return reports.count() == 1; }));
    EXPECT_EQ(failing.statusLbl->text(), "Unable to obtain device information from Halden host for patient.");
    EXPECT_TRUE(failing.moreDeviceInfoWidget->isHidden());
}
