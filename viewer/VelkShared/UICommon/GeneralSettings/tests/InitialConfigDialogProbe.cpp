// Runs the initial configuration dialog as the main window does when the configured database
// cannot be opened, and presses Escape on it once it shows (or, with "close", closes its window).
#include <generalsettings/InitialConfigDialog.h>

#include <commonconfig/CommonConfig.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool close = app.arguments().contains(QStringLiteral("close"));
    InitialConfigDialog dialog(QString::fromLatin1(kCommonConfigName), QString::fromLatin1(kViewerConfigName), nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!dialog.init(QStringLiteral("VireonixDefaultMontages.xml")))
        return 3;
    QTimer::singleShot(200, &dialog, [&dialog, close] {
        if (close)
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    dialog.exec();
    return 0; // reached only when the dialog did not end the process
}
