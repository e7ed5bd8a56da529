#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/PatientsTableModel.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanager/SortFilterProxyModel.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <dbwatcher/WatcherSupport.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/SystemLogin.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TestCertificates.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


using namespace vx::test;

namespace {

class PatientsTableViewTest : public HostedPatients
{
protected:
    // A patient with two cached recordings that exist; the patient id.
    int patient(const QString& label, int state, const QString& guid = QString("g"))
    {
        const int id = db.addPatient(label, "2026-01-01 10:00:00", "Dr. A", state);
        db.exec("UPDATE vireonix_patients SET GUID = ? WHERE patientID = ?", {guid + label, id});
        if (guid.isEmpty())
            db.exec("UPDATE vireonix_patients SET GUID = '' WHERE patientID = ?", {id});
        for (int i = 0; i < 2; ++i) {
            const QString path = cache.filePath(QString("%1-%2.edf").arg(label).arg(i));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
            f.close();
            db.addFile(id, path, "2026-01-01 22:00:00");
        }
        db.exec("UPDATE vireonix_fileassociations SET isManuallyImported = 0 WHERE patientID = ?", {id});
        return id;
    }

    bool makeView(int patients)
    {
        if (!waitForWatcher(patients))
            return false;
        view = std::make_unique<PatientsTableView>();
        view->dbConnectionArgs = db.args();
        view->resize(900, 300);
        if (!view->init(watchers->patients()))
            return false;
        view->slot_isHaldenAvailable(true);
        view->show();
        return true;
    }

    bool exists(int id) { return db.value("SELECT COUNT(*) FROM vireonix_patients WHERE patientID = ?", {id}).toInt() == 1; }

    void deleteRow(int id)
    {
        view->slot_refreshPatientsOverview();
        view->selectPatientRow(id);
        view->deleteAction()->trigger();
    }

    QTemporaryDir cache;
    std::unique_ptr<PatientsTableView> view;
};


bool hasColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST_F(PatientsTableViewTest, ShowsTheColumnsTheUserKeptAndDrawsItsButtonCells)
{
    {
        QSettings settings(userSettingsFilePath("Vireonix_Viewer_V2_2"), QSettings::IniFormat);
        settings.setValue("UserSettings/PatientColumnsHidden", "3,abc");
    }
    const int connected = patient("C", 30);
    const int unconnected = patient("U", 10);
    const int errorsOnly = db.addPatient("E", "2026-01-01 10:00:00", "unselected", 0);
    db.addFile(errorsOnly, "/rec/e.edf", "2026-01-01 22:00:00", "256/1", 2560, 2, 3);
    ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET updateTimeStamp = ?", {"2026-01-05 10:00:00"}));
    ASSERT_TRUE(waitForWatcher(3, [&] { return !watchers->patients()->getPatientFiles(errorsOnly).empty()
                                              && watchers->patients()->hasPatientFiles(connected); }));
    ASSERT_TRUE(makeView(3));
    view->slot_refreshPatientsOverview();
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(view->isColumnHidden(c), c == 0 || c == 3) << c;
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), 1);
    QTest::qWait(50);
    view->grab().save(folder.filePath("patients-table.png"));

    auto cell = [&](int id, int column) {
        for (int row = 0; row < view->proxy()->rowCount(); ++row)
            if (view->proxy()->index(row, 0).data().toInt() == id) {
                const QRect r = view->visualRect(view->proxy()->index(row, column));
                return view->viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
            }
        return QImage();
    };
    const QRgb green = qRgb(40, 160, 60), red = qRgb(200, 40, 40), orange = qRgb(230, 170, 40);
    EXPECT_TRUE(hasColour(cell(connected, 6), green));
    EXPECT_FALSE(hasColour(cell(connected, 6), red));
    EXPECT_TRUE(hasColour(cell(unconnected, 6), red));
    EXPECT_FALSE(hasColour(cell(unconnected, 6), green));
    EXPECT_TRUE(hasColour(cell(errorsOnly, 6), red)) << "state 0 shows Unconnected";
    EXPECT_EQ(cell(unconnected, 6), cell(errorsOnly, 6));
    EXPECT_TRUE(hasColour(cell(connected, 7), orange));
    EXPECT_FALSE(hasColour(cell(errorsOnly, 7), orange)) << "files only in state 3: the button is off";

    // A double click opens a selected patient with recordings only.
    QSignalSpy opened(view.get(), &PatientsTableView::sig_openPatient);
    for (int id : {errorsOnly, connected}) {
        view->selectPatientRow(id);
        int row = view->selectionModel()->selectedRows().first().row();
        const QPoint at = view->visualRect(view->proxy()->index(row, 2)).center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dbl);
    }
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toInt(), connected);

    // Searching: the translated "unselected" matches; excluded columns do not.
    view->applySearchText("unsel");
    EXPECT_EQ(view->proxy()->rowCount(), 1);
    view->applySearchText("30"); // only in the connection column
    EXPECT_EQ(view->proxy()->rowCount(), 0);
    view->applySearchText("");
    EXPECT_EQ(view->proxy()->rowCount(), 3);
    {
        QSettings settings(userSettingsFilePath("Vireonix_Viewer_V2_2"), QSettings::IniFormat);
        settings.setValue("UserSettings/PatientColumnsHidden", "2,5");
    }
    view->updateColumnVisibility();
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(view->isColumnHidden(c), c == 0 || c == 2 || c == 5) << c;
}

TEST_F(PatientsTableViewTest, DeletesByStateLocallyOrThroughTheHostFirst)
{
    const int unregistered = patient("A", 5);
    const int registered = patient("B", 10);
    const int passcode = patient("C", 15);
    const int kept = patient("D", 5);
    ASSERT_TRUE(makeView(4));
    BoxAnswers boxes;
    host.setReply(kApi + "/patient/delete", 200, "");
    host.setReply(kApi + "/patient/offline", 200, "");
    QSignalSpy guiErrors(view.get(), &PatientsTableView::sig_sendGUIError);

    boxes.answers = {false};
    deleteRow(kept);
    EXPECT_TRUE(exists(kept));

    boxes.answers = {true};
    const QStringList files = {cache.filePath("A-0.edf"), cache.filePath("A-1.edf")};
    ASSERT_TRUE(QFile::exists(files[0]));
    deleteRow(unregistered);
    EXPECT_FALSE(exists(unregistered));
    for (const QString& f : files)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    EXPECT_EQ(boxes.questions.size(), 2) << "one confirmation each";
    EXPECT_TRUE(hostPaths().isEmpty());

    boxes.answers = {true, true};
    deleteRow(registered);
    ASSERT_TRUE(waitUntil([&] { return !exists(registered); }));
    EXPECT_EQ(hostPaths(), QStringList{"DELETE " + QString(kApi) + "/patient/delete"});
    EXPECT_EQ(host.requests().last().query(), "patientGuid=gB");

    boxes.answers = {true, true};
    deleteRow(passcode);
    ASSERT_TRUE(waitUntil([&] { return !exists(passcode); }));
    EXPECT_EQ(hostPaths().mid(1), (QStringList{"POST " + QString(kApi) + "/patient/offline",
                                               "DELETE " + QString(kApi) + "/patient/delete"}));
    EXPECT_EQ(view->pendingDeletionID(), -1);
    EXPECT_EQ(guiErrors.count(), 0);
    EXPECT_TRUE(exists(kept));
}

TEST_F(PatientsTableViewTest, RefusesAndKeepsThePatientWhenAStepFails)
{
    const int analysed = patient("A", 5);
    db.addSession(analysed, "VireonixPlugin", "2026-01-01 22:00:00", "2026-01-01 23:00:00", QString(), 1, secondsAgo(1));
    const int registered = patient("B", 10);
    const int noGuid = patient("C", 10, "");
    ASSERT_TRUE(makeView(3));
    BoxAnswers boxes;
    QSignalSpy guiErrors(view.get(), &PatientsTableView::sig_sendGUIError);
    QSignalSpy reports(view.get(), &PatientsTableView::sig_sendHTTPError);

    boxes.answers = {true};
    deleteRow(analysed);
    EXPECT_TRUE(exists(analysed));
    EXPECT_TRUE(boxes.any("Deletion currently not possible|Patient data is  being analysed."));

    // The host is unreachable.
    view->slot_isHaldenAvailable(false);
    boxes.answers = {true, true};
    deleteRow(registered);
    EXPECT_TRUE(boxes.any(QString("Unable to delete patient|An error occured when trying to delete registered patient "
                                  "from Halden%1 Nimbra.").arg(QChar(0x2122))));
    EXPECT_TRUE(exists(registered));
    EXPECT_EQ(view->pendingDeletionID(), -1);
    view->slot_isHaldenAvailable(true);

    // No GUID: a report and the critical-error path.
    boxes.answers = {true, true};
    deleteRow(noGuid);
    EXPECT_TRUE(exists(noGuid));
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(1).toString(), "GUID not available");
    EXPECT_EQ(guiErrors.count(), 1);
    EXPECT_EQ(view->pendingDeletionID(), -1);

    // The host refuses the deletion; a success reply that comes late deletes nothing.
    host.setReply(kApi + "/patient/delete", 500, "boom");
    boxes.boxes.clear();
    boxes.answers = {true, true};
    deleteRow(registered);
    ASSERT_TRUE(waitUntil([&] { return boxes.any("Unable to delete patient"); }));
    ASSERT_TRUE(waitUntil([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.at(1).at(0).toString(), "patientDelete");
    EXPECT_EQ(reports.at(1).at(1).toString(), "HTTP error for delete GUID request");
    emit view->hostClient().sig_sendRequestSuccessDeletePatient();
    emit view->hostClient().sig_sendRequestSuccessDisconnect();
    QTest::qWait(200);
    EXPECT_TRUE(exists(registered));
    EXPECT_EQ(hostPaths().size(), 1);
}

TEST_F(PatientsTableViewTest, TheDeleteActionIsOffForConnectedPatientsAndActsOnTheClickedRow)
{
    const int connected = patient("A", 30);
    const int other = patient("B", 5);
    ASSERT_TRUE(makeView(2));
    view->slot_refreshPatientsOverview();
    BoxAnswers boxes;
    auto rowOf = [&](int id) {
        for (int row = 0; row < view->proxy()->rowCount(); ++row)
            if (view->proxy()->index(row, 0).data().toInt() == id)
                return row;
        return -1;
    };
    auto rightClick = [&](int id, std::function<void(QMenu*)> inMenu) {
        bool shown = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = menu != nullptr;
            if (menu) {
                inMenu(menu);
                menu->close();
            }
        });
        const QRect r = view->visualRect(view->proxy()->index(rowOf(id), 1));
        QContextMenuEvent event(QContextMenuEvent::Mouse, r.center(), view->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(view->viewport(), &event);
        return shown;
    };
    view->selectPatientRow(other);
    bool enabled = true;
    EXPECT_TRUE(rightClick(connected, [&](QMenu*) { enabled = view->deleteAction()->isEnabled(); }));
    EXPECT_FALSE(enabled);
    // The right-click selected the connected row: triggering acts on it, never on "other".
    EXPECT_EQ(view->selectionModel()->selectedRows().first().data().toInt(), connected);
    boxes.answers = {true, true, true};
    EXPECT_TRUE(rightClick(other, [&](QMenu*) {
        enabled = view->deleteAction()->isEnabled();
        view->deleteAction()->trigger();
    }));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(exists(other));
    EXPECT_TRUE(exists(connected));
}

TEST_F(PatientsTableViewTest, ListsFiveOfSevenUnremovableCachedFiles)
{
    ASSERT_TRUE(makeView(0));
    BoxAnswers boxes;
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        // A folder with content cannot be removed as a file, also by root.
        const QString path = cache.filePath(QString("held%1").arg(i));
        QDir().mkpath(path + "/inner");
        paths << path;
    }
    paths << cache.filePath("missing.edf");
    view->deleteFileFromFileCache(paths);
    ASSERT_EQ(boxes.boxes.size(), 1);
    QString expected = "Delete patient|Not all files could be removed from the file cache.\nThe following files could "
                       "not be removed from the file cache:";
    for (int i = 0; i < 5; ++i)
        expected += "\n" + paths[i];
    expected += "\n...\nThe following files to be deleted did not exist in the file cache:\n" + paths[7];
    EXPECT_EQ(boxes.boxes.first(), expected);
    boxes.boxes.clear();
    view->deleteFileFromFileCache({});
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// The password check runs under pam_wrapper with a pam_matrix password file, both in a
// temporary folder; pam_wrapper is preloaded, so the case runs again in a child process.
TEST_F(PatientsTableViewTest, ANonAdministratorConfirmsWithTheRightAccountAndPassword)
{
    if (qEnvironmentVariableIsEmpty("VX_PAM_CHILD")) {
        const QString wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
        const QString matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
        if (!QFile::exists(wrapper) || !QFile::exists(matrix))
            GTEST_SKIP() << "pam_wrapper is not installed (libpam-wrapper)";
        QTemporaryDir pam;
        QFile service(pam.filePath("vireonixdelete"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write(QString("auth required %1 passdb=%2\naccount required %1 passdb=%2\n")
                          .arg(matrix, pam.filePath("passdb")).toUtf8());
        service.close();
        QFile passdb(pam.filePath("passdb"));
        ASSERT_TRUE(passdb.open(QIODevice::WriteOnly));
        passdb.write((vx::effectiveUserName() + ":s3cret:vireonixdelete\n").toUtf8());
        passdb.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", wrapper);
        env.insert("PAM_WRAPPER", "1");
        env.insert("PAM_WRAPPER_SERVICE_DIR", pam.path());
        env.insert("VX_PAM_CHILD", "1");
        env.insert("USERDOMAIN", "CLINIC");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // Direct checks of the password service.
    QString wrong = "nope", right = "s3cret";
    EXPECT_FALSE(vx::checkSystemPassword("vireonixdelete", vx::effectiveUserName(), wrong));
    EXPECT_TRUE(wrong.isEmpty()) << "wiped";
    EXPECT_TRUE(vx::checkSystemPassword("vireonixdelete", vx::effectiveUserName(), right));
    EXPECT_TRUE(right.isEmpty());

    {
        auto settings = openCommonSettings();
        settings->setValue("Security/PatientDeletionGroup", "vx-no-such-group");
        settings->setValue("Security/PatientDeletionPamService", "vireonixdelete");
    }
    const int registered = patient("B", 10);
    ASSERT_TRUE(makeView(1));
    EXPECT_FALSE(view->IsUserAdmin());
    const QString expected = PatientsTableView::currentWindowsUserName();
    EXPECT_EQ(expected, "CLINIC\\" + vx::effectiveUserName());
    host.setReply(kApi + "/patient/delete", 200, "");
    BoxAnswers boxes;
    LogCapture log;
    struct Case { bool confirm; QString user; QString password; bool deleted; bool mismatchBox; };
    const Case cases[] = {
        {false, "", "", false, false},                 // cancelled: silent
        {true, "CLINIC\\someone", "s3cret", false, true}, // another account
        {true, expected, "wrong", false, true},          // a wrong password
        {true, expected, "s3cret", true, false},
    };
    for (const Case& c : cases) {
        boxes.boxes.clear();
        boxes.answers = {true, true};
        int prompts = 0;
        vx::setLoginPromptHook([&](QString& user, QString& password) {
            ++prompts;
            user = c.user;
            password = c.password;
            return c.confirm;
        });
        deleteRow(registered);
        vx::setLoginPromptHook({});
        EXPECT_EQ(prompts, 1);
        if (c.deleted)
            ASSERT_TRUE(waitUntil([&] { return !exists(registered); }));
        else
            EXPECT_TRUE(exists(registered)) << c.user.toStdString();
        EXPECT_EQ(boxes.any("don't match with the user credentials: " + expected), c.mismatchBox)
            << boxes.boxes.join("; ").toStdString();
        EXPECT_EQ(boxes.boxes.size(), 2 + (c.mismatchBox ? 1 : 0)) << "two questions, then at most the mismatch";
    }
    EXPECT_EQ(hostPaths().size(), 1);
    EXPECT_FALSE(log.joined().contains("s3cret"));
    EXPECT_FALSE(log.joined().contains("wrong\""));
}
