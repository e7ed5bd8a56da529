// Stand-in for the database tool in the preparation tests. Records its command line and the
// passwords it finds in its environment (VX_FAKE_TOOL_RECORD names the record file) and ends
// with VX_FAKE_TOOL_EXIT (default 0). With "-mode 1" and "-source firebird;<file>" and exit 0 it
// marks the file's header as the current on-disk structure (ODS 12), as a real update would.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QFile record(qEnvironmentVariable("VX_FAKE_TOOL_RECORD"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream out(&record);
        for (int i = 1; i < arguments.size(); ++i)
            out << "arg:" << arguments.at(i) << "\n";
        out << "source-password:" << qEnvironmentVariable("VIREONIX_SOURCE_DB_PASSWORD") << "\n";
    }
    const int exitCode = qEnvironmentVariableIntValue("VX_FAKE_TOOL_EXIT");
    const int mode = arguments.indexOf(QStringLiteral("-mode"));
    const int source = arguments.indexOf(QStringLiteral("-source"));
    if (exitCode == 0 && mode > 0 && mode + 1 < arguments.size() && arguments.at(mode + 1) == QLatin1String("1")
        && source > 0 && source + 1 < arguments.size()
        && arguments.at(source + 1).startsWith(QLatin1String("firebird;"))) {
        QFile database(arguments.at(source + 1).mid(9));
        if (!database.open(QIODevice::ReadWrite) || !database.seek(18))
            return 1;
        const char current[2] = {0x0c, static_cast<char>(0x80)};
        database.write(current, 2);
    }
    return exitCode;
}
