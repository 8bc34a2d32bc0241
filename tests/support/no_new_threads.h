#pragma once

#include <pthread.h>

#include <cstddef>

namespace varnolet::testing_support {

// While it lives, no thread can be started in the process, as under a memory limit
// where no new thread's stack can be mapped: every thread started without attributes of
// its own (std::thread, std::async) asks for a stack larger than any address space, and
// its start fails with EAGAIN.
class NoNewThreads {
public:
    NoNewThreads() {
        saved_ = pthread_getattr_default_np(&before_) == 0;
        pthread_attr_t unmappable;
        pthread_attr_init(&unmappable);
        pthread_attr_setstacksize(&unmappable, std::size_t{1} << 50);
        pthread_setattr_default_np(&unmappable);
        pthread_attr_destroy(&unmappable);
    }
    ~NoNewThreads() {
        if (!saved_) return;
        pthread_setattr_default_np(&before_);
        pthread_attr_destroy(&before_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t before_{};
    bool saved_ = false;
};

}  // namespace varnolet::testing_support
