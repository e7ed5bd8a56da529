// ConfigDefaults [<group/key>=<value> ...]
// Completes the common configuration of the data folder: each given key is written where it is
// missing, then every other missing key of any program with its default. Existing keys are never
// changed, so a configuration made once stays as its administrator left it.
#include <commonconfig/CommonConfig.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    for (const QString& argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0 || !argument.left(equals).contains(QLatin1Char('/'))) {
            std::fprintf(stderr, "usage: ConfigDefaults [<group/key>=<value> ...]\n");
            return 2;
        }
    }
    const auto settings = openCommonSettings();
    if (settings->status() != QSettings::NoError) {
        std::fprintf(stderr, "ConfigDefaults: cannot read %s\n", QFile::encodeName(settings->fileName()).constData());
        return 1;
    }
    for (const QString& argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        const QString key = argument.left(equals);
        if (!settings->contains(key))
            settings->setValue(key, argument.mid(equals + 1));
    }
    writeCommonConfigDefaults(*settings);
    if (settings->status() != QSettings::NoError) {
        std::fprintf(stderr, "ConfigDefaults: cannot write %s\n", QFile::encodeName(settings->fileName()).constData());
        return 1;
    }
    return 0;
}
