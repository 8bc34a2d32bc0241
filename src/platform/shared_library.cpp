#include "platform/shared_library.h"

#include <dlfcn.h>

namespace varnolet {

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    // Bound lazily: of the synthesizer's forty-odd dependencies, those built without
    // immediate binding then resolve only what they call, which shortens the open.
    // Never unmapped, even when closed: a library may leave threads of its own behind
    // (FluidSynth's GLib does), which would wake into code that is gone.
    handle_ = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot be loaded";
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

void* SharedLibrary::Find(const char* symbol) {
    if (!handle_) return nullptr;
    dlerror();
    void* address = dlsym(handle_, symbol);
    if (!address) error_ = name_ + " has no " + symbol;
    return address;
}

}  // namespace varnolet
