// Hosts the download pipeline on an embedded Firebird file for the tests that end it by force:
//   FetchwellPipelineHost <database folder> <database file> <file cache> <host URL> [pause ms]
// It polls once at start and then serves the downloads; it never ends by itself. The pause
// between a registration's two time stamps is 0 unless given.
#include <filedownloader/FileDownloader.h>
#include <filedownloader/FileDownloaderDatabaseHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 6) {
        std::fprintf(stderr,
                     "usage: FetchwellPipelineHost <database folder> <database file> <file cache> <host URL> [pause ms]\n");
        return 2;
    }
    DBConnectionArgs connection;
    connection.host = args.at(1);
    connection.databaseName = args.at(2);
    connection.valid = true;
    FileDownloader downloader(nullptr);
    if (!downloader.init(connection, args.at(3), args.at(4), QStringLiteral("VireonixServer")))
        return 1;
    downloader.databaseHandler()->setTimeStampPauseMs(args.size() == 6 ? args.at(5).toInt() : 0);
    QTimer::singleShot(0, &downloader, SLOT(slot_thereAreNewFilesToDownload()));
    return app.exec();
}
