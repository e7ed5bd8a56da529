#pragma once

#include <QMetaType>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

// One 3000-s block of the deep-sleep calculator on its way through the stages (controller,
// loading, calculation, saving, back to the controller), shared through std::shared_ptr.
struct DeepSleepData
{
    std::vector<float> eegData;       // interleaved: channel 1, channel 2 per sample
    std::vector<int> sleepStages;     // one stage per scored 30-s epoch
    std::vector<int> finishedFileIds; // recordings done once the packet's run is stored
    // Per 30-s epoch of the packet's blocks: whether a recorded sample lies in it (loading
    // stage); the calculation stage stores an epoch without one as missing (-1).
    std::vector<bool> epochHasSamples;
    boost::posix_time::ptime detectorBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime detectorEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataEnd{boost::posix_time::not_a_date_time};
    int numberOfSamples = 0;
    int firstBlockIndex = -1;
    int numberOfBlocks = 0;

    // Length of one block of the grid (one stored record) and of one scored epoch, in seconds.
    static constexpr int BlockSeconds = 3000;
    static constexpr int EpochSeconds = 30;
};

Q_DECLARE_METATYPE(DeepSleepData)
Q_DECLARE_METATYPE(std::shared_ptr<DeepSleepData>)

// Registers "DeepSleepData", "std::shared_ptr<DeepSleepData>" and "DBConnectionArgs". Idempotent.
void registerDeepSleepMetaTypes();
