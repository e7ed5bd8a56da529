#pragma once

// The widget tests' part: boxes answered and recorded, and a Firebird database watched by the
// viewer's real watchers.

#include "WatcherTestSupport.h"

#include <platform/FailureBox.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/TestCertificates.h>

#include <QTemporaryDir>

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vx::test {

// Answers every box and question while it lives; records them as "title|text".
class BoxAnswers
{
public:
    BoxAnswers();
    ~BoxAnswers();
    // Answers for the next questions, in order; a question beyond them is answered No.
    QList<bool> answers;
    QStringList boxes;     // every box and question, "title|text"
    QStringList questions; // the questions alone, "title|text"
    bool any(const QString& fragment) const;
};

// A database with its watchers; the patients watcher's copy is waited for.
class WatchedPatients : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the event loop until the patients watcher lists exactly this many patients and the
    // condition (if given) holds.
    bool waitForWatcher(int patients, const std::function<bool()>& condition = {});

    TempDataFolder folder;
    WatchedDatabase db;
    Recorder recorder;
    std::unique_ptr<WatcherSet> watchers;
};

// The same with the fake host service over TLS: the client certificate in the common
// configuration, the host's address in the database, and the effective user's primary group
// as the deletion group (an administrator).
class HostedPatients : public WatchedPatients
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // The requests the host received, "METHOD path".
    QStringList hostPaths() const;

    static QTemporaryDir* pkiDir;
    static TestCertificates* certs;
    FakeHostService host;
};

extern const QByteArray kApi; // "/haldenhost/api/v1"

// What the widget draws.
QImage grabbed(QWidget* widget);

} // namespace vx::test
