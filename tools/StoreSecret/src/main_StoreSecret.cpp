// StoreSecret [<group/key>]
// Reads one secret from standard input (up to the first line break) and writes its stored form
// (the form every program decrypts with the configured key) into the common configuration under
// <group/key>, or prints it without an argument. The secret never appears on a command line.
#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() > 1 || (arguments.size() == 1 && !arguments.first().contains(QLatin1Char('/')))) {
        std::fprintf(stderr, "usage: StoreSecret [<group/key>]  (the secret on standard input)\n");
        return 2;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "StoreSecret: cannot read standard input\n");
        return 1;
    }
    QByteArray line = input.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString secret = QString::fromUtf8(line);
    line.fill('\0');
    if (secret.isEmpty()) {
        std::fprintf(stderr, "StoreSecret: empty secret\n");
        return 1;
    }
    const QString stored = encryptStoredPassword(secret);
    secret.fill(QChar(0));
    if (arguments.isEmpty()) {
        std::printf("%s\n", stored.toLatin1().constData());
        return 0;
    }
    const auto settings = openCommonSettings();
    settings->setValue(arguments.first(), stored);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        std::fprintf(stderr, "StoreSecret: cannot write %s\n", QFile::encodeName(settings->fileName()).constData());
        return 1;
    }
    return 0;
}
