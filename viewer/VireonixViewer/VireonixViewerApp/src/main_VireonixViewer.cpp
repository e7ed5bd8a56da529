// The viewer: shows the main window.

#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <dbwatcher/WatcherSupport.h>

#include <QApplication>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    registerCrossThreadTypes();
    const QString configurationFolder =
        QFileInfo(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2"))).absolutePath();
    VireonixWindow window(configurationFolder, nullptr);
    window.show();
    return app.exec();
}
