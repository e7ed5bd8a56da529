#pragma once

// The samples of the page that the EEG plot shows: one row of doubles per channel (the negated
// block value times the channel's display factor), the values the curves draw (stored value
// plus the channel's baseline) and the x value of each sample position. Linear, not a ring:
// every block is written from the start of the rows. The curves and the measure overlay read
// the arrays in place. GUI thread only.

#include <flowbase/MetaTypes.h>

#include <memory>
#include <vector>

class VireonixEEGPlotBuffer
{
public:
    typedef std::unique_ptr<std::unique_ptr<double[]>[]> RowTable;

    VireonixEEGPlotBuffer();
    ~VireonixEEGPlotBuffer();
    VireonixEEGPlotBuffer(const VireonixEEGPlotBuffer&) = delete;
    VireonixEEGPlotBuffer& operator=(const VireonixEEGPlotBuffer&) = delete;

    bool initializeData(int maxSamplesThatCanBeShowed, int maxChannelsThatCanBeShowed);
    bool reinitializeBuffer(int samples, int channels);
    bool resizeBuffer(int datasizeLength, int datasizeChannels);
    void releaseBuffer();
    // Stores the block from row position `start`; channelCount and sampleCount must hold the
    // block's columns and rows. A block with more channels than the capacity, or one that
    // would run past the rows, is refused (logged, false).
    bool fillData(int start, const ublas_matrix_fc& block);
    bool checkBuffer() const;
    double timeValueAt(int index) const;
    void setScaleFactors(std::vector<double> factors);
    void applyScaleFactors(std::vector<double> factors);
    void updateCurveData(double spacing, int sampleCount, std::vector<int> offsets);

    int getSampleCapacity() const { return sampleCapacity; }
    int getChannelCapacity() const { return channelCapacity; }
    int getInitialSampleCapacity() const { return initialSampleCapacity; }
    int getInitialChannelCapacity() const { return initialChannelCapacity; }

    RowTable dataRows;
    RowTable curveRows;
    std::unique_ptr<double[]> timeValues;
    int channelCount = 0;
    int sampleCount = 0;
    double samplingRate = 0.0;

private:
    bool allocate(int samples, int channels, const char* where);
    bool fits(int samples, int channels) const;

    int initialSampleCapacity = 1;
    int initialChannelCapacity = 1;
    int sampleCapacity = 1;
    int channelCapacity = 1;
    std::vector<double> appliedScaleFactors;

public:
    std::vector<double> targetScaleFactors;
    double timeOffset = 0.0;
};
