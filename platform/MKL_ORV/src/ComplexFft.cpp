/*
 * Runs complex double transforms of one prepared length through shared FFTW plans; until prepare
 * succeeds, forward and backward leave their output untouched. FFTW does not normalise, so a
 * forward and then a backward transform multiplies the data by that length.
 */
#include <mkl_orv/ComplexFft.h>

#include "FftwPlanner.h"

namespace mklorv {

bool ComplexFft::prepare(int n)
{
    // Cleared first, so a failed call cannot leave the previous length's plans in use.
    m_forward = m_backward = nullptr;
    m_n = 0;
    if (n < 1)
        return false;
    fftw_plan forward = sharedPlan<double>(PlanKind::ComplexForward, n, 1, false);
    fftw_plan backward = sharedPlan<double>(PlanKind::ComplexBackward, n, 1, false);
    if (!forward || !backward)
        return false;
    m_forward = forward;
    m_backward = backward;
    m_n = n;
    return true;
}

void ComplexFft::forward(const double* in, double* out) const
{
    if (m_forward)
        fftw_execute_dft(static_cast<fftw_plan>(m_forward), reinterpret_cast<fftw_complex*>(const_cast<double*>(in)),
                          reinterpret_cast<fftw_complex*>(out));
}

void ComplexFft::backward(const double* in, double* out) const
{
    if (m_backward)
        fftw_execute_dft(static_cast<fftw_plan>(m_backward), reinterpret_cast<fftw_complex*>(const_cast<double*>(in)),
                          reinterpret_cast<fftw_complex*>(out));
}

} // namespace mklorv
