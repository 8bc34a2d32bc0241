// Preloaded into the real program by the end-to-end test, as on a system without the
// synthesizer library: loading it by name fails with the dynamic loader's own words.
// Every other library loads as usual.
#include <dlfcn.h>

#include <cstring>

namespace {

constexpr const char* Refused = "libfluidsynth.so.3";
thread_local bool refusedLast = false;

template <typename Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
    static auto* next = Next<void*(const char*, int)>("dlopen");
    refusedLast = file && std::strcmp(file, Refused) == 0;
    return refusedLast ? nullptr : next(file, mode);
}

extern "C" char* dlerror() {
    static auto* next = Next<char*()>("dlerror");
    if (!refusedLast) return next();
    refusedLast = false;
    static char message[] = "libfluidsynth.so.3: cannot open shared object file: No such file or directory";
    return message;
}
