/*
 * Turns recent results in the database into JSON packages and posts them to the host. A timer
 * calls slot_sendMarkers(), which first collects all packages in memory within one database
 * transaction and then writes, zips, encodes and posts them one by one. Posting is asynchronous:
 * the reply slots run later from the event loop and only log the outcome. The database connection
 * stays open between successful runs and is closed after a failed query. initServerConnections()
 * has to be called once before the first run, otherwise replies are neither logged nor released.
 */
#include <fetchwellapp/FetchwellMarkerSender.h>

#include <commonconfig/CommonConfig.h>
#include <httperrorsender/HostTls.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSslConfiguration>
#include <QTimeZone>

#include <zlib.h>

#include <cmath>

const char* const FetchwellMarkerSender::kResultRoute = "/haldenhost/api/v1/eeg/result";

namespace {

// 23 characters long; localToUtcText() uses this length to cut longer texts and shortens the
// format for shorter ones.
constexpr const char kMarkerTimeFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";
constexpr qint64 kCopyBlock = 64 * 1024;

// The names are fixed, so each package overwrites the files of the one before. Packages therefore
// have to be handled strictly one after another.
QString dataFolderFile(const QString& name)
{
    return QDir::toNativeSeparators(FetchwellMarkerSender::settingsFolderPath(QStringLiteral("Vireonix_Viewer_V2_2"))
                                    + QLatin1Char('/') + name);
}

QString httpDateNow()
{
    // The C locale keeps the day and month names English whatever the system language is, as the
    // HTTP date format demands.
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// Anything but "1" and "2", an empty text included, becomes "unselected".
QString sexText(const QString& sex)
{
    if (sex == QLatin1String("2"))
        return QStringLiteral("male");
    if (sex == QLatin1String("1"))
        return QStringLiteral("female");
    return QStringLiteral("unselected");
}

// Maps a database NULL to an empty string, so the callers need to test only for isEmpty().
QString textOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// Copies all arguments, so later changes to the caller's members have no effect here. The interval
// is kept in seconds for the comparison of time stamps: 24 hours become 86400. The size limit
// applies to the JSON text before zipping and encoding: a request size of 1000000 allows 5000000
// bytes per package. The network manager is a child object and is deleted with this one.
FetchwellMarkerSender::FetchwellMarkerSender(const DBConnectionArgs& args, const QString& hostURL,
                                             const QString& userName, const double& intervalHours,
                                             const int& maxServerRequestSize)
    : connectionArgs(args)
    , hostURL(hostURL)
    , userName(userName)
    , networkManager(new QNetworkAccessManager(this))
    , intervalSeconds(intervalHours * 3600.0)
    , maxPackageSize(5 * maxServerRequestSize)
{
}

FetchwellMarkerSender::~FetchwellMarkerSender()
{
    // An open transaction has to be rolled back while the connection still exists.
    if (inTransaction)
        endTransaction(false);
    connection.closeDatabase();
}

QString FetchwellMarkerSender::settingsFolderPath(const QString& settingsName)
{
    return commonConfigFolder(settingsName);
}

// Call it once. Each further call would add a second set of connections, and both slots would then
// run twice for every reply.
bool FetchwellMarkerSender::initServerConnections()
{
    const bool finished = connect(networkManager, SIGNAL(finished(QNetworkReply*)), this,
                                  SLOT(slot_replyReceived(QNetworkReply*)));
    const bool ssl = connect(networkManager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), this,
                             SLOT(slot_sslErrors(QNetworkReply*, QList<QSslError>)));
    if (!finished || !ssl) {
        qCritical().noquote() << "FetchwellMarkerSender::initServerConnections: Could connect to process";
        return false;
    }
    return true;
}

void FetchwellMarkerSender::slot_sendMarkers()
{
    QList<QByteArray> packages;
    // On failure nothing is posted, not even the packages already built for earlier patients. An
    // empty list after success means that no patient had a recent result.
    if (!selectMarkerData(packages)) {
        qWarning().noquote() << "FetchwellMarkerSender::slot_sendMarkers: Could not select marker data.";
        return;
    }
    if (!packages.isEmpty())
        sendMarkerDataToHalden(packages);
}

// May be called at any time: without an open transaction it does nothing, so drivers without
// transactions need no special case.
void FetchwellMarkerSender::endTransaction(bool commit)
{
    if (!inTransaction)
        return;
    // Cleared before the database is asked, so that a repeated call, for example from the
    // destructor, cannot end the same transaction twice.
    inTransaction = false;
    if (commit ? connection.database.commit() : connection.database.rollback())
        return;
    // A commit that fails is rolled back, so the transaction never stays open.
    if (commit)
        connection.database.rollback();
}

// The common way out for failed queries. It always returns false, so a caller can write "return
// failQuery(error)". The rollback comes before the close because it needs the open connection.
bool FetchwellMarkerSender::failQuery(const QString& error)
{
    qCritical().noquote() << "Query failed. Error: " + error;
    endTransaction(false);
    connection.closeDatabase();
    return false;
}

double FetchwellMarkerSender::timeZoneHours(const QDateTime& moment)
{
    // Uses the offset valid at that moment, summer time included. Dividing by 3600.0 keeps partial
    // hours: 19800 seconds give 5.5.
    return moment.toLocalTime().offsetFromUtc() / 3600.0;
}

// Text and format are cut to a common length, so stamps with and without fractions both parse and
// the result has the precision of the input. In a UTC+2 zone "2024-07-01 12:00:00" has 19
// characters, the format shrinks to "yyyy-MM-dd HH:mm:ss", and the result is "2024-07-01
// 10:00:00". Digits after the milliseconds are dropped. A text that does not parse gives an empty
// string.
QString FetchwellMarkerSender::localToUtcText(const QString& localText)
{
    const QString format = QString::fromLatin1(kMarkerTimeFormat);
    const QString text = localText.left(format.size());
    const QString cutFormat = format.left(text.size());
    QDateTime local = QDateTime::fromString(text, cutFormat);
    if (!local.isValid())
        return QString();
    // The stored times are local; toUTC() then applies the offset that was valid on that date, not
    // today's.
    local.setTimeSpec(Qt::LocalTime);
    return local.toUTC().toString(cutFormat);
}

// Builds one entry of "MarkerInfo". The source is decided by the type name from the database and
// not by the renamed one; the match is exact, so a name missing from the list counts as "user".
QJsonObject FetchwellMarkerSender::markerObject(const QString& typeName, const QString& begin, const QString& end,
                                                const QString& rating, const QString& timeSpent,
                                                const QString& stageAlgorithm, const QString& stageUser)
{
    static const QStringList systemTypes{"Seizure-rhythmic",          "Seizure-rhythmic +",     "Seizure-tonic",
                                         "Seizure-Vireonix",          "Pattern-Rhythmic-Delta-SW",
                                         "Pattern-Rhythmic-Alpha",    "Pattern-Rhythmic-Theta", "Sleep-nocturnal",
                                         "Sleep-daytime"};
    QString type = typeName;
    if (typeName == QLatin1String("Status check"))
        type = QStringLiteral("BUTTON PRESSED");
    else if (typeName == QLatin1String("Patient-reported event"))
        type = QStringLiteral("BUTTON DOUBLE PRESSED");
    else if (typeName == QLatin1String("Patient-reported event (App)"))
        type = QStringLiteral("APP BUTTON PRESSED");
    // The default for every rating other than "1", "2" and "3", including an empty one.
    QString ratingText = QStringLiteral("created");
    if (rating == QLatin1String("1"))
        ratingText = QStringLiteral("rejected");
    else if (rating == QLatin1String("2"))
        ratingText = QStringLiteral("accepted");
    else if (rating == QLatin1String("3"))
        ratingText = QStringLiteral("uncertain");
    QJsonObject marker;
    marker.insert(QStringLiteral("source"),
                  systemTypes.contains(typeName) ? QStringLiteral("system") : QStringLiteral("user"));
    marker.insert(QStringLiteral("type"), type);
    marker.insert(QStringLiteral("beginTime"), localToUtcText(begin));
    marker.insert(QStringLiteral("endTime"), localToUtcText(end));
    marker.insert(QStringLiteral("rating"), ratingText);
    marker.insert(QStringLiteral("timeSpent"), timeSpent);
    marker.insert(QStringLiteral("sleepStageAlgorithm"), stageAlgorithm);
    marker.insert(QStringLiteral("sleepStageUser"), stageUser);
    return marker;
}

// Shares out the markers by count, not by measured size. With 12000000 bytes, a limit of 5000000
// and 100 markers the ratio is 2.4, which gives 3 packages of at most ceil(100 / 2.4) = 42
// markers: 42, 42 and 16. Both lengths must be above 0, since the code divides by them.
QList<QByteArray> FetchwellMarkerSender::splitDocument(const QJsonObject& fileInfo, const QJsonArray& markers,
                                                       int textLength, int maxPackageSize)
{
    QList<QByteArray> packages;
    const double ratio = double(textLength) / double(maxPackageSize);
    const int count = int(std::ceil(ratio));
    // Rounding both values up ensures that count times perPackage is not below the number of
    // markers, so none is left over.
    const double perPackage = std::ceil(double(markers.size()) / ratio);
    int begin = 0;
    for (int i = 0; i < count; ++i) {
        QJsonObject info = fileInfo;
        // Replaces the 0 and 1 that selectMarkerData() entered for a single package. Numbers run
        // from 0 to count - 1.
        info.insert(QStringLiteral("packageNumber"), i);
        info.insert(QStringLiteral("totalNumberOfPackages"), count);
        QJsonArray part;
        const int bound = int(perPackage) + begin;
        int index = begin;
        // The second condition lets the last parts be shorter, or empty when the markers run out
        // early.
        for (; index < bound && index < markers.size(); ++index)
            part.append(markers.at(index));
        begin = index;
        QJsonObject document;
        document.insert(QStringLiteral("FileInfo"), info);
        document.insert(QStringLiteral("MarkerInfo"), part);
        packages.append(QJsonDocument(document).toJson(QJsonDocument::Indented));
    }
    return packages;
}

// Returns all sessions of the patient, whatever their age, and appends to the list without
// clearing it. On failure the transaction has already been rolled back and the connection closed
// by failQuery().
bool FetchwellMarkerSender::getSessionForPatient(const QString& patientID, QStringList& sessions)
{
    QSqlQueryModel model;
    QString error;
    if (!connection.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ?"),
            {QVariant(patientID.toInt())}, model, error))
        return failQuery(error);
    while (model.canFetchMore())
        model.fetchMore();
    for (int row = 0; row < model.rowCount(); ++row)
        sessions.append(model.record(row).value(0).toString());
    return true;
}

// Works in two passes: the first keeps the rows with a recent result, the second builds one
// document for each patient among them. Packages are appended to the list, and the list may be
// partly filled when false is returned.
bool FetchwellMarkerSender::selectMarkerData(QList<QByteArray>& packages)
{
    if (intervalSeconds == 0.0) {
        qWarning().noquote() << "FetchwellMarkerSender::selectMarkerData: Marker send interval invalid.";
        return false;
    }
    // After a successful run the connection is left open, so the next run can use it again.
    if (!connection.isOpen && !connection.openDatabase(connectionArgs, QStringLiteral("HTTPMarkerSender"), false)) {
        qCritical().noquote() << "FetchwellMarkerSender::selectMarkerData - openDatabase() returned with error.";
        return false;
    }
    // inTransaction records whether a transaction really began; if not, the reads run without one
    // and endTransaction() has nothing to do.
    if (connection.database.driver() && connection.database.driver()->hasFeature(QSqlDriver::Transactions))
        inTransaction = connection.database.transaction();

    QSqlQuery query(connection.database);
    QString error;
    // The join yields one row per session, so a patient can appear several times. Patients without
    // a session or without an implant do not appear at all.
    if (!connection.executeSelectQuery(
            QStringLiteral("SELECT p.GUID, p.sex, p.birthDate, p.patientID, swu.lastResultTimeStamp, "
                           "i.implantLocation, i.implantOrientation FROM vireonix_patients p "
                           "INNER JOIN vireonix_SessionsWorkedUp swu ON p.patientID = swu.patientID "
                           "INNER JOIN vireonix_implants i ON p.implantID = i.implantID"),
            query, error))
        return failQuery(error);

    // Holds a copy of the row, because the query is finished before the second pass starts.
    struct Kept
    {
        QString guid, sex, birthDate, patientID;
        int implantLocation = 0, implantOrientation = 0;
    };
    QList<Kept> kept;
    // Reduced to whole seconds, since the stamps below are cut to whole seconds as well.
    const QDateTime runTime = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    const qint64 interval = qint64(intervalSeconds);
    while (query.next()) {
        const QString stamp = textOf(query.value(4));
        // A missing stamp is normal and skipped silently, whereas a malformed one is logged below.
        if (stamp.isEmpty() || stamp == QLatin1String("NULL"))
            continue;
        // The first 19 characters are "yyyy-MM-dd HH:mm:ss"; a fraction is dropped, so "2024-05-01
        // 08:30:15.123" is read as 08:30:15 local time. Without a blank between date and time the
        // point stays invalid and the row is skipped.
        const QString head = stamp.left(19);
        const int blank = head.indexOf(QLatin1Char(' '));
        const QDateTime point = blank < 0 ? QDateTime()
                                          : QDateTime(QDate::fromString(head.left(blank), QStringLiteral("yyyy-MM-dd")),
                                                      QTime::fromString(head.mid(blank + 1), QStringLiteral("HH:mm:ss")));
        if (!point.isValid()) {
            qWarning().noquote() << "FetchwellMarkerSender::selectMarkerData: lastResultTimeStamp \"" + stamp
                    + "\" of patient " + textOf(query.value(3)) + " is not a valid date and time; row skipped.";
            continue;
        }
        // Strictly less, so two runs exactly one interval apart do not both take the same stamp.
        // With 86400 seconds an age of 86399 is kept and 86400 is not. A stamp in the future gives
        // a negative age and is kept.
        if (point.secsTo(runTime) < interval)
            kept.append({textOf(query.value(0)), textOf(query.value(1)), textOf(query.value(2)),
                         textOf(query.value(3)), query.value(5).toInt(), query.value(6).toInt()});
    }
    // Releases the result set first, because some drivers cannot run another statement on the
    // connection while one is still open.
    query.finish();
    if (kept.isEmpty()) {
        endTransaction(true);
        return true;
    }

    QStringList handled;
    for (const Kept& row : kept) {
        // Skips patients without a GUID and the further rows of a patient already handled, so each
        // patient gets one document.
        if (row.guid.isEmpty() || handled.contains(row.patientID))
            continue;
        handled.append(row.patientID);
        QStringList sessions;
        // getSessionForPatient() has already called failQuery(), so only the result is passed on
        // here.
        if (!getSessionForPatient(row.patientID, sessions))
            return false;
        QJsonArray markers;
        // All sessions of the patient go into the document, not just the recent one that selected
        // the patient.
        for (const QString& session : sessions) {
            QSqlQueryModel model;
            if (!connection.executePreparedSelectQueryIntoModel(
                    QStringLiteral("SELECT mt.markerTypeName, m.beginTime, m.endTime, m.rating, "
                                   "m.selectionTimeDuration, m.sleepStageAlgorithm, m.sleepStageUser "
                                   "FROM vireonix_markers m INNER JOIN vireonix_markerTypes mt "
                                   "ON m.markertypeid = mt.markertypeid AND m.sessionWorkUpId = ?"),
                    {QVariant(session.toInt())}, model, error))
                return failQuery(error);
            while (model.canFetchMore())
                model.fetchMore();
            for (int r = 0; r < model.rowCount(); ++r) {
                const QSqlRecord record = model.record(r);
                markers.append(markerObject(textOf(record.value(0)), textOf(record.value(1)),
                                            textOf(record.value(2)), textOf(record.value(3)),
                                            textOf(record.value(4)), textOf(record.value(5)),
                                            textOf(record.value(6))));
            }
        }
        // One moment serves date, time and zone, so they agree even when the run crosses midnight
        // or a clock change.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime utc = now.toUTC();
        QJsonObject info;
        info.insert(QStringLiteral("generationDate"), utc.toString(QStringLiteral("yyyy-MM-dd")));
        info.insert(QStringLiteral("generationTime"), utc.toString(QStringLiteral("hh:mm:ss")));
        info.insert(QStringLiteral("timeZone"), timeZoneHours(now));
        info.insert(QStringLiteral("guid"), row.guid);
        // Only the year leaves the database: "1984-03-12" becomes "1984".
        info.insert(QStringLiteral("birthYear"), row.birthDate.left(4));
        info.insert(QStringLiteral("sex"), sexText(row.sex));
        info.insert(QStringLiteral("packageNumber"), 0);
        info.insert(QStringLiteral("totalNumberOfPackages"), 1);
        info.insert(QStringLiteral("implantLocation"), row.implantLocation);
        info.insert(QStringLiteral("implantOrientation"), row.implantOrientation);
        QJsonObject document;
        document.insert(QStringLiteral("FileInfo"), info);
        document.insert(QStringLiteral("MarkerInfo"), markers);
        const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
        // The size is that of the complete indented document in bytes. The test for a positive
        // limit also protects the division in splitDocument(); without such a limit the document
        // goes out whole.
        if (text.size() > maxPackageSize && maxPackageSize > 0)
            packages.append(splitDocument(info, markers, text.size(), maxPackageSize));
        else
            packages.append(text);
    }
    endTransaction(true);
    return true;
}

// A package that cannot be written is logged and skipped, and the remaining ones are still tried.
void FetchwellMarkerSender::sendMarkerDataToHalden(const QList<QByteArray>& packages)
{
    const QString jsonPath = dataFolderFile(QStringLiteral("markerData.json"));
    for (const QByteArray& package : packages) {
        QDir().mkpath(QFileInfo(jsonPath).absolutePath());
        QFile json(jsonPath);
        if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) || json.write(package) != package.size()) {
            qCritical().noquote() << "FetchwellMarkerSender::sendMarkerDataToHalden: No write access for json file";
            continue;
        }
        // Closing writes out the buffered text, so that the zip step, which opens the file by its
        // path, reads all of it.
        json.close();
        QString encoded;
        zipAndEncodeFileData(jsonPath, encoded);
        // True means only that the request was handed to the network manager; the host's answer
        // arrives later in slot_replyReceived().
        if (requestSendMarker(encoded)) {
            if (QFile::exists(jsonPath))
                QFile::remove(jsonPath);
        } else {
            qWarning().noquote() << "FetchwellMarkerSender::sendMarkerDataToHalden: Sending markers to Halden failed.";
        }
    }
}

// The result is returned through encoded, which is cleared first and therefore stays empty after
// every early return. On success both the JSON file and the archive are gone afterwards; the
// failure paths before that remove the unfinished archive.
void FetchwellMarkerSender::zipAndEncodeFileData(const QString& jsonPath, QString& encoded)
{
    encoded.clear();
    const QString zipPath = dataFolderFile(QStringLiteral("jsonFile.zip"));
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning().noquote() << "FetchwellMarkerSender::zipAndEncodeFileData() : " + QString::number(zip.getZipError());
        return;
    }
    QFile json(jsonPath);
    if (!json.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "FetchwellMarkerSender::zipAndEncodeFileData() : " + json.errorString();
        zip.close();
        QFile::remove(zipPath);
        return;
    }
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("markerData.json"), jsonPath), nullptr, 0,
                    Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        qWarning().noquote() << "FetchwellMarkerSender::zipAndEncodeFileData() : "
                + QString::number(entry.getZipError());
        zip.close();
        QFile::remove(zipPath);
        return;
    }
    // Copies in blocks of 64 KiB, so the memory needed does not grow with the file. A short write
    // ends the loop, and the zip error is examined after it.
    while (!json.atEnd()) {
        const QByteArray block = json.read(kCopyBlock);
        if (block.isEmpty() || entry.write(block) != block.size())
            break;
    }
    if (entry.getZipError() != UNZ_OK) {
        qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + QString::number(entry.getZipError());
        entry.close();
        zip.close();
        QFile::remove(zipPath);
        return;
    }
    // The order matters: the entry has to be finished before the archive, and closing the archive
    // writes its directory. Only then is the file on disk complete and can be read back.
    entry.close();
    zip.close();
    json.close();
    json.remove();
    QFile zipFile(zipPath);
    if (!zipFile.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + zipFile.errorString();
        return;
    }
    // Base64 turns 3 bytes into 4 characters, so 3000000 bytes become 4000000. The alphabet is
    // plain ASCII, so Latin-1 loses nothing.
    encoded = QString::fromLatin1(zipFile.readAll().toBase64());
    zipFile.close();
    zipFile.remove();
}

// Returns false without sending anything when the address is not HTTPS or the TLS configuration
// cannot be prepared.
bool FetchwellMarkerSender::requestSendMarker(const QString& encoded)
{
    const QString url = hostURL + QLatin1String(kResultRoute);
    if (!isHttpsHostUrl(hostURL, QStringLiteral("FetchwellMarkerSender::requestSendMarker()")))
        return false;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Starts from a copy of the default, so the changes apply to this request alone.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!httpsGetSSlConfig(tls, QString())) {
        qWarning().noquote() << "FetchwellMarkerSender::requestSendMarker(): Unable to open client certificate.";
        return false;
    }
    request.setSslConfiguration(tls);
    request.setRawHeader("Last-Modified", httpDateNow().toLatin1());
    request.setRawHeader("username", userName.toUtf8());
    request.setRawHeader("Content-Type", "text/plain");
    const QByteArray body = encoded.toLatin1();
    qInfo().noquote() << QStringLiteral("FetchwellMarkerSender::requestSendMarker: Sending size data: %1 to the "
                                        "endpoint: %2")
                             .arg(body.size())
                             .arg(url);
    // The network manager keeps its own copy of the body, so the local one may go out of scope.
    // The transfer proceeds once the main thread is back in its event loop.
    networkManager->post(request, body);
    return true;
}

// Success needs both status 200 and a body. When no HTTP answer came at all, the attribute is
// empty and the status is logged as 0. Either way the markers are not queued again.
void FetchwellMarkerSender::slot_replyReceived(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString body = QString::fromUtf8(reply->readAll());
    if (!body.isEmpty() && status == 200)
        qInfo().noquote() << "FetchwellMarkerSender::slot_replyReceived: OK: New markers have been sent.";
    else
        qWarning().noquote() << "FetchwellMarkerSender::slot_replyReceived: Reply is: " + body
                + ", Status code is: " + QString::number(status);
    // The receiver has to release the reply, but not directly inside a slot called by its finished
    // signal, hence the deferred deletion.
    reply->deleteLater();
}

// Only logs the first error. Since ignoreSslErrors() is not called, Qt fails the request, and
// slot_replyReceived() still runs and releases the reply.
void FetchwellMarkerSender::slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    Q_UNUSED(reply)
    if (!errors.isEmpty())
        qWarning().noquote() << "FetchwellMarkerSender::slot_sslErrors() - received error: " + errors.first().errorString();
}
