#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace varnolet {

bool RaiseThisThreadForAudio() {
    // Low among real-time priorities: above every ordinary thread, below the audio
    // server's own threads (PulseAudio's run at 5 by default, PipeWire's data loop at 88),
    // which must take our sound from us, and anything else that must preempt us. Children
    // do not inherit it.
    constexpr int PulseAudioServerPriority = 5;
    sched_param parameters{};
    parameters.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), PulseAudioServerPriority - 1);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0) return true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -11);
    return false;
}

}  // namespace varnolet
