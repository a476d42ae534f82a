/*
 * Counts the CPUs in this process's affinity mask, falling back to the hardware thread count, and
 * then to 1, when neither answers.
 */
#include "platform/Processors.h"

#include <sched.h>

#include <thread>

namespace platform {

unsigned AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

}  // namespace platform
