// The OpenMP thread count of one scope, for tests that compare results over
// thread counts.
#pragma once

#include <omp.h>

namespace testsupport {

/// Sets the thread count of later parallel regions and restores the old one
/// at the end of the scope.
class Threads {
public:
    explicit Threads(int n) : m_saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(m_saved); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    int m_saved;
};

} // namespace testsupport
