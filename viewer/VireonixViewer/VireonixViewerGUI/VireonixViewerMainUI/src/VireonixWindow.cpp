#include <vireonixviewermainui/VireonixWindow.h>

#include <QFile>
#include <QMenu>

static void initMainWindowResources()
{
    Q_INIT_RESOURCE(VireonixViewerMainUI);
}

namespace {

const char kClosePatientIcon[] = ":/file_/Resources/VireonixViewer/PatientManagement/closePatientIcon.png";

} // namespace

VireonixWindow::VireonixWindow(QString configurationFolder, QWidget* parent)
    : QMainWindow(parent), configurationFolder(std::move(configurationFolder))
{
    setupUi(this);
    toolBar->addWidget(menuVireonixWidget);
    // Moving the menu bar into the tool bar puts its buttons at the end of the focus chain; the two
    // buttons the form's tab order leaves out go back to their place after the chain's last widget.
    QWidget::setTabOrder(notchFilterCheckBox, editCommentBtn);
    QWidget::setTabOrder(editCommentBtn, haldenHostToolBtn);
    setContextMenuPolicy(Qt::NoContextMenu);

    initMainWindowResources();

    // An unreadable style sheet leaves the default look.
    setStyleSheet(readStyleSheet(QStringLiteral(":file_/qss/stylesheet.qss")));

    globalMarkerList->hide();
    setWindowTitle(titleWithoutPatient());

    closePatientIcon = QIcon(QString::fromLatin1(kClosePatientIcon));
    closeReportIcon = QIcon(QString::fromLatin1(kClosePatientIcon));
    hospitalName = tr("Unknown");
    isProvisioned = false;
    hostReachable = false;
    actionSend_log_files->setEnabled(false);
    // The test-setting lookup reads the common configuration "VireonixCommonConfig_V2_2" itself.
}

VireonixWindow::~VireonixWindow()
{
    delete errorResetTimer;
    errorResetTimer = nullptr;
    delete helpMenu;
    delete settingsMenu;
}

QString VireonixWindow::readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString VireonixWindow::titleWithoutPatient()
{
    return QStringLiteral("Halden Vireonix Vovozede ") + QStringLiteral(VX_VERSION_TEXT)
           + tr(" - not for clinical use");
}
