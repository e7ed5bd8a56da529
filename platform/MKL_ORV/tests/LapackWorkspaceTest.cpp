// The LAPACK calls' kept workspaces: a shape asked before costs no allocation, and whatever
// order shapes come in, every call gives the bits of the LAPACK routine with the workspace its
// own query asks for.
#include <mkl_orv/velk_lapacke.h>

#include "Reference.h"

#include <testsupport/AllocationCounter.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include <dlfcn.h>

namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct SvdCase {
    int layout, m, n;
    char jobu, jobvt;
};

struct SvdOut {
    int info = 0;
    std::vector<double> a, s, u, vt, superb;
};

// Buffers for a column- or row-major SVD of `c` with tight leading dimensions.
SvdOut svdBuffers(const SvdCase& c, unsigned seed)
{
    SvdOut o;
    o.a = mkltest::randomReals(size_t(c.m) * size_t(c.n), seed);
    o.s.assign(size_t(std::max(c.m, c.n)), 0.0);
    o.u.assign(size_t(c.m) * size_t(c.m), 0.0);
    o.vt.assign(size_t(c.n) * size_t(c.n), 0.0);
    o.superb.assign(size_t(std::max(std::min(c.m, c.n) - 1, 1)), 0.0);
    return o;
}

int ldA(const SvdCase& c)
{
    return c.layout == LAPACK_COL_MAJOR ? c.m : c.n;
}

SvdOut kitSvd(const SvdCase& c, unsigned seed)
{
    SvdOut o = svdBuffers(c, seed);
    o.info = Velk_LAPACKE_dgesvd(c.layout, c.jobu, c.jobvt, c.m, c.n, o.a.data(), ldA(c),
                                 o.s.data(), o.u.data(), c.m, o.vt.data(), c.n, o.superb.data());
    return o;
}

using SvdWork = int (*)(int, char, char, int, int, double*, int, double*, double*, int, double*,
                        int, double*, int);

// The system routine with the workspace its query asks for (at least 5 min(m, n)), allocated
// for this call.
SvdOut referenceSvd(SvdWork work, const SvdCase& c, unsigned seed)
{
    SvdOut o = svdBuffers(c, seed);
    double query = 0;
    std::vector<double> a = o.a;
    o.info = work(c.layout, c.jobu, c.jobvt, c.m, c.n, a.data(), ldA(c), o.s.data(), o.u.data(),
                  c.m, o.vt.data(), c.n, &query, -1);
    if (o.info != 0)
        return o;
    std::vector<double> w(size_t(std::max(int(query), 5 * std::min(c.m, c.n))));
    o.info = work(c.layout, c.jobu, c.jobvt, c.m, c.n, o.a.data(), ldA(c), o.s.data(), o.u.data(),
                  c.m, o.vt.data(), c.n, w.data(), int(w.size()));
    for (int i = 0; i + 1 < std::min(c.m, c.n); ++i)
        o.superb[size_t(i)] = w[size_t(i) + 1];
    return o;
}

} // namespace

TEST(LapackWorkspace, ARepeatedShapeAllocatesNothingAndGivesTheSameBits)
{
    const int L = 60;
    const std::vector<double> input = mkltest::randomReals(size_t(L) * 2, 3);
    std::vector<double> a, s(2), u(size_t(L) * 2), vt(4), superb(1);
    std::vector<double> firstS, firstU;
    long counted = 0;
    for (int call = 0; call < 3; ++call) {
        a = input;
        const vx::test::AllocationCounter counter; // the kit's containers allocate through operator new
        ASSERT_EQ(Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', L, 2, a.data(), L, s.data(),
                                      u.data(), L, vt.data(), 2, superb.data()),
                  0);
        counted = counter.count();
        if (call == 0) {
            firstS = s;
            firstU = u;
        }
    }
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(sameBits(s, firstS));
    EXPECT_TRUE(sameBits(u, firstU));

    // A least-squares fit and a symmetric eigenproblem of a shape asked before.
    const std::vector<double> design = mkltest::randomReals(size_t(L) * 4, 4);
    const std::vector<double> rhs = mkltest::randomReals(size_t(L), 5);
    std::vector<double> sym = mkltest::randomReals(9, 6), w(3);
    for (int call = 0; call < 2; ++call) {
        a = design;
        std::vector<double> b = rhs;
        std::vector<double> e = sym;
        const vx::test::AllocationCounter counter;
        ASSERT_EQ(Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', L, 4, 1, a.data(), L, b.data(), L), 0);
        ASSERT_EQ(Velk_LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', 3, e.data(), 3, w.data()), 0);
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
}

TEST(LapackWorkspace, InterleavedShapesAndJobsGiveTheRoutinesOwnResults)
{
    // The kit loads LAPACKE (single-threaded BLAS) before the test looks the routine up.
    ASSERT_EQ(kitSvd({LAPACK_COL_MAJOR, 2, 1, 'N', 'N'}, 1).info, 0);
    void* lib = dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    const auto work = reinterpret_cast<SvdWork>(dlsym(lib, "LAPACKE_dgesvd_work"));
    ASSERT_NE(work, nullptr);

    // Same sizes with other jobs ask for other workspaces; the large one is not kept.
    const std::vector<SvdCase> cases = {
        {LAPACK_COL_MAJOR, 40, 2, 'S', 'A'}, {LAPACK_COL_MAJOR, 40, 2, 'N', 'N'},
        {LAPACK_COL_MAJOR, 40, 2, 'A', 'A'}, {LAPACK_COL_MAJOR, 41, 1, 'S', 'A'},
        {LAPACK_COL_MAJOR, 3, 5, 'A', 'S'},  {LAPACK_ROW_MAJOR, 40, 2, 'S', 'A'},
        {LAPACK_COL_MAJOR, 400, 300, 'S', 'S'}, {LAPACK_COL_MAJOR, 2, 40, 'N', 'A'},
        {LAPACK_COL_MAJOR, 200, 2, 'N', 'A'},   {LAPACK_COL_MAJOR, 200, 2, 'A', 'A'},
        {LAPACK_COL_MAJOR, 200, 2, 'A', 'N'},
    };
    for (int round = 0; round < 2; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const SvdCase& c = cases[round == 0 ? k : cases.size() - 1 - k];
            const unsigned seed = unsigned(k + 10 * round);
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << c.m << " x " << c.n
                                            << " " << c.jobu << c.jobvt << " layout " << c.layout);
            const SvdOut ours = kitSvd(c, seed);
            const SvdOut theirs = referenceSvd(work, c, seed);
            ASSERT_EQ(ours.info, 0);
            ASSERT_EQ(theirs.info, 0);
            EXPECT_TRUE(sameBits(ours.s, theirs.s));
            EXPECT_TRUE(sameBits(ours.u, theirs.u));
            EXPECT_TRUE(sameBits(ours.vt, theirs.vt));
            EXPECT_TRUE(sameBits(ours.superb, theirs.superb));
        }
        // A refused matrix between rounds leaves nothing behind.
        SvdOut refused = svdBuffers(cases[0], 99);
        refused.a[7] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', 40, 2, refused.a.data(), 40,
                                      refused.s.data(), refused.u.data(), 40, refused.vt.data(), 2,
                                      refused.superb.data()),
                  -6);
    }
}
