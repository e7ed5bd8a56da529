#include <dataif_common/DataIFCommon.h>

#include <gtest/gtest.h>

namespace {

// The smallest reader: only the required operations.
class MinimalReader : public DataIFCommon
{
public:
    int openFile(QString&, dataif::GainVector&, dataif::GainVector&, QString&, QString&) override { return 0; }
    int closeFile(QString&) override { return 0; }
    int getStartTime(boost::posix_time::ptime&, QString&) override { return 0; }
    int getNumberOfSamples(qint64&, QString&) override { return 0; }
    int getSamplesPerSecond(Rational::Rational<int>&, QString&) override { return 0; }
    int getNumberOfChannels(int&, QString&) override { return 0; }
    int getChannelLabels(std::vector<QString>&, QString&) override { return 0; }
    int getReferenceElectrodes(std::vector<QString>&, QString&) override { return 0; }
    int getChannelTypes(std::vector<ElecType>&, QString&) override { return 0; }
};

template <typename M>
void expectWrongSpecialization(DataIFCommon& reader)
{
    M data(4, 2);
    dataif::ReliabilityMatrix reliab(4, 2);
    QString error;
    EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1);
    EXPECT_EQ(error, QString(DataIFCommon::WrongSpecializationText));
    EXPECT_EQ(data.size1(), 0u);
    EXPECT_EQ(data.size2(), 0u);
    EXPECT_EQ(reliab.size1(), 0u);
    EXPECT_EQ(reliab.size2(), 0u);
}

} // namespace

TEST(DataIFCommon, EveryDefaultGetDataFailsWithWrongSpecializationAndEmptiesMatrices)
{
    MinimalReader reader;
    expectWrongSpecialization<dataif::MatrixDoubleCM>(reader);
    expectWrongSpecialization<dataif::MatrixInt32CM>(reader);
    expectWrongSpecialization<dataif::MatrixUInt16CM>(reader);
    expectWrongSpecialization<dataif::MatrixInt16RM>(reader);
    expectWrongSpecialization<dataif::MatrixInt16CM>(reader);
    expectWrongSpecialization<dataif::MatrixFloatCM>(reader);
}

TEST(DataIFCommon, DefaultsThatLeaveTheirArgumentsAlone)
{
    MinimalReader reader;
    QString error = "earlier";
    bool discontinuous = true;
    EXPECT_EQ(reader.getIsDiscontinous(discontinuous, error), 0);
    EXPECT_FALSE(discontinuous);
    EXPECT_EQ(error, "earlier");

    QList<FilePhysicalSegments> segments{FilePhysicalSegments{"a", 1, 2}};
    EXPECT_EQ(reader.getPhysicalSegments(segments, error), 0);
    EXPECT_EQ(segments.size(), 1);
    EXPECT_EQ(error, "earlier");

    QString code = "kept";
    EXPECT_EQ(reader.getPatientCode(code, error), 0);
    EXPECT_EQ(code, "kept");
    EXPECT_TRUE(error.isEmpty());
}

TEST(DataIFCommon, DefaultsThatAnswerWithNothing)
{
    MinimalReader reader;
    QString error = "x";
    QList<AnnotationFromFile> annotations{AnnotationFromFile{}};
    EXPECT_EQ(reader.getAnnotations(annotations, error), 0);
    EXPECT_TRUE(annotations.isEmpty());
    EXPECT_TRUE(error.isEmpty());

    QMap<QString, QString> montages{{"m", "t"}};
    error = "x";
    EXPECT_EQ(reader.getMontages(montages, error), 0);
    EXPECT_TRUE(montages.isEmpty());
    EXPECT_TRUE(error.isEmpty());

    bool finished = false;
    EXPECT_EQ(reader.getPatientFinished(finished, error), 0);
    EXPECT_TRUE(finished);

    dataif::MatrixFloatCM live(3, 3);
    EXPECT_EQ(reader.getNewData(10, live, error), 0);
    EXPECT_EQ(live.size1(), 0u);

    QString a = "a", b = "b", c = "c", d = "d";
    error = "x";
    EXPECT_EQ(reader.getPatientInfo(a, b, c, d, error), 0);
    EXPECT_TRUE(a.isEmpty() && b.isEmpty() && c.isEmpty() && d.isEmpty() && error.isEmpty());

    const AnnotationFromFile fresh;
    EXPECT_TRUE(fresh.startTime.is_not_a_date_time());
    EXPECT_TRUE(fresh.endTime.is_not_a_date_time());
    EXPECT_TRUE(fresh.text.isEmpty() && fresh.type.isEmpty());
}
