// Recorded hours per wall-clock second of Somnograph over a generated recording (24 hours by
// default), beside the loading stage alone and the network alone on the same blocks.
#include "DeepSleepCalculateData.h"
#include "DeepSleepLoadData.h"
#include "Somnograph.h"
#include "SomnographRig.h"
#include "StoreTestSupport.h"
#include "TFmodelWrapper.h"

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>

using namespace vx::test;

// Three timings over the same recording: the whole program as its own run, then its loading stage
// and its network called directly in this process. Any failed stage prints its reason and returns
// 1, so no figures appear for a partial run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, and the call below replaces zero or less by 24
    // hours.
    const double hours = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 24.0;
    TempDataFolder data;
    QTextStream out(stdout);
    QTemporaryDir folder;
    const QStringList files = implantRecordings(folder.path(), hours > 0 ? hours : 24.0);
    SomnographRig rig;
    StoreDatabase db(Backend::Firebird);
    QString error;
    std::vector<RecordingInfo> infos;
    // The steps run from left to right and stop at the first failure, so the configuration is
    // written only for a prepared database.
    if (files.isEmpty() || !rig.isValid() || !db.prepare(&error) || !rig.writeConfig(db.args(), &error)
        || !SomnographRig::probe(files, infos, &error)) {
        out << "SomnographBench: set-up failed: " << error << rig.failure() << "\n";
        return 1;
    }
    db.insert("vireonix_patients", {"patientID", "patientLabel"}, {7, "P"});
    db.insert("vireonix_implants", {"patientID", "implantOrientation"}, {7, 3}, "implantID");
    for (const RecordingInfo& r : infos)
        db.insert("vireonix_fileassociations",
                  {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
                   "referenceLabels", "channelTypes", "cacheState", "calculationState", "calculationStateSleep"},
                  {7, r.path, r.start, "EEG", r.rate, r.samples, r.labels, r.references, "EEG,EEG", 2, 2, 0}, "fileassocid");
    // The sampling rate is 265 / 1.28 = 207.03125 per second, so 17,887,500 samples give 86,400 s
    // or 24 hours.
    const double recorded = infos.front().samples / (265.0 / 1.28) / 3600.0;

    const RunResult run = rig.run({"-patient", "7"});
    if (run.exitCode != 0) {
        out << "SomnographBench: Somnograph ended with " << run.exitCode << "\n" << run.log.right(3000) << "\n";
        return 1;
    }

    // The same blocks through the loading stage alone, then through the network alone.
    DeepSleepCalculateData calculate(nullptr);
    DeepSleepLoadData load(nullptr);
    QElapsedTimer timer;
    // Started before init(), so opening the data set counts towards the loading time.
    timer.start();
    if (!load.init(&calculate, 7, db.args())) {
        out << "SomnographBench: the loading stage failed\n";
        return 1;
    }
    const boost::posix_time::ptime begin = load.getDataSetStartTime();
    // Rounded up so that the rest of the recording gets a block too: 86,400 s / 3000 s = 28.8
    // becomes 29 blocks.
    const int blocks = static_cast<int>(std::ceil(recorded * 3600.0 / 3000.0));
    std::vector<std::shared_ptr<DeepSleepData>> packets;
    for (int k = 1; k <= blocks; ++k) {
        auto p = std::make_shared<DeepSleepData>();
        p->firstBlockIndex = k;
        p->numberOfBlocks = 1;
        // Plans the packet for its block index, which counts from 1, before the loading stage
        // fills it.
        Somnograph::planPacket(*p, begin, 207.031, 55899, 55899, 2);
        load.slot_loadData(p);
        // Keeps the loaded data in memory, so that the network timing below contains no loading.
        packets.push_back(p);
    }
    const double loadSeconds = timer.elapsed() / 1000.0;

    TFmodelWrapper network;
    int values[2] = {2, 0};
    // Held in a variable because constData() points into it while initialize() runs.
    const QByteArray model = DeepSleepCalculateData::modelPath().toUtf8();
    // Restarted before initialize(), so the network figure includes loading the model once.
    timer.restart();
    if (network.initialize(model.constData(), DeepSleepCalculateData::ModelByteSize, 207.031f, values, 2, 1, 2) != 0) {
        out << "SomnographBench: the network failed: " << network.getErrorText() << "\n";
        return 1;
    }
    for (const auto& p : packets) {
        int count = 0, groups = 0, outputs = 0;
        std::vector<int> stages(200);
        // The data holds the values of both channels, so half its size is the number of samples
        // per channel.
        network.process(p->eegData.data(), static_cast<int>(p->eegData.size() / 2), &count, &groups, &outputs);
        // The stages are fetched as part of the timed work and then dropped; the size passed in
        // limits how many are written.
        network.getResultData(stages.data(), static_cast<int>(stages.size()));
    }
    const double networkSeconds = timer.elapsed() / 1000.0;

    // The rates are recorded hours divided by seconds taken: 24 hours handled in 60 s would print
    // 0.400.
    out << QStringLiteral("recording: %1 h in %2 blocks of 3000 s\n").arg(recorded, 0, 'f', 2).arg(blocks);
    out << QStringLiteral("Somnograph (whole program, Firebird embedded): %1 s, %2 recorded h per s\n")
               .arg(run.seconds, 0, 'f', 2)
               .arg(recorded / run.seconds, 0, 'f', 3);
    out << QStringLiteral("loading stage alone:                          %1 s, %2 recorded h per s\n")
               .arg(loadSeconds, 0, 'f', 2)
               .arg(recorded / loadSeconds, 0, 'f', 3);
    out << QStringLiteral("network alone (with its one-time load):       %1 s, %2 recorded h per s\n")
               .arg(networkSeconds, 0, 'f', 2)
               .arg(recorded / networkSeconds, 0, 'f', 3);
    return 0;
}
