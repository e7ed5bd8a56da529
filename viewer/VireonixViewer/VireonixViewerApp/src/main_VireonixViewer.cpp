// The viewer: one instance per machine, the disclaimer, then the main window.

#include "ProductInformationDialog.h"
#include <vireonixviewerapp/VireonixViewerApp.h>
#include <vireonixviewerappcore/ViewerAppCore.h>

#include <applicationlogger/ApplicationLogger.h>
#include <commonconfig/CommonConfig.h>
#include <platform/Folders.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QtDebug>

#include <memory>
#include <vector>

namespace {

// One translator per file of the "Translations" folder beside the program; a file that does
// not load is skipped with a warning.
std::vector<std::unique_ptr<QTranslator>> loadTranslations()
{
    std::vector<std::unique_ptr<QTranslator>> translators;
    const QDir folder(vx::programFolder() + QStringLiteral("/Translations"));
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(file.absoluteFilePath())) {
            qWarning().noquote() << "Found a translation file " + file.absoluteFilePath()
                                        + ", but unable to load it. Check if the file contains any valid translation.";
            continue;
        }
        // Qt keeps only the raw pointer, so the object must stay alive while it is installed.
        // Moving the unique_ptr into the vector leaves the translator at the same address. Qt
        // searches the latest installed first, so where two files translate the same text, the one
        // later in name order wins.
        QCoreApplication::installTranslator(translator.get());
        translators.push_back(std::move(translator));
    }
    return translators;
}

} // namespace

// Returns 0 for a second start, a declined disclaimer and a normal end, and -1 when the logger or
// the start fails; on Linux the shell sees that -1 as 255.
int main(int argc, char* argv[])
{
    // Has to come before the application object, whose construction loads the platform plugin that
    // reads QT_XCB_GL_INTEGRATION.
    skipOpenGlIntegration();
    VireonixViewerApp app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    // Declared after app and outside the block below, so the translators outlive every box and the
    // event loop but are destroyed before the application. They are filled before the lock is
    // tried, so the box of a second start can be translated too.
    std::vector<std::unique_ptr<QTranslator>> translators;
    {
        auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        if (getIsGerman(*common)) {
            QLocale::setDefault(QLocale(QLocale::German));
            translators = loadTranslations();
        } else {
            QLocale::setDefault(QLocale(QLocale::English));
        }
    }

    // Lives until main returns, which keeps the machine's lock for the whole run. It is tried
    // before the logger starts, so a second start leaves no log.
    ViewerInstanceLock instanceLock;
    if (!instanceLock.acquire()) {
        // A start without arguments joins to an empty string, which is not handed on, so it gets
        // the box even if the running viewer listens.
        if (!handArgumentsToRunningViewer(QString::fromLatin1(kViewerReceiverTitle), joinArguments(arguments))) {
            // No icon, on top of every other window.
            QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("Main", "Vireonix already running"),
                            QCoreApplication::translate("Main", "An instance of Vireonix is already running. You "
                                                                "should close that instance before starting another "
                                                                "one."),
                            QMessageBox::Ok);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        }
        return 0;
    }

    ApplicationLogger logger(QStringLiteral("Vireonix Viewer"));
    if (!logger.init(false)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("Main", "Application terminate"),
                              QCoreApplication::translate("Main", "Application must be terminated due a critical "
                                                                  "internal error"),
                              QMessageBox::Ok);
        return -1;
    }

    if (!hasTestIdArgument(arguments)) {
        ProductInformationDialog disclaimer;
        disclaimer.exec();
        // 1 is QDialog::Accepted; closing the dialog by Escape gives 0 and counts as declining.
        if (disclaimer.result() != 1)
            return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("Vireonix_Viewer_V2_2"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    if (app.start() != 0) {
        qCritical().noquote() << "main_VelkViewer failed in intitialization. App has exit with error -1";
        return -1;
    }
    return app.exec();
}
