/*
 * Checks how EdfPort merges events from an Events.xml file with the annotations stored in an EDF+
 * recording. The fixture opens the recording first; a test then puts the XML beside it and asks
 * for the annotations. Event times count from the exact start, 10:20:30.123, while the recording's
 * own annotations count from the whole second.
 */
#include "EdfTestFile.h"

#include <edfport/EdfPort.h>
#include <testsupport/LogCapture.h>

#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

class EventFile : public ::testing::Test
{
protected:
    // A failing ASSERT in SetUp makes GoogleTest skip the test body, so the tests can rely on an
    // open port.
    void SetUp() override
    {
        edftest::Spec spec;
        spec.plus = 'C';
        spec.firstOnsetTicks = 1230000; // start 10:20:30.123
        spec.tals[0] = {edftest::tal("+0.5", "inside")};
        QString path = dir.filePath("rec.edf"), message;
        ASSERT_TRUE(edftest::writeFile(path, edftest::build(spec)));
        ASSERT_EQ(port.openFile(path, gain, offset, error, message), 0);
    }
    // No call passes this path: the port looks for the fixed name in the folder of the recording.
    void events(const QByteArray& xml)
    {
        ASSERT_TRUE(edftest::writeFile(dir.filePath("Events.xml"), xml));
    }
    pt::ptime at(const char* t) { return pt::time_from_string(std::string("2021-03-17 ") + t); }

    QTemporaryDir dir;
    EdfPort port;
    dataif::GainVector gain, offset;
    QString error;
};

} // namespace

TEST_F(EventFile, WithoutEventsFileTheListIsUnchanged)
{
    QList<AnnotationFromFile> list{AnnotationFromFile{}};
    EXPECT_EQ(port.getAnnotationsFromEventFile(list, error), 0);
    EXPECT_EQ(list.size(), 1);
}

TEST_F(EventFile, EventsAndSamplesBecomeAnnotationsBeforeTheFilesOwn)
{
    events(R"(<?xml version="1.0"?>
<Root><Events>
  <Evt tS="10.5" tD="2" t="Seizure">Onset</Evt>
  <Evt tS="1" tD="1" t="BS:Params">hidden</Evt>
  <Group><Sample tS="-1.5" st="A" ns="3">B</Sample></Group>
  <Evt tD="1"/>
  <evt tS="5">wrong case</evt>
  <Evt tS="abc" tD="0.0000015">t</Evt>
</Events></Root>)");
    QList<AnnotationFromFile> list;
    ASSERT_EQ(port.getAnnotations(list, error), 0) << error.toStdString();
    // Four events plus the file's own annotation; the BS:Params event and the lower-case evt
    // element are left out.
    ASSERT_EQ(list.size(), 5);
    // 30.123 + 10.5 = 40.623, and the duration of 2 s leads to 42.623.
    EXPECT_EQ(list[0].startTime, at("10:20:40.623"));
    EXPECT_EQ(list[0].endTime, at("10:20:42.623"));
    EXPECT_EQ(list[0].text, "Onset");
    EXPECT_EQ(list[0].type, "EDF Annotation");
    EXPECT_EQ(list[1].text, "A B");
    EXPECT_EQ(list[1].startTime, at("10:20:28.623"));
    EXPECT_EQ(list[1].endTime, list[1].startTime);
    EXPECT_EQ(list[2].startTime, at("10:20:30.123")); // no tS: recording start
    EXPECT_TRUE(list[2].text.isEmpty());
    // The unreadable tS counts as 0, and 1.5 microseconds become 1.
    EXPECT_EQ(list[3].endTime, at("10:20:30.123001")); // truncated to whole microseconds
    EXPECT_EQ(list[4].text, "inside"); // the file's own annotation comes last
    EXPECT_EQ(list[4].startTime, at("10:20:30.5"));
}

TEST_F(EventFile, TruncatedDocumentKeepsWhatWasReadAndFailsGetAnnotations)
{
    events("<Root><Evt tS=\"1\" tD=\"0\">first</Evt><Evt tS=\"2\">sec");
    QList<AnnotationFromFile> list;
    EXPECT_EQ(port.getAnnotationsFromEventFile(list, error), -1);
    EXPECT_EQ(error, "EdfPort::getAnnotationsFromEventFile - parsing error in 'Events.xml' error code: 4");
    // Leaves open whether the event that was cut off is kept as well.
    EXPECT_GE(list.size(), 1);
    EXPECT_EQ(list[0].text, "first");

    list.clear();
    vx::test::LogCapture log;
    EXPECT_EQ(port.getAnnotations(list, error), -1);
    EXPECT_TRUE(log.contains("EdfPort::getAnnotations(): unable to read events from 'Events.xml' file.", QtCriticalMsg));
    // A failed event file ends getAnnotations before the recording's own annotations are added.
    for (const AnnotationFromFile& a : list)
        EXPECT_NE(a.text, "inside");
}
