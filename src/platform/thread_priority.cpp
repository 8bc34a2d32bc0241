#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnolet {

bool RaiseThisThreadForAudio() {
    // Low among real-time priorities: above every ordinary thread, below the audio
    // server's own threads and anything that must preempt us. Children do not inherit it.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + 4;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0) return true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -11);
    return false;
}

}  // namespace varnolet
