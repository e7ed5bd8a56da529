#include "WidgetTestSupport.h"

#include <QWidget>

namespace vx::test {

BoxAnswers::BoxAnswers()
{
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
    vx::setFailureBoxHook({});
}

bool BoxAnswers::any(const QString& fragment) const
{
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
    watchers.reset();
}

bool WatchedPatients::waitForWatcher(int patients, const std::function<bool()>& condition)
{
    return waitUntil([&] {
        return int(watchers->patients()->getPatients().size()) == patients && (!condition || condition());
    });
}

QImage grabbed(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace vx::test
