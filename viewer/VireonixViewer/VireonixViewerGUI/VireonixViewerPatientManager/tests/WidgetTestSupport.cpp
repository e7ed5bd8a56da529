/*
 * Lets widget tests run without a user and against live watchers. BoxAnswers takes over the
 * failure box hook, while the fixtures build up in layers: WatchedPatients creates the database
 * and connects the watchers, and HostedPatients adds certificates, settings and the fake host.
 * Certificates are made once per suite, the rest anew for each test.
 */
#include "WidgetTestSupport.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <httperrorsender/HTTPErrorSender.h>

#include <QWidget>

#include <grp.h>
#include <unistd.h>

namespace vx::test {

BoxAnswers::BoxAnswers()
{
    // The hook captures this, so the object must stay where it is while installed. Plain boxes
    // return true without using up an answer; with answers {true}, the first question gets Yes and
    // the second No.
    vx::setFailureBoxHook([this](vx::FailureLevel, const QString& title, const QString& text, bool question) {
        boxes << title + QStringLiteral("|") + text;
        if (!question)
            return true;
        questions << title + QStringLiteral("|") + text;
        if (answers.isEmpty())
            return false;
        return answers.takeFirst();
    });
}

BoxAnswers::~BoxAnswers()
{
    // Removes the hook before the lists it writes to are gone.
    vx::setFailureBoxHook({});
}

bool BoxAnswers::any(const QString& fragment) const
{
    // Searches the joined "title|text", so a fragment containing the bar can match across the end
    // of the title.
    for (const QString& box : boxes)
        if (box.contains(fragment))
            return true;
    return false;
}

void WatchedPatients::SetUp()
{
    QString error;
    ASSERT_TRUE(db.create(Backend::Firebird, error)) << error.toStdString();
    watchers = std::make_unique<WatcherSet>(recorder);
    ASSERT_TRUE(watchers->allExist());
    watchers->connectAll(db.args());
}

void WatchedPatients::TearDown()
{
    // The watchers end here, before the fixture's members are destroyed. In HostedPatients the
    // host would otherwise go first, since derived members are destroyed before those of the base.
    watchers.reset();
}

bool WatchedPatients::waitForWatcher(int patients, const std::function<bool()>& condition)
{
    return waitUntil([&] {
        // The condition is evaluated once the count matches, so it may rely on that many patients
        // being listed.
        return int(watchers->patients()->getPatients().size()) == patients && (!condition || condition());
    });
}

const QByteArray kApi = "/haldenhost/api/v1";

QTemporaryDir* HostedPatients::pkiDir = nullptr;
TestCertificates* HostedPatients::certs = nullptr;

void HostedPatients::SetUpTestSuite()
{
    pkiDir = new QTemporaryDir;
    certs = new TestCertificates;
    QString error;
    ASSERT_TRUE(certs->generate(pkiDir->path(), error)) << error.toStdString();
}

void HostedPatients::TearDownTestSuite()
{
    // The certificates go before the directory that holds their files, which QTemporaryDir removes
    // when deleted.
    delete certs;
    certs = nullptr;
    delete pkiDir;
    pkiDir = nullptr;
}

void HostedPatients::SetUp()
{
    WatchedPatients::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // looked for here before going on.
    if (HasFailure())
        return;
    const group* primary = getgrgid(getegid());
    auto settings = openCommonSettings();
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting), certs->clientPkcs12File);
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting),
                       encryptStoredPassword(QString::fromLatin1(certs->clientPassPhrase)));
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting), certs->caCertificateFile);
    // getgrgid returns null for a group without an entry; the setting is then empty.
    settings->setValue("Security/PatientDeletionGroup", primary ? QString::fromLocal8Bit(primary->gr_name) : QString());
    settings.reset();
    QString error;
    // The host starts before the rows below are written, because its port is read from the running
    // host.
    ASSERT_TRUE(host.start(*certs, error)) << error.toStdString();
    db.insert("vireonix_globalSettings", "settingID", {"settingKey", "settingValue"}, {"HaldenHostName", "https://127.0.0.1"});
    db.insert("vireonix_globalSettings", "settingID", {"settingKey", "settingValue"},
              {"HaldenHostPort", QString::number(host.port())});
}

QStringList HostedPatients::hostPaths() const
{
    QStringList out;
    for (const RecordedRequest& r : host.requests())
        out << QString::fromLatin1(r.method + " " + r.path());
    return out;
}

QImage grabbed(QWidget* widget)
{
    // One fixed pixel format lets tests compare pixels without regard to the format the grab
    // produced.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace vx::test
