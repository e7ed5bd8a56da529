/*
 * Answers the host service's HTTPS calls by matching the request path and passing the work on as
 * Qt signals. A recording or system report announcement is checked, given a fresh id and emitted
 * with it; the calling thread then waits until a verdict slot stores the outcome under that id or
 * the wait ends. The table of waiting ids is shared by the waiting and the answering side under
 * one mutex, while the event keys have a mutex of their own. Patient events go another way: the
 * body is decrypted, parsed as nested JSON, its time turned into local time and emitted without
 * waiting. Keys must be set before the first event, since decryption is refused without them.
 */
#include "HTTPServerRequestHandler.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <commonconfig/StoredPassword.h>
#include <fetchwell/RecordingStates.h>
#include <timeseriesdatabase/StoredTimeText.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QThread>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>

const char* const HTTPServerRequestHandler::kDeviceIdentifier = "02000000000220";
const char* const HTTPServerRequestHandler::kBadRequestText =
    "The URL cannot be understood by Vireonix server. Probably it is badly formatted.";

namespace {

const char* const kRouteRecording = "/vireonix/api/v1/eeg/edf/dataready";
const char* const kRouteSystemReport = "/vireonix/api/v1/systemreport/dataready";
const char* const kRouteLogging = "/vireonix/api/v1/logging/retrieve";
const char* const kRouteDeviceInformation = "/vireonix/api/v1/udi/retrieve";
const char* const kRouteEvent = "/vireonix/api/v1/event/register";

// Overwrites through a volatile pointer so that the compiler cannot drop the writes as dead
// stores. data() detaches a shared QByteArray first, so only this object's own buffer is
// overwritten; wipe each copy separately.
void wipe(QByteArray& bytes)
{
    volatile char* p = bytes.data();
    for (int i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// A stored form of a Base64 text, decoded to exactly `size` bytes; empty otherwise.
QByteArray decodeKeySetting(const QString& stored, int size)
{
    QString base64 = decryptStoredPassword(stored);
    QByteArray text = base64.toLatin1();
    base64.fill(QChar(0));
    // AbortOnBase64DecodingErrors makes a stray character fail the whole setting; by default such
    // characters would be skipped and the rest decoded.
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    wipe(text);
    // The length must match exactly: a 32-byte value is 44 Base64 characters with padding, a
    // 16-byte value 24.
    if (!decoded || decoded.decoded.size() != size) {
        wipe(decoded.decoded);
        return QByteArray();
    }
    return decoded.decoded;
}

// An outside value as it may enter the log: a checked identifier as it is, anything else
// percent-encoded (no line breaks or control characters of the caller's making).
QString loggable(const QString& value)
{
    if (value.isEmpty() || fetchwell::isValidNotificationIdentifier(value))
        return value;
    // The cut to 200 characters comes before encoding, and one encoded byte takes three
    // characters, so the logged text can be longer than 200. A line break inside a value appears
    // as "%0A".
    return QString::fromLatin1(QUrl::toPercentEncoding(value.left(200)));
}

// Lets a unique_ptr release the OpenSSL context on every way out of decryptEvent;
// EVP_CIPHER_CTX_free also clears the key material held in the context.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

HTTPServerRequestHandler::HTTPServerRequestHandler(QObject* parent)
    : HttpRequestHandler(parent)
{
}

HTTPServerRequestHandler::~HTTPServerRequestHandler()
{
    storedEventKey.fill(QChar(0));
    storedEventIv.fill(QChar(0));
}

// Only stores the two texts. Decoding and the length check happen at each event, so a wrong
// setting shows up at the first event and not here. The lock keeps decryptEvent from reading a new
// key together with an old vector.
void HTTPServerRequestHandler::setEventKeys(const QString& storedKey, const QString& storedIv)
{
    QMutexLocker locker(&keyMutex);
    storedEventKey = storedKey;
    storedEventIv = storedIv;
}

QByteArray HTTPServerRequestHandler::httpDate()
{
    // The C locale keeps day and month names English, as HTTP requires, whatever the system
    // language is. "GMT" is appended afterwards because the format would read its "M" as the
    // month.
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
        .toLatin1()
        + " GMT";
}

void HTTPServerRequestHandler::badRequest(HttpResponse& response)
{
    response.setStatus(400, "Bad request");
    response.write(kBadRequestText, true);
    qCritical("%s", kBadRequestText);
}

// Takes the camel-case spelling if it occurs exactly once and is not empty, otherwise the
// lower-case one if it occurs exactly once. A parameter given twice in one spelling therefore
// counts as absent in that spelling. An empty lower-case value is returned as it is and left to
// the caller's check. ok is only ever set to false here, so the caller starts it as true and can
// share it between calls.
QString HTTPServerRequestHandler::readParameter(HttpRequest& request, HttpResponse& response,
                                                const QByteArray& camelCase, const QByteArray& lowerCase, bool& ok)
{
    // Every byte counts: a decoded zero byte stays in the text (and fails its check) rather than
    // ending it.
    const auto text = [](const QByteArray& bytes) { return QString::fromUtf8(bytes.constData(), bytes.size()); };
    const QList<QByteArray> camel = request.parameters(camelCase);
    if (camel.size() == 1 && !camel.first().isEmpty())
        return text(camel.first());
    const QList<QByteArray> lower = request.parameters(lowerCase);
    if (lower.size() == 1)
        return text(lower.first());
    // Only the first unreadable parameter still finds ok true, so a request lacking all three gets
    // one 400 body instead of three.
    if (ok)
        badRequest(response);
    ok = false;
    return QString();
}

// When this returns false the 400 answer is already written, and callers must not write another.
// The output texts may then still hold unchecked values.
bool HTTPServerRequestHandler::readAnnouncement(HttpRequest& request, HttpResponse& response, QString& GUID,
                                                QString& dataIdentifier, QString& numberPackages)
{
    bool ok = true;
    GUID = readParameter(request, response, "patientGuid", "patientguid", ok);
    dataIdentifier = readParameter(request, response, "dataIdentifier", "dataidentifier", ok);
    numberPackages = readParameter(request, response, "numberPackages", "numberpackages", ok);
    if (!ok)
        return false;
    // The number itself is not used: the text is forwarded as received, and parsing only decides
    // whether it is acceptable. "12" passes; "100001" is above the limit and is refused.
    int count = 0;
    if (!fetchwell::isValidNotificationIdentifier(GUID) || !fetchwell::isValidNotificationIdentifier(dataIdentifier)
        || !fetchwell::parsePackageCount(numberPackages, count)) {
        badRequest(response);
        return false;
    }
    return true;
}

// Must run before the announcement is emitted: setVerdict drops a verdict whose id is not in the
// table, so a quick answer would be lost. awaitVerdict takes the entry out again, so each
// registered id needs one call of it.
quint64 HTTPServerRequestHandler::registerNotification()
{
    const quint64 id = nextNotificationId.fetch_add(1);
    QMutexLocker locker(&verdictMutex);
    waiting.insert(id, NoVerdict);
    return id;
}

void HTTPServerRequestHandler::setVerdict(quint64 notificationId, Verdict verdict)
{
    QMutexLocker locker(&verdictMutex);
    auto it = waiting.find(notificationId);
    if (it == waiting.end() || it.value() != NoVerdict)
        return; // late or repeated: dropped
    // The first verdict wins. All waiting requests share one condition, so all are woken and each
    // looks up its own id; waking a single one could pick the wrong request.
    it.value() = verdict;
    verdictArrived.wakeAll();
}

// Waits at most about 100 seconds (kVerdictWaits rounds of one second) and returns NoVerdict if
// nothing arrived or the thread was asked to stop. Each round alternates between a short wait on
// the condition and event processing, so a verdict is noticed whether another thread stores it or
// it comes as an event queued for this thread.
HTTPServerRequestHandler::Verdict HTTPServerRequestHandler::awaitVerdict(quint64 notificationId)
{
    Verdict verdict = NoVerdict;
    for (int i = 0; i < kVerdictWaits && verdict == NoVerdict; ++i) {
        QDeadlineTimer second(1000);
        while (!second.hasExpired()) {
            {
                // The lock ends with this block, before processEvents: a verdict slot run from
                // there locks the same non-recursive mutex and would otherwise deadlock.
                QMutexLocker locker(&verdictMutex);
                verdict = waiting.value(notificationId, NoVerdict);
                if (verdict != NoVerdict)
                    break;
                // The wait is capped by what is left of the second: with 20 ms remaining it lasts
                // 20 ms, not 50. The table is read again afterwards because a wake-up may belong
                // to another id or be spurious.
                verdictArrived.wait(&verdictMutex, QDeadlineTimer(qMin<qint64>(50, second.remainingTime())));
                verdict = waiting.value(notificationId, NoVerdict);
                if (verdict != NoVerdict)
                    break;
            }
            if (QThread::currentThread()->isInterruptionRequested())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // The break above leaves only the inner loop; without this second test the next one-second
        // round would begin.
        if (QThread::currentThread()->isInterruptionRequested())
            break;
    }
    QMutexLocker locker(&verdictMutex);
    // Reading and removing under one lock still catches a verdict that came after the last look,
    // and keeps the table from growing with abandoned ids.
    verdict = waiting.take(notificationId);
    return verdict;
}

// The error text is not used; the route that waits chooses its own answer for VerdictError.
void HTTPServerRequestHandler::slot_error(QString /*error*/, quint64 notificationId)
{
    setVerdict(notificationId, VerdictError);
}

void HTTPServerRequestHandler::slot_newFileOK(quint64 notificationId) { setVerdict(notificationId, VerdictOk); }

void HTTPServerRequestHandler::slot_newSystemReportFileOK(quint64 notificationId)
{
    setVerdict(notificationId, VerdictOk);
}

void HTTPServerRequestHandler::service(HttpRequest& request, HttpResponse& response)
{
    const QByteArray path = request.path();
    // Matches by containment, so a path with something before or after the route is accepted too.
    // No route text contains another, so the order matters only for a path that holds several.
    if (path.contains(kRouteRecording))
        newRecording(request, response);
    else if (path.contains(kRouteSystemReport))
        newSystemReport(request, response);
    else if (path.contains(kRouteLogging))
        logRequest(response);
    else if (path.contains(kRouteDeviceInformation))
        deviceInformation(response);
    else if (path.contains(kRouteEvent))
        patientEvent(request, response);
    else
        notFound(request, response);
}

void HTTPServerRequestHandler::newRecording(HttpRequest& request, HttpResponse& response)
{
    response.setHeader("Last-Modified", httpDate());
    response.setHeader("Content-Type", "application/json");
    QString GUID, dataIdentifier, numberPackages;
    if (readAnnouncement(request, response, GUID, dataIdentifier, numberPackages)) {
        const quint64 id = registerNotification();
        emit sig_newFileFromHost(GUID, dataIdentifier, numberPackages, id);
        const Verdict verdict = awaitVerdict(id);
        if (verdict == VerdictOk) {
            response.setStatus(200, "Ok");
        } else if (verdict == VerdictError) {
            response.setStatus(500, "Invalid patient status");
            response.write("The status of patient is < 10.", true);
            qCritical("The status of patient is < 10.");
        } else {
            // Reached when the wait ran out or the thread was interrupted, so the host gets the
            // same 400 as for a malformed request.
            badRequest(response);
        }
    }
    // Also runs for refused announcements, whose values are unchecked, hence loggable().
    qWarning().noquote() << QStringLiteral("Received dataready for GUID: ") + loggable(GUID)
                                + QStringLiteral(", dataIdentifier: ") + loggable(dataIdentifier);
}

void HTTPServerRequestHandler::newSystemReport(HttpRequest& request, HttpResponse& response)
{
    response.setHeader("Last-Modified", httpDate());
    response.setHeader("Content-Type", "application/json");
    QString GUID, dataIdentifier, numberPackages;
    if (!readAnnouncement(request, response, GUID, dataIdentifier, numberPackages))
        return;
    const quint64 id = registerNotification();
    emit sig_newSystemReportFromHost(GUID, dataIdentifier, numberPackages, id);
    const Verdict verdict = awaitVerdict(id);
    if (verdict == VerdictOk) {
        response.setStatus(200, "Ok");
    } else if (verdict == VerdictError) {
        response.setStatus(400, "An error occured.");
        response.write("An error occured.", true);
        qCritical("An error occured.");
    } else {
        badRequest(response);
    }
}

void HTTPServerRequestHandler::logRequest(HttpResponse& response)
{
    response.setStatus(200, "Ok");
    // The status does not depend on what becomes of the request for the log files; no verdict is
    // awaited.
    emit sig_receivedServerLogFilesRequest();
}

void HTTPServerRequestHandler::deviceInformation(HttpResponse& response)
{
    response.setHeader("Last-Modified", httpDate());
    response.setHeader("Content-Type", "application/json");
    const QByteArray body = QByteArray("UDI-DI\n(01)") + kDeviceIdentifier + "\nUDI-PI\nSoftware Version (8012)"
                            + VX_VERSION_TEXT + "-" + VX_BUILD_ID_TEXT;
    response.setStatus(200, "Ok");
    response.write(body, true);
    qInfo("Sent UDI to server.");
}

// Decrypts AES-256-CBC with padding. cipherText must not exceed kMaxEventBodyBytes, because the
// output area is sized for that; the caller checks it. plainText is set only on success.
bool HTTPServerRequestHandler::decryptEvent(const QByteArray& cipherText, QByteArray& plainText)
{
    QByteArray key, iv;
    {
        QMutexLocker locker(&keyMutex);
        key = decodeKeySetting(storedEventKey, 32);
        iv = decodeKeySetting(storedEventIv, 16);
    }
    if (key.isEmpty() || iv.isEmpty()) {
        wipe(key);
        wipe(iv);
        qCritical("HTTPServerRequestHandler: the event key or initialisation vector (VireonixServer/EventKey, "
                  "VireonixServer/EventIV) is missing or of the wrong length.");
        return false;
    }
    // OpenSSL may write up to one 16-byte block more than it was given, so 512 bytes of input need
    // 528 bytes of room.
    QByteArray area(kMaxEventBodyBytes + 16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The chain stops at the first failing step, a missing context included. For 48 bytes of input
    // the update step yields 32 and holds back the last block; the final step checks its padding
    // and adds at most 15. Input that is not a multiple of 16 bytes fails there.
    bool ok = ctx
              && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    reinterpret_cast<const unsigned char*>(iv.constData()))
                     == 1
              && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(area.data()), &length,
                                   reinterpret_cast<const unsigned char*>(cipherText.constData()),
                                   cipherText.size())
                     == 1
              && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(area.data()) + length, &finalLength)
                     == 1;
    wipe(key);
    wipe(iv);
    if (!ok) {
        wipe(area);
        return false;
    }
    plainText = QByteArray(area.constData()); // up to the first zero byte
    wipe(area);
    return true;
}

void HTTPServerRequestHandler::patientEvent(HttpRequest& request, HttpResponse& response)
{
    response.setHeader("Last-Modified", httpDate());
    response.setHeader("Content-Type", "application/json");
    const QByteArray body = request.body();
    QByteArray text;
    // The size test has to come first, since decryptEvent relies on it for its output area.
    if (body.size() > kMaxEventBodyBytes || !decryptEvent(body, text)) {
        badRequest(response);
        return;
    }
    int removed = 0;
    // Drops bytes after the closing brace, which the JSON parser would refuse: '{"a":1}xx' loses
    // two. The limit is compared with the shrinking size, so about half of the text can go at
    // most, for instance 5 of 10 bytes.
    while (!text.isEmpty() && !text.endsWith('}') && removed < text.size()) {
        text.chop(1);
        ++removed;
    }
    QString GUID, eventTime;
    const bool parsed = fromJson(text, GUID, eventTime);
    // Wiped before the result is looked at, so the decrypted text is overwritten on both paths.
    wipe(text);
    if (!parsed) {
        badRequest(response);
        return;
    }
    const QString localTime = toLocalEventTime(eventTime);
    if (GUID.isEmpty() || localTime.isEmpty()) {
        // The GUID comes from outside and goes through loggable(); localTime is either empty or
        // text formatted here, so it needs no encoding.
        const QString message = QString::fromLatin1(kBadRequestText) + QStringLiteral(" GUID = ") + loggable(GUID)
                                + QStringLiteral(" eventTime = ") + localTime;
        response.setStatus(400, "Bad request");
        response.write(message.toUtf8(), true);
        qCritical().noquote() << message;
        return;
    }
    // No notification id is involved: 200 means the event was understood and passed on, not that
    // it was stored.
    emit sig_newEventFromHost(GUID, localTime);
    response.setStatus(200, "Ok");
}

void HTTPServerRequestHandler::notFound(HttpRequest& request, HttpResponse& response)
{
    const QByteArray text = "The URL is wrong, no such document on Vireonix server: " + request.path();
    response.setStatus(404, "Not found");
    response.write(text, true);
    // Control characters of the path do not reach the log as they are.
    QByteArray logged;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, breaking UTF-8 letters. A line feed becomes "%0A".
    for (const char c : text)
        logged += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? QByteArray("%") + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper() : QByteArray(1, c);
    qCritical().noquote() << QString::fromUtf8(logged);
}

// Parses two layers: "Data" is a string that itself contains JSON, and the time stamp is inside
// that. A value that is not a string comes back empty while the result is still true, so callers
// must test both texts. GUID may already be set when the inner layer fails.
bool HTTPServerRequestHandler::fromJson(const QByteArray& decrypted, QString& GUID, QString& eventTime)
{
    QJsonParseError error;
    const QJsonDocument outer = QJsonDocument::fromJson(decrypted, &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical().noquote() << QStringLiteral("HTTPServerRequestHandler::fromJson - Error on parsing eventTime: ")
                                     + error.errorString();
        return false;
    }
    const QJsonObject object = outer.object();
    if (!object.contains(QStringLiteral("PatientGuid")) || !object.contains(QStringLiteral("Data"))) {
        qCritical("HTTPServerRequestHandler::fromJson - JSON object retrieved does not contain the awaited key "
                  "values");
        return false;
    }
    GUID = object.value(QStringLiteral("PatientGuid")).toString();
    const QJsonDocument inner = QJsonDocument::fromJson(object.value(QStringLiteral("Data")).toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical().noquote() << QStringLiteral("HTTPServerRequestHandler::fromJson - Error on parsing eventTime: ")
                                     + error.errorString();
        return false;
    }
    const QJsonObject data = inner.object();
    if (!data.contains(QStringLiteral("UTCEventTimeStamp"))) {
        qCritical("HTTPServerRequestHandler::fromJson - JSON object retrieved does not contain the awaited key "
                  "values");
        return false;
    }
    eventTime = data.value(QStringLiteral("UTCEventTimeStamp")).toString();
    return true;
}

QString HTTPServerRequestHandler::toLocalEventTime(const QString& utcText)
{
    // Brings the accepted spellings to one form: a time part "T10.20.30Z" becomes " 10:20:30". A
    // fraction such as ".500" leaves 23 characters and is refused by the length test below.
    QString text = utcText;
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.remove(QLatin1Char('Z'));
    text.remove(QLatin1Char('z'));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    // Exactly "yyyy-MM-dd HH:mm:ss", read as UTC: as local time a UTC time in the local
    // summer-time gap would not exist.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QString();
    const QDateTime time = vx::timetext::toUtcDateTime(vx::timetext::parseTimeText(text));
    if (!time.isValid())
        return QString();
    // The result depends on this machine's time zone: 10:20:30 UTC becomes 11:20:30 where local
    // time is one hour ahead.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
