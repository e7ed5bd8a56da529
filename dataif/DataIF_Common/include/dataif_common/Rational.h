#pragma once

// Exact fraction used for sampling rates, seconds per cycle and delays.
// Always kept in lowest terms with a positive denominator; zero is 0/1.

#include <cstdlib>
#include <numeric>
#include <stdexcept>

#ifndef VX_RATIONAL_RATIONAL_DEFINED
#define VX_RATIONAL_RATIONAL_DEFINED

namespace Rational {

template <typename T>
class Rational
{
public:
    Rational() = default;
    Rational(T numerator, T denominator = T(1))
        : m_num(numerator), m_den(denominator)
    {
        if (m_den == T(0))
            throw std::invalid_argument("Rational: zero denominator");
        normalize();
    }

    T numerator() const { return m_num; }
    T denominator() const { return m_den; }
    double toDouble() const { return double(m_num) / double(m_den); }

    friend bool operator==(const Rational& a, const Rational& b)
    {
        return a.m_num == b.m_num && a.m_den == b.m_den;
    }
    friend bool operator!=(const Rational& a, const Rational& b) { return !(a == b); }

    friend Rational operator*(const Rational& a, const Rational& b)
    {
        // Cancel crosswise first so that the products stay small.
        const T g1 = gcd(a.m_num, b.m_den);
        const T g2 = gcd(b.m_num, a.m_den);
        Rational r;
        r.m_num = (a.m_num / g1) * (b.m_num / g2);
        r.m_den = (a.m_den / g2) * (b.m_den / g1);
        r.normalize();
        return r;
    }
    friend Rational operator/(const Rational& a, const Rational& b)
    {
        if (b.m_num == T(0))
            throw std::domain_error("");
        return a * Rational(b.m_den, b.m_num);
    }

private:
    static T gcd(T a, T b)
    {
        const T g = std::gcd(a, b);
        return g == T(0) ? T(1) : g;
    }
    void normalize()
    {
        if (m_den < T(0)) {
            m_num = -m_num;
            m_den = -m_den;
        }
        const T g = gcd(m_num, m_den);
        m_num /= g;
        m_den /= g;
        if (m_num == T(0))
            m_den = T(1);
    }

    T m_num = T(0);
    T m_den = T(1);
};

} // namespace Rational

#endif
