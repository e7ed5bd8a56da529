// The seizure worker's results on a generated 6-hour implant recording against a stored
// reference: every marker (type, begin, end, channel) identical, and every stored trend code
// (aEEG and background-frequency blocks, raw storage codes) within one code of the reference,
// with at most one code in 1,000 differing at all (a value on a quantisation boundary may move
// by float rounding; anything more is a change of results).
//
// VX_WRITE_RESULT_REFERENCE=<file> writes the reference from this build instead of comparing.
#include "SeizureWorker.h"

#include <QFile>
#include <QTextStream>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace vxseiz;

namespace {

// The stored reference holds for this length only: another value needs a newly written reference.
const double kHours = 6.0;
// The path is a macro that the build has to define.
const char* const kReference = VX_RESULT_REFERENCE;

// The raw codes of one stored block, little-endian elements of the series' storage type.
QStringList codes(const QByteArray& blob, const QString& storage)
{
    QStringList out;
    // Unsigned bytes keep the shift and the OR below free of sign extension.
    const auto* b = reinterpret_cast<const uchar*>(blob.constData());
    if (storage == QLatin1String("unsigned short")) {
        // Low byte first: the bytes 0x2C 0x01 give 44 + 256 = 300. The bound i + 1 leaves out a
        // single byte left at the end.
        for (int i = 0; i + 1 < blob.size(); i += 2)
            out << QString::number(b[i] | (b[i + 1] << 8));
    } else if (storage == QLatin1String("int8")) {
        // The cast brings the sign back: the byte 0xFF is written as -1.
        for (int i = 0; i < blob.size(); ++i)
            out << QString::number(qint8(b[i]));
    } else {
        // Any other storage type is read as unsigned bytes, and so is a block whose kind has no
        // metadata row.
        for (int i = 0; i < blob.size(); ++i)
            out << QString::number(b[i]);
    }
    return out;
}

// The results as lines: "series" metadata, "marker" rows, then "block" rows of raw codes.
QStringList results(ImplantDatabase& db)
{
    // Each query has a fixed order, since the lines are compared by position and a database
    // promises no row order of its own.
    QStringList lines;
    // Storage type by series name, filled from the metadata rows. They must be read before the
    // blocks, whose bytes cannot be turned into codes without it.
    QMap<QString, QString> storage;
    for (const QVariantList& r : db.rows("SELECT appSpecificInfo, channelLabels, samplingRate, scaling, timeSeriesOffset, "
                                         "samplesPerRecord, storageDataType, lastRecordIndex "
                                         "FROM vireonix_timeSeriesMetaData ORDER BY appSpecificInfo")) {
        QStringList fields;
        for (const QVariant& v : r)
            fields << v.toString();
        // Column 6 of the query is storageDataType, so a change to the column list has to be
        // followed here.
        storage[r.value(0).toString()] = r.value(6).toString();
        lines << QStringLiteral("series ") + fields.join(QLatin1Char('|'));
    }
    for (const QVariantList& r : db.rows("SELECT t.markerTypeName, m.beginTime, m.endTime, m.channelInfo "
                                         "FROM vireonix_markers m JOIN vireonix_markerTypes t "
                                         "ON t.markerTypeID = m.markertypeid ORDER BY m.beginTime, t.markerTypeName"))
        lines << QStringLiteral("marker ") + r.value(0).toString() + QLatin1Char('|') + r.value(1).toString()
                     + QLatin1Char('|') + r.value(2).toString() + QLatin1Char('|') + r.value(3).toString();
    // The first name of each pair must equal the series' appSpecificInfo, as it is the key into
    // the storage map. It also appears in the block lines of the reference file.
    const std::pair<const char*, const char*> tables[] = {{"aeeg", "vireonix_aEEGResults"}, {"bg", "vireonix_Freqtrend"}};
    for (const auto& [kind, table] : tables)
        for (const QVariantList& r :
             db.rows(QStringLiteral("SELECT timeIdx, result FROM %1 ORDER BY timeIdx").arg(QLatin1String(table))))
            lines << QStringLiteral("block %1 %2 ").arg(QLatin1String(kind), r.value(0).toString())
                         + codes(r.value(1).toByteArray(), storage.value(QLatin1String(kind))).join(QLatin1Char(' '));
    return lines;
}

} // namespace

TEST(SeizureWorkerResults, SixHourRecordingMatchesTheReference)
{
    ImplantDatabase db;
    QString error;
    ASSERT_TRUE(db.prepare(&error, kHours)) << error.toStdString();
    ASSERT_TRUE(db.registerFiles(db.files()));

    SeizureWorker worker;
    // Set before start(), as a process receives its environment when it is launched.
    worker.setEnv(QStringLiteral("VX_FAKE_NOCTISCAN_RECORD"), db.files().front() + QStringLiteral(".noctiscan"));
    ASSERT_TRUE(worker.start());
    InitialConfig config;
    config.database = db.args();
    config.begin = db.firstStart();
    // The initial configuration has to be acknowledged before the begin time is sent, which then
    // sets the analysis going.
    worker.write(config.message());
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"), 60000)) << worker.output().toStdString();
    // Marks the end of the output so far, so that the wait below looks only at what follows the
    // begin time. Its limit is ten minutes.
    const int from = worker.output().size();
    worker.write(beginTimeConfig(config.begin.toUtf8()));
    ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 600000, from)) << worker.log().right(4000).toStdString();
    EXPECT_FALSE(worker.output().contains("Error")) << worker.output().right(2000).toStdString();
    // The worker only asks to exit. It leaves after this command, and its results are read once it
    // has ended.
    worker.write(command("exitPlugin"));
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(30000, &code));
    EXPECT_EQ(code, 0);

    const QStringList got = results(db);
    // Checked after the run, so a reference is written only when the worker has finished with exit
    // code 0 or a non-fatal check alone has failed. The skip leaves the test before any
    // comparison.
    if (const char* target = std::getenv("VX_WRITE_RESULT_REFERENCE")) {
        QFile f(QString::fromLocal8Bit(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(got.join(QLatin1Char('\n')).toUtf8() + '\n');
        GTEST_SKIP() << "reference written to " << target;
    }

    QFile f(QString::fromUtf8(kReference));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << kReference;
    // Dropping empty parts removes the one that the newline at the end of the file would give.
    const QStringList want = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QStringList wantHead, gotHead;
    QList<QStringList> wantBlocks, gotBlocks;
    // Splits a block line into "block", the kind, the time index and then the codes, so codes
    // start at index 3. Other lines stay whole and must match exactly.
    const auto split = [](const QStringList& lines, QStringList& head, QList<QStringList>& blocks) {
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("block ")))
                blocks << line.split(QLatin1Char(' '));
            else
                head << line;
        }
    };
    split(want, wantHead, wantBlocks);
    split(got, gotHead, gotBlocks);
    EXPECT_EQ(gotHead.join(QLatin1Char('\n')).toStdString(), wantHead.join(QLatin1Char('\n')).toStdString())
        << "series metadata and markers";
    // Fatal, because the loop below uses one index for both lists. The same holds for the code
    // counts of each block.
    ASSERT_EQ(gotBlocks.size(), wantBlocks.size()) << "stored trend blocks";
    int compared = 0, differing = 0;
    for (int b = 0; b < wantBlocks.size(); ++b) {
        const QStringList& w = wantBlocks[b];
        const QStringList& g = gotBlocks[b];
        ASSERT_EQ(g.size(), w.size()) << "block " << w.mid(0, 3).join(' ').toStdString();
        // The blocks must be of the same kind and time index before their codes can be compared.
        ASSERT_EQ(g.mid(0, 3), w.mid(0, 3));
        for (int i = 3; i < w.size(); ++i) {
            const int d = std::abs(g[i].toInt() - w[i].toInt());
            ++compared;
            // Adds 1 for a code that moved and 0 for one that did not.
            differing += d != 0;
            ASSERT_LE(d, 1) << w.mid(0, 3).join(' ').toStdString() << " code " << i - 3 << ": " << g[i].toStdString()
                            << " instead of " << w[i].toStdString();
        }
    }
    // Keeps the test from passing on two results that agree because both are nearly empty.
    EXPECT_GT(compared, 40000) << "about one aEEG sample per second and channel";
    // One in 1,000 in whole numbers, without a division: with 43,200 codes compared, 43 may differ
    // (43,000) but 44 may not (44,000).
    EXPECT_LE(differing * 1000, compared) << differing << " of " << compared << " trend codes moved by one";
}
