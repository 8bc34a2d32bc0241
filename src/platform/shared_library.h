#pragma once

#include <string>

namespace varnolet {

// A shared library loaded by name at run time, so the program starts without it and
// learns only when it is first needed whether it is there. It stays mapped for the
// process's life.
class SharedLibrary {
public:
    // An empty library (IsLoaded() false) with Error() saying why when name cannot be loaded.
    explicit SharedLibrary(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& Name() const { return name_; }
    // The loader's own words for the last failure.
    const std::string& Error() const { return error_; }

    // Points function at the library's symbol of that name; false (and Error() set) when absent.
    template <typename Function>
    bool Resolve(Function*& function, const char* symbol) {
        function = reinterpret_cast<Function*>(Find(symbol));
        return function != nullptr;
    }

private:
    void* Find(const char* symbol);

    std::string name_;
    std::string error_;
    void* handle_ = nullptr;
};

}  // namespace varnolet
