// Stand-in for the deep-sleep calculator: appends its arguments (one line, separated by "|") to
// "Somnograph.args" beside itself, prints its exit-code line, then ends, or hangs while
// "Somnograph.hang" exists beside it.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QFile record(self + QStringLiteral(".args"));
    if (record.open(QIODevice::Append)) {
        QByteArray line;
        for (int i = 1; i < argc; ++i)
            line += (i > 1 ? "|" : "") + QByteArray(argv[i]);
        record.write(line + '\n');
        record.close();
    }
    std::printf("Somnograph exit code: 0\n");
    std::fflush(stdout);
    for (int i = 0; i < 600 && QFileInfo::exists(self + QStringLiteral(".hang")); ++i)
        sleep(1);
    return 0;
}
