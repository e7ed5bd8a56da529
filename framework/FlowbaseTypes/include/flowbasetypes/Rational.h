/*
 * Provides exact fraction arithmetic whose results pass through normalize, so that equal values
 * have equal members. The binary operators take their left operand by value and apply the compound
 * operator to that copy. Subtraction is addition of the negated operand, and division is
 * multiplication by the reciprocal.
 */
#pragma once

#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Rational {

// Raised by a zero denominator or a division by zero.
class bad_rational : public std::domain_error
{
public:
    explicit bad_rational(const std::string& what) : std::domain_error(what) {}
};

// Exact fraction of two integers, kept in lowest terms with a positive denominator (zero is 0/1).
template <typename T>
class Rational
{
    // The numerator carries the sign, so an unsigned type could not hold negative values.
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value, "signed integer type");

public:
    Rational() = default;
    // An integer over the default denominator 1 is already in lowest terms, so normalize is not
    // needed.
    Rational(T numerator) : m_num(numerator) {} // NOLINT: implicit like an integer
    Rational(T numerator, T denominator) : m_num(numerator), m_den(denominator)
    {
        if (m_den == 0)
            throw bad_rational("Rational: zero denominator");
        normalize();
    }

    T numerator() const { return m_num; }
    T denominator() const { return m_den; }
    double toDouble() const { return static_cast<double>(m_num) / static_cast<double>(m_den); }

    Rational operator-() const { return Rational(-m_num, m_den); }

    Rational& operator+=(const Rational& r)
    {
        // Sharing the common divisor keeps the products small: for 1/6 + 1/4, g is 2 and d is 3,
        // giving (1 * 2 + 1 * 3) / (3 * 4) = 5/12.
        const T g = std::gcd(m_den, r.m_den);
        const T d = m_den / g;
        m_num = m_num * (r.m_den / g) + r.m_num * d;
        m_den = d * r.m_den;
        normalize();
        return *this;
    }
    Rational& operator-=(const Rational& r) { return *this += -r; }

    // Common divisors are cancelled crosswise before multiplying.
    Rational& operator*=(const Rational& r)
    {
        // Each numerator is paired with the other operand's denominator, since its own shares no
        // divisor with it.
        const T g1 = std::gcd(m_num, r.m_den);
        const T g2 = std::gcd(r.m_num, m_den);
        const T n = (m_num / (g1 ? g1 : 1)) * (r.m_num / (g2 ? g2 : 1));
        const T d = (m_den / (g2 ? g2 : 1)) * (r.m_den / (g1 ? g1 : 1));
        m_num = n;
        m_den = d;
        normalize();
        return *this;
    }
    Rational& operator/=(const Rational& r)
    {
        if (r.m_num == 0)
            throw bad_rational("Rational: division by zero");
        // The constructor moves a negative sign upwards: the reciprocal of -2/3 starts as 3/-2 and
        // becomes -3/2.
        return *this *= Rational(r.m_den, r.m_num);
    }

    friend Rational operator+(Rational a, const Rational& b) { return a += b; }
    friend Rational operator-(Rational a, const Rational& b) { return a -= b; }
    friend Rational operator*(Rational a, const Rational& b) { return a *= b; }
    friend Rational operator/(Rational a, const Rational& b) { return a /= b; }
    friend bool operator==(const Rational& a, const Rational& b) { return a.m_num == b.m_num && a.m_den == b.m_den; }
    friend bool operator!=(const Rational& a, const Rational& b) { return !(a == b); }
    // Cross-multiplying keeps the order only because both denominators are positive: -1/2 < 1/3
    // becomes -3 < 2.
    friend bool operator<(const Rational& a, const Rational& b) { return a.m_num * b.m_den < b.m_num * a.m_den; }

private:
    void normalize()
    {
        // Zero gets one single form, so 0/5 and 0/-7 compare equal.
        if (m_num == 0) {
            m_den = 1;
            return;
        }
        if (m_den < 0) {
            m_num = -m_num;
            m_den = -m_den;
        }
        const T g = std::gcd(m_num, m_den);
        if (g > 1) {
            m_num /= g;
            m_den /= g;
        }
    }

    T m_num = 0;
    T m_den = 1;
};

} // namespace Rational
