// A system report from the request to the downloaded file: the viewer's request dialog asks the
// fake host, the real file manager of this build downloads the report the host announces, and
// the download dialog follows the row until it shows the finished state.
#include "FetchwellAppTestSupport.h"

#include <vireonixviewerpatientmanager/SystemReportDateSelectionDialog.h>
#include <vireonixviewerpatientmanager/SystemReportDownloadProgressDialog.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace fwtest;

TEST(SystemReportRoad, RequestedPreparedDownloadedAndShown)
{
    FetchwellEnvironment env;
    QString error;
    ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
    auto& db = env.database();
    // The GUID ties the parts together: the host serves its packages under it and the announcement
    // below names the same one.
    const int patient = db.insert("vireonix_patients", {"GUID", "connectionState", "patientLabel", "sex", "birthDate"},
                                  {QString("report-guid"), 30, "Rep", 1, "1975-01-02"}, "patientID");
    env.host().setReply("/haldenhost/api/v1/systemreport/prepare", 200, "report_7");
    // The text has 19 characters, so the report is 3800 bytes long, served in 2 packages. The
    // announcement's numberPackages has to give the same count.
    const QByteArray report = QByteArray("PK report contents ").repeated(200);
    env.host().servePackages(vx::test::FakeHostService::kSystemReportPackageRoute, "report-guid", "report_7", report, 2);

    WatchdogPipe watchdog;
    ASSERT_TRUE(watchdog.listen());
    FetchwellRun fetchwell;
    ASSERT_TRUE(fetchwell.start());
    QLocalSocket* watchdogEnd = watchdog.accept();
    ASSERT_NE(watchdogEnd, nullptr);
    // The request is made after this log line has appeared, so Fetchwell is running before a
    // report is announced to it.
    ASSERT_TRUE(waitFor([&] { return env.logs().contains("Successfully started Fetchwell in directory: "); }))
        << env.logs().toStdString();

    SystemReportDateSelectionDialog dialog(nullptr);
    ASSERT_TRUE(dialog.init(db.args()));
    dialog.setPatientID(patient);

    // The host announces the prepared report once the viewer has put its row in place.
    QNetworkAccessManager manager;
    // Null until the announcement has been posted, which keeps the repeating timer from posting it
    // twice.
    QNetworkReply* announcement = nullptr;
    QString shownFile;
    int finalProgress = -1;
    QString finalEta;
    QTimer driver;
    // The download dialog is modal, so the test body cannot step through it in sequence. This
    // timer keeps firing inside the dialog's event loop and does the host's part and the user's
    // part from there.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!announcement && db.scalar("SELECT COUNT(*) FROM vireonix_systemreportfiles").toInt() == 1) {
            QNetworkRequest request(
                QUrl(QString("https://127.0.0.1:%1/vireonix/api/v1/systemreport/dataready").arg(env.spyPort())));
            QSslConfiguration tls;
            env.hostTls(tls);
            request.setSslConfiguration(tls);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QUrlQuery form;
            form.addQueryItem("patientGuid", "report-guid");
            form.addQueryItem("dataIdentifier", "report_7");
            form.addQueryItem("numberPackages", "2");
            announcement = manager.post(request, form.toString(QUrl::FullyEncoded).toLatin1());
        }
        // The cast gives null when no modal widget is open or when it is another dialog, so the
        // tick then does nothing. The enabled button marks the finished state; the values are read
        // before close, while the dialog is still there.
        auto* download = qobject_cast<SystemReportDownloadProgressDialog*>(QApplication::activeModalWidget());
        if (download && download->openDownloadLocationButton->isEnabled()) {
            finalProgress = download->progressBar->value();
            finalEta = download->etaValue->text();
            shownFile = db.scalar("SELECT filepath FROM vireonix_systemreportfiles").toString();
            download->close();
        }
    });
    driver.start(100);
    // A download that never finishes would hold the test in the modal loop. After 90 seconds the
    // open dialog is closed, ahead of the 100 second limit below, so the checks can fail with the
    // logs.
    QTimer::singleShot(90000, [&] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    dialog.show();
    QTest::mouseClick(dialog.requestReportBtn, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }, 100000)) << env.logs().toStdString();
    driver.stop();

    // Checked first because the next line dereferences the pointer. If no answer had come, the
    // missing status attribute would read as 0 and fail against 200.
    ASSERT_NE(announcement, nullptr);
    EXPECT_EQ(announcement->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(finalProgress, 100) << env.logs().toStdString();
    EXPECT_EQ(finalEta, "00:00");
    EXPECT_TRUE(shownFile.contains("report_7")) << shownFile.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shownFile));
    EXPECT_EQ(db.scalar("SELECT cacheState FROM vireonix_systemreportfiles").toInt(), 2);

    // Fetchwell is told to stop through the watchdog's end of the socket, and its exit code is
    // then checked.
    ASSERT_TRUE(watchdog.sendStop(watchdogEnd));
    EXPECT_EQ(fetchwell.finish(), 0);
}
