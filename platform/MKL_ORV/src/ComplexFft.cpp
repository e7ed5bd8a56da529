#include <mkl_orv/ComplexFft.h>

#include "FftwPlanner.h"

namespace mklorv {

bool ComplexFft::prepare(int n)
{
    m_forward = m_backward = nullptr;
    m_n = 0;
    if (n < 1)
        return false;
    fftwf_plan forward = sharedPlan<float>(PlanKind::ComplexForward, n, 1, false);
    fftwf_plan backward = sharedPlan<float>(PlanKind::ComplexBackward, n, 1, false);
    if (!forward || !backward)
        return false;
    m_forward = forward;
    m_backward = backward;
    m_n = n;
    return true;
}

void ComplexFft::forward(const float* in, float* out) const
{
    if (m_forward)
        fftwf_execute_dft(static_cast<fftwf_plan>(m_forward), reinterpret_cast<fftwf_complex*>(const_cast<float*>(in)),
                          reinterpret_cast<fftwf_complex*>(out));
}

void ComplexFft::backward(const float* in, float* out) const
{
    if (m_backward)
        fftwf_execute_dft(static_cast<fftwf_plan>(m_backward), reinterpret_cast<fftwf_complex*>(const_cast<float*>(in)),
                          reinterpret_cast<fftwf_complex*>(out));
}

} // namespace mklorv
