// The viewer: one instance per machine, the disclaimer, then the main window.

#include "ProductInformationDialog.h"
#include <vireonixviewerapp/VireonixViewerApp.h>
#include <vireonixviewerappcore/ViewerAppCore.h>

#include <applicationlogger/ApplicationLogger.h>
#include <commonconfig/CommonConfig.h>
#include <platform/Folders.h>

#include <QDir>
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
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(folder.filePath(name))) {
            qWarning().noquote() << "main: translation file " + name + " could not be loaded.";
            continue;
        }
        QCoreApplication::installTranslator(translator.get());
        translators.push_back(std::move(translator));
    }
    return translators;
}

} // namespace

int main(int argc, char* argv[])
{
    VireonixViewerApp app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    std::vector<std::unique_ptr<QTranslator>> translators;
    {
        auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        if (getIsGerman(*common))
            translators = loadTranslations();
    }

    ViewerInstanceLock instanceLock;
    if (!instanceLock.acquire()) {
        if (!handArgumentsToRunningViewer(QString::fromLatin1(kViewerReceiverTitle), joinArguments(arguments)))
            QMessageBox::information(nullptr, QStringLiteral("Vireonix"), QObject::tr("Vireonix already running"));
        return 0;
    }

    ApplicationLogger logger(QStringLiteral("Vireonix Viewer"));
    if (!logger.init(false))
        return -1;

    if (!hasTestIdArgument(arguments)) {
        ProductInformationDialog disclaimer;
        disclaimer.exec();
        if (disclaimer.result() != 1)
            return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("Vireonix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    if (app.start() != 0)
        return -1;
    return app.exec();
}
