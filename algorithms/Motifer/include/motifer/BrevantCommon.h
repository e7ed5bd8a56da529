#pragma once

#include <Eigen/Dense>
#include <QString>
#include <vector>

struct s_Wave;

// Rates of wave groups, frequency classes of pattern labels, plain statistics and a half-wave
// counter. Stateless.

// Class text of a rate in waves per second (">=4/s" ... "<0.5/s"); not a number: "<0.5/s".
void frequencyClassLabel(double rate, QString& label);
// Instantaneous rates between the midpoints of consecutive waves of the group, in group order.
void fillFrequencyArrayForGroup(double samplesPerSecond, std::vector<s_Wave>& waves,
                                std::vector<int>& group, std::vector<double>& rates);
// Median rate (upper middle value for an even count); 0 for fewer than 2 waves.
double groupMedianFrequency(double samplesPerSecond, std::vector<s_Wave>& waves, std::vector<int>& group);
double meanOf(std::vector<double>& values);
// Divisor n - 1; 0 for fewer than 2 values.
double sampleVariance(std::vector<double>& values);
// Counts the alternating half-waves of the signal and sums the lengths of the short ones.
// An empty signal counts nothing.
void countHalfWaves(Eigen::VectorXd& signal, double samplesPerSecond, double minAmplitude, double minRate,
                    double amplitudeDivisor, double maxRate, int& waveCount, int& shortWaveSamples);
