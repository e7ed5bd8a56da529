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
    setContextMenuPolicy(Qt::NoContextMenu);

    initMainWindowResources();

    // An unreadable style sheet leaves the default look.
    QFile styleFile(QStringLiteral(":/file_/qss/stylesheet.qss"));
    QString style;
    if (styleFile.open(QIODevice::ReadOnly))
        style = QString::fromUtf8(styleFile.readAll());
    setStyleSheet(style);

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

QString VireonixWindow::titleWithoutPatient()
{
    return QStringLiteral("Halden Vireonix Vovozede ") + QStringLiteral(VX_VERSION_TEXT)
           + tr(" - not for clinical use");
}
