#pragma once

#include <QString>

#include <vector>

// Linear-phase FIR design by frequency sampling with a Hamming window, shared by the FIR design
// plug-in and the viewer's dynamic filter. No state.
namespace Fir2Common {

// Designs a filter of the given order from a piecewise-linear magnitude response at normalised
// frequencies (0 = DC, 1 = half the sampling rate; first 0, last 1, non-decreasing; a repeated
// frequency is a step). An odd order with a non-zero last magnitude is raised by one. On
// success coefficients holds order + 1 symmetric taps and error is empty: 0. On failure -1 with
// error set and coefficients empty.
int fir2(int order, const std::vector<double>& frequencies, const std::vector<double>& magnitudes,
         std::vector<double>& coefficients, QString& error);

// The same, stored as float; on failure the float vector is left as it was.
int fir2(int order, const std::vector<double>& frequencies, const std::vector<double>& magnitudes,
         std::vector<float>& coefficients, QString& error);

} // namespace Fir2Common
