/*
 * Exercises the default implementations that DataIFCommon gives its readers, plus the free
 * function narrowColumn. MinimalReader overrides the reader operations with stubs that return 0
 * and touch nothing, so the other calls made on it land in base-class code. The tests fill output
 * arguments with recognisable values first, because only then can a default that clears an
 * argument be told from one that leaves it alone. The last test needs no reader and checks the
 * 32-to-16-bit copy by exhaustive small cases.
 */
#include <dataif_common/DataIFCommon.h>
#include <dataif_common/EdfReaderSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// M selects the getData overload at compile time, so each instantiation tests a different default.
template <typename M>
void expectWrongSpecialization(DataIFCommon& reader)
{
    // The matrices start as 4 by 2, not empty, so the size checks below fail unless the call
    // itself shrinks them.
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

// The arguments are not all left alone: the discontinuity flag is overwritten with false, and
// getPatientCode clears the error while keeping the code. The first two calls must preserve the
// earlier error text.
TEST(DataIFCommon, DefaultsThatLeaveTheirArgumentsAlone)
{
    MinimalReader reader;
    QString error = "earlier";
    bool discontinuous = true;
    EXPECT_EQ(reader.getIsDiscontinous(discontinuous, error), 0);
    EXPECT_FALSE(discontinuous);
    EXPECT_EQ(error, "earlier");

    // One element before and one after: the default neither clears the list nor adds to it.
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
    // Set again because the previous call has just emptied it; otherwise the next isEmpty check
    // would prove nothing.
    error = "x";
    EXPECT_EQ(reader.getMontages(montages, error), 0);
    EXPECT_TRUE(montages.isEmpty());
    EXPECT_TRUE(error.isEmpty());

    // Starts as false since the default answer is true, the opposite of an untouched flag.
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

// Narrowing to 16 bits: every column length around the blocks of eight, the limits kept
// exactly, and one sample out of range anywhere (in a block or in the tail, either side)
// reported while the others are still copied.
TEST(DataIFCommon, NarrowingTo16BitsKeepsTheLimitsAndReportsASampleOutOfRange)
{
    // Lengths run from the empty column to five full blocks of eight, with each tail length from 0
    // to 7 in between.
    for (int n = 0; n <= 40; ++n) {
        std::vector<qint32> in(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)] = i % 3 == 0 ? 32767 : i % 3 == 1 ? -32768 : i * 811 - 16000;
        // The extra last element is a guard holding 7. If narrowColumn wrote past n samples, the
        // check on out.back() would catch it.
        std::vector<qint16> out(in.size() + 1, 7);
        EXPECT_TRUE(dataif::narrowColumn(in.data(), n, out.data())) << n;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)]) << n << " " << i;
        EXPECT_EQ(out.back(), 7) << n;
        for (int bad = 0; bad < n; ++bad) {
            // The first two values lie one step outside the limits. The low 16 bits of the other
            // two are zero, so plain truncation would turn them into a harmless-looking 0.
            for (const qint32 value : {32768, -32769, 1 << 20, -(1 << 23)}) {
                std::vector<qint32> wrong = in;
                wrong[static_cast<std::size_t>(bad)] = value;
                EXPECT_FALSE(dataif::narrowColumn(wrong.data(), n, out.data())) << n << " " << bad << " " << value;
                for (int i = 0; i < n; ++i) {
                    if (i != bad) {
                        ASSERT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)]) << n << " " << bad;
                    }
                }
            }
        }
    }
}
