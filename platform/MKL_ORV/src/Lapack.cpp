// Dense linear algebra on LAPACK. Every argument is checked here, in argument order, before
// LAPACK sees it: LAPACK's and LAPACKE's own error handlers print to standard output (which
// the worker programs use for their records), so they must never be reached. Row-major
// matrices are copied to column-major buffers (the same logical matrix) and back, so only
// column-major LAPACK calls are made. Input matrices holding NaN or infinity are refused:
// LAPACK would report success with a result of NaNs.

#include <lapacke.h>

#include <mkl_orv/BlasLoad.h>
#include <mkl_orv/velk_lapacke.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>

namespace {

// The LAPACK routines in use, from the system's LAPACKE loaded at the first call. Loading it
// later than the process start keeps the threads of a threaded BLAS behind it (OpenBLAS) from
// starting with every program that loads the kit. The suite's LAPACK calls are small and many
// (one least-squares fit per segment): a threaded BLAS spends far more on waking its threads
// than on the work, so unless the user chose a thread count it is loaded single-threaded.
struct LapackApi {
    lapack_int (*dgels_work)(int, char, lapack_int, lapack_int, lapack_int, double*, lapack_int,
                             double*, lapack_int, double*, lapack_int) = nullptr;
    lapack_int (*dgesvd_work)(int, char, char, lapack_int, lapack_int, double*, lapack_int,
                              double*, double*, lapack_int, double*, lapack_int, double*,
                              lapack_int) = nullptr;
    lapack_int (*dsyev_work)(int, char, char, lapack_int, double*, lapack_int, double*, double*,
                             lapack_int) = nullptr;
    lapack_int (*dgetrf_work)(int, lapack_int, lapack_int, double*, lapack_int,
                              lapack_int*) = nullptr;
    lapack_int (*dgetri_work)(int, lapack_int, double*, lapack_int, const lapack_int*, double*,
                              lapack_int) = nullptr;
    lapack_int (*dpotrf_work)(int, char, lapack_int, double*, lapack_int) = nullptr;
    lapack_int (*dpotri_work)(int, char, lapack_int, double*, lapack_int) = nullptr;
};

// The routines, or null when the library cannot be loaded (reported once on stderr).
const LapackApi* lapackApi()
{
    static LapackApi api;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = velk::loadWithSingleThreadedBlas([] { return dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL); });
        if (!lib) {
            std::fprintf(stderr, "MKL_ORV: cannot load liblapacke.so.3: %s\n", dlerror());
            return;
        }
        auto get = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        loaded = get(api.dgels_work, "LAPACKE_dgels_work")
                 && get(api.dgesvd_work, "LAPACKE_dgesvd_work")
                 && get(api.dsyev_work, "LAPACKE_dsyev_work")
                 && get(api.dgetrf_work, "LAPACKE_dgetrf_work")
                 && get(api.dgetri_work, "LAPACKE_dgetri_work")
                 && get(api.dpotrf_work, "LAPACKE_dpotrf_work")
                 && get(api.dpotri_work, "LAPACKE_dpotri_work");
        if (!loaded)
            std::fprintf(stderr, "MKL_ORV: liblapacke.so.3 lacks a routine: %s\n", dlerror());
    });
    return loaded ? &api : nullptr;
}

// A logical rows x cols matrix in the caller's storage.
struct Matrix {
    double* data;
    int rows;
    int cols;
    int ld;
    bool rowMajor;

    double& at(int i, int j) const
    {
        return rowMajor ? data[size_t(i) * size_t(ld) + size_t(j)]
                        : data[size_t(j) * size_t(ld) + size_t(i)];
    }
    // The leading dimension that the layout requires at least.
    int minLd() const { return std::max(1, rowMajor ? cols : rows); }
    bool empty() const { return rows <= 0 || cols <= 0; }
    bool hasNonFinite() const
    {
        if (empty())
            return false;
        // Line by line in storage order: a line is contiguous whichever the layout.
        const int lines = rowMajor ? rows : cols;
        const int length = rowMajor ? cols : rows;
        for (int k = 0; k < lines; ++k) {
            const double* line = data + size_t(k) * size_t(ld);
            bool finite = true;
            for (int i = 0; i < length; ++i)
                finite &= std::isfinite(line[i]);
            if (!finite)
                return true;
        }
        return false;
    }
    // Only the triangle that a symmetric routine reads ('U': j >= i, 'L': j <= i).
    bool hasNonFinite(char uplo) const
    {
        const bool up = uplo == 'U' || uplo == 'u';
        for (int i = 0; i < rows; ++i)
            for (int j = up ? i : 0; j < (up ? cols : std::min(cols, i + 1)); ++j)
                if (!std::isfinite(at(i, j)))
                    return true;
        return false;
    }
};

// A column-major copy of a caller's matrix (or the caller's own storage when it is column-major).
class ColMajor {
public:
    explicit ColMajor(const Matrix& m) : m_source(m)
    {
        if (!m.rowMajor) {
            m_data = m.data;
            m_ld = m.ld;
            return;
        }
        m_ld = std::max(1, m.rows);
        m_copy.assign(size_t(m_ld) * size_t(std::max(1, m.cols)), 0.0);
        m_data = m_copy.data();
        for (int j = 0; j < m.cols; ++j)
            for (int i = 0; i < m.rows; ++i)
                m_copy[size_t(j) * size_t(m_ld) + size_t(i)] = m.at(i, j);
    }
    double* data() const { return m_data; }
    int ld() const { return m_ld; }
    void copyBack() const
    {
        if (!m_source.rowMajor)
            return;
        for (int j = 0; j < m_source.cols; ++j)
            for (int i = 0; i < m_source.rows; ++i)
                m_source.at(i, j) = m_copy[size_t(j) * size_t(m_ld) + size_t(i)];
    }

private:
    Matrix m_source;
    std::vector<double> m_copy;
    double* m_data = nullptr;
    int m_ld = 1;
};

char upper(char c)
{
    return char(std::toupper(static_cast<unsigned char>(c)));
}

bool validLayout(int layout)
{
    return layout == LAPACK_ROW_MAJOR || layout == LAPACK_COL_MAJOR;
}

bool validUplo(char uplo)
{
    return upper(uplo) == 'U' || upper(uplo) == 'L';
}

// Runs a LAPACK call body; an allocation failure becomes LAPACK's memory status.
template <typename Fn>
int guarded(Fn&& fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return LAPACK_WORK_MEMORY_ERROR;
    }
}

// Workspace size from a LAPACK query result.
int workSize(double query)
{
    return std::max(1, int(query));
}

// Workspace of the calling thread's LAPACK calls. The sizes that workspace queries gave are
// kept by routine and shape (callers repeat few shapes many times), and the storage is kept
// between calls unless a call needed more than a small matrix does.
class ThreadWorkspace {
public:
    using Shape = std::array<int, 8>;

    // The size for a shape; `query(double* result)` runs the routine's query (on a shape not
    // seen before) and returns its status, which is returned when not 0 and nothing is kept.
    template <typename Query>
    int size(const Shape& shape, Query&& query, int& lwork)
    {
        const auto known = m_sizes.find(shape);
        if (known != m_sizes.end()) {
            lwork = known->second;
            return 0;
        }
        double result = 0;
        const int info = query(&result);
        if (info != 0)
            return info;
        if (m_sizes.size() >= kMaxShapes)
            m_sizes.clear();
        lwork = workSize(result);
        m_sizes.emplace(shape, lwork);
        return 0;
    }
    double* storage(int lwork)
    {
        if (m_storage.size() < size_t(lwork))
            m_storage.resize(size_t(lwork));
        return m_storage.data();
    }
    void release()
    {
        if (m_storage.size() > kKeptDoubles)
            std::vector<double>().swap(m_storage);
    }

private:
    struct ShapeHash {
        size_t operator()(const Shape& shape) const
        {
            size_t h = 0;
            for (const int v : shape)
                h = h * 0x9E3779B97F4A7C15ull + size_t(unsigned(v));
            return h ^ (h >> 29);
        }
    };
    static constexpr size_t kMaxShapes = 1024;
    static constexpr size_t kKeptDoubles = size_t(1) << 16;
    std::unordered_map<Shape, int, ShapeHash> m_sizes;
    std::vector<double> m_storage;
};

ThreadWorkspace& threadWorkspace()
{
    thread_local ThreadWorkspace workspace;
    return workspace;
}

// Gives back a thread's workspace storage when a call ends (large storage is not kept).
struct WorkspaceRelease {
    ThreadWorkspace& workspace;
    ~WorkspaceRelease() { workspace.release(); }
};

int choleskyCall(bool inverse, int layout, char uplo, int n, double* a, int lda)
{
    if (!validLayout(layout))
        return -1;
    if (!validUplo(uplo))
        return -2;
    if (n < 0)
        return -3;
    const Matrix A{a, n, n, lda, layout == LAPACK_ROW_MAJOR};
    if (n > 0 && !a)
        return -4;
    if (lda < A.minLd())
        return -5;
    if (A.hasNonFinite(uplo))
        return -4;
    if (n == 0)
        return 0;
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        const int info = inverse ? api->dpotri_work(LAPACK_COL_MAJOR, upper(uplo), n,
                                                       ca.data(), ca.ld())
                                 : api->dpotrf_work(LAPACK_COL_MAJOR, upper(uplo), n,
                                                       ca.data(), ca.ld());
        ca.copyBack();
        return info;
    });
}

} // namespace

extern "C" {

int Velk_LAPACKE_dgels(int layout, char trans, int m, int n, int nrhs, double* a, int lda,
                       double* b, int ldb)
{
    if (!validLayout(layout))
        return -1;
    const bool rowMajor = layout == LAPACK_ROW_MAJOR;
    trans = upper(trans);
    if (trans != 'N' && trans != 'T')
        return -2;
    if (m < 0)
        return -3;
    if (n < 0)
        return -4;
    if (nrhs < 0)
        return -5;
    const Matrix A{a, m, n, lda, rowMajor};
    const Matrix B{b, std::max(m, n), nrhs, ldb, rowMajor};
    if (!A.empty() && !a)
        return -6;
    if (lda < A.minLd())
        return -7;
    if (!B.empty() && !b)
        return -8;
    if (ldb < (rowMajor ? std::max(1, nrhs) : std::max({1, m, n})))
        return -9;
    if (A.hasNonFinite())
        return -6;
    if (B.hasNonFinite())
        return -8;
    if (nrhs == 0)
        return 0;
    if (std::min(m, n) == 0) {
        for (int i = 0; i < B.rows; ++i)
            for (int j = 0; j < B.cols; ++j)
                B.at(i, j) = 0.0;
        return 0;
    }
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        ColMajor cb(B);
        ThreadWorkspace& workspace = threadWorkspace();
        const WorkspaceRelease release{workspace};
        int lwork = 0;
        int info = workspace.size({1, trans, m, n, nrhs, ca.ld(), cb.ld(), 0}, [&](double* query) {
            return api->dgels_work(LAPACK_COL_MAJOR, trans, m, n, nrhs, ca.data(), ca.ld(),
                                   cb.data(), cb.ld(), query, -1);
        }, lwork);
        if (info != 0)
            return info;
        info = api->dgels_work(LAPACK_COL_MAJOR, trans, m, n, nrhs, ca.data(), ca.ld(),
                               cb.data(), cb.ld(), workspace.storage(lwork), lwork);
        ca.copyBack();
        cb.copyBack();
        return info;
    });
}

int Velk_LAPACKE_dgesvd(int layout, char jobu, char jobvt, int m, int n, double* a, int lda,
                        double* s, double* u, int ldu, double* vt, int ldvt, double* superb)
{
    if (!validLayout(layout))
        return -1;
    const bool rowMajor = layout == LAPACK_ROW_MAJOR;
    jobu = upper(jobu);
    jobvt = upper(jobvt);
    auto validJob = [](char j) { return j == 'A' || j == 'S' || j == 'O' || j == 'N'; };
    if (!validJob(jobu))
        return -2;
    if (!validJob(jobvt) || (jobu == 'O' && jobvt == 'O'))
        return -3;
    if (m < 0)
        return -4;
    if (n < 0)
        return -5;
    const int mn = std::min(m, n);
    const Matrix A{a, m, n, lda, rowMajor};
    // U and VT as far as they are written to the caller's arrays.
    const int uCols = jobu == 'A' ? m : (jobu == 'S' ? mn : 0);
    const int vtRows = jobvt == 'A' ? n : (jobvt == 'S' ? mn : 0);
    const Matrix U{u, uCols > 0 ? m : 0, uCols, ldu, rowMajor};
    const Matrix VT{vt, vtRows, vtRows > 0 ? n : 0, ldvt, rowMajor};
    if (!A.empty() && !a)
        return -6;
    if (lda < A.minLd())
        return -7;
    if (mn > 0 && !s)
        return -8;
    if (!U.empty() && !u)
        return -9;
    if (ldu < (U.empty() ? 1 : U.minLd()))
        return -10;
    if (!VT.empty() && !vt)
        return -11;
    if (ldvt < (VT.empty() ? 1 : VT.minLd()))
        return -12;
    if (mn > 1 && !superb)
        return -13;
    if (A.hasNonFinite())
        return -6;
    if (mn == 0)
        return 0;
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        ColMajor cu(U);
        ColMajor cvt(VT);
        double* uData = U.empty() ? nullptr : cu.data();
        double* vtData = VT.empty() ? nullptr : cvt.data();
        ThreadWorkspace& workspace = threadWorkspace();
        const WorkspaceRelease release{workspace};
        int lwork = 0;
        int info = workspace.size({2, jobu, jobvt, m, n, ca.ld(), cu.ld(), cvt.ld()},
                                  [&](double* query) {
            return api->dgesvd_work(LAPACK_COL_MAJOR, jobu, jobvt, m, n, ca.data(), ca.ld(), s,
                                    uData, cu.ld(), vtData, cvt.ld(), query, -1);
        }, lwork);
        if (info != 0)
            return info;
        lwork = std::max(lwork, 5 * mn);
        double* work = workspace.storage(lwork);
        info = api->dgesvd_work(LAPACK_COL_MAJOR, jobu, jobvt, m, n, ca.data(), ca.ld(), s,
                                uData, cu.ld(), vtData, cvt.ld(), work, lwork);
        for (int i = 0; i < mn - 1; ++i)
            superb[i] = work[size_t(i) + 1];
        ca.copyBack();
        if (!U.empty())
            cu.copyBack();
        if (!VT.empty())
            cvt.copyBack();
        return info;
    });
}

int Velk_LAPACKE_dsyev(int layout, char jobz, char uplo, int n, double* a, int lda, double* w)
{
    if (!validLayout(layout))
        return -1;
    jobz = upper(jobz);
    if (jobz != 'N' && jobz != 'V')
        return -2;
    if (!validUplo(uplo))
        return -3;
    if (n < 0)
        return -4;
    const Matrix A{a, n, n, lda, layout == LAPACK_ROW_MAJOR};
    if (n > 0 && !a)
        return -5;
    if (lda < A.minLd())
        return -6;
    if (n > 0 && !w)
        return -7;
    if (A.hasNonFinite(uplo))
        return -5;
    if (n == 0)
        return 0;
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        ThreadWorkspace& workspace = threadWorkspace();
        const WorkspaceRelease release{workspace};
        int lwork = 0;
        int info = workspace.size({3, jobz, upper(uplo), n, ca.ld(), 0, 0, 0}, [&](double* query) {
            return api->dsyev_work(LAPACK_COL_MAJOR, jobz, upper(uplo), n, ca.data(), ca.ld(), w,
                                   query, -1);
        }, lwork);
        if (info != 0)
            return info;
        lwork = std::max(lwork, 3 * n);
        info = api->dsyev_work(LAPACK_COL_MAJOR, jobz, upper(uplo), n, ca.data(), ca.ld(), w,
                               workspace.storage(lwork), lwork);
        ca.copyBack();
        return info;
    });
}

int Velk_LAPACKE_dgetrf(int layout, int m, int n, double* a, int lda, int* ipiv)
{
    if (!validLayout(layout))
        return -1;
    if (m < 0)
        return -2;
    if (n < 0)
        return -3;
    const Matrix A{a, m, n, lda, layout == LAPACK_ROW_MAJOR};
    if (!A.empty() && !a)
        return -4;
    if (lda < A.minLd())
        return -5;
    if (!A.empty() && !ipiv)
        return -6;
    if (A.hasNonFinite())
        return -4;
    if (A.empty())
        return 0;
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        const int info = api->dgetrf_work(LAPACK_COL_MAJOR, m, n, ca.data(), ca.ld(), ipiv);
        ca.copyBack();
        return info;
    });
}

int Velk_LAPACKE_dgetri(int layout, int n, double* a, int lda, const int* ipiv)
{
    if (!validLayout(layout))
        return -1;
    if (n < 0)
        return -2;
    const Matrix A{a, n, n, lda, layout == LAPACK_ROW_MAJOR};
    if (n > 0 && !a)
        return -3;
    if (lda < A.minLd())
        return -4;
    if (n > 0 && !ipiv)
        return -5;
    // Pivots outside 1..n would make LAPACK swap columns outside the matrix.
    for (int i = 0; i < n; ++i)
        if (ipiv[i] < 1 || ipiv[i] > n)
            return -5;
    if (A.hasNonFinite())
        return -3;
    if (n == 0)
        return 0;
    return guarded([&] {
        const LapackApi* api = lapackApi();
        if (!api)
            return int(LAPACK_WORK_MEMORY_ERROR);
        ColMajor ca(A);
        double query = 0;
        int info = api->dgetri_work(LAPACK_COL_MAJOR, n, ca.data(), ca.ld(), ipiv, &query, -1);
        if (info != 0)
            return info;
        std::vector<double> work(size_t(std::max(workSize(query), n)));
        info = api->dgetri_work(LAPACK_COL_MAJOR, n, ca.data(), ca.ld(), ipiv, work.data(),
                                   int(work.size()));
        ca.copyBack();
        return info;
    });
}

int Velk_LAPACKE_dpotrf(int layout, char uplo, int n, double* a, int lda)
{
    return choleskyCall(false, layout, uplo, n, a, lda);
}

int Velk_LAPACKE_dpotri(int layout, char uplo, int n, double* a, int lda)
{
    return choleskyCall(true, layout, uplo, n, a, lda);
}

} // extern "C"
