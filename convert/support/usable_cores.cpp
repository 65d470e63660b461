/*
 * Asks the kernel for the affinity mask with ever larger sets, and falls back on the standard
 * library's count when no set works.
 */
#include "convert/support/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

unsigned UsableCoreCount()
{
    // A fixed cpu_set_t holds 1024 CPUs; a machine with more needs a larger set.
    for (int nCpus = CPU_SETSIZE; nCpus <= (1 << 16); nCpus *= 2) {
        cpu_set_t* pSet = CPU_ALLOC(nCpus);
        if (pSet == nullptr)
            break;
        const std::size_t nBytes = CPU_ALLOC_SIZE(nCpus);
        CPU_ZERO_S(nBytes, pSet);
        const int nStatus = sched_getaffinity(0, nBytes, pSet);
        const int nCount = nStatus == 0 ? CPU_COUNT_S(nBytes, pSet) : 0;
        CPU_FREE(pSet);
        if (nStatus == 0)
            return static_cast<unsigned>(std::max(1, nCount));
        // EINVAL means that the set is smaller than the kernel's mask: when 1024 CPUs do not do,
        // 2048 are tried next.
        if (errno != EINVAL)
            break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
