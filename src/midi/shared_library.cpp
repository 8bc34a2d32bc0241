#include "midi/shared_library.h"

#include <dlfcn.h>

namespace varnolet {

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    // Bound lazily: of the synthesizer's forty-odd dependencies, those built without
    // immediate binding then resolve only what they call, which shortens the open.
    handle_ = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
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
