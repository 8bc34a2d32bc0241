#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/shared_library.h"

// The members of a table of the functions LIST names (an X macro taking one macro):
// a pointer for each, typed as its declaration, and ResolveEach over them all.
#define VARNOLET_FUNCTION_TABLE_MEMBERS(LIST)        \
    LIST(VARNOLET_DECLARE_FUNCTION)                  \
    template <typename Resolve>                      \
    void ResolveEach(Resolve&& resolve) {            \
        LIST(VARNOLET_RESOLVE_FUNCTION)              \
    }
#define VARNOLET_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
#define VARNOLET_RESOLVE_FUNCTION(name) resolve(name, #name);

namespace varnolet {

// A table of a shared library's functions found at run time. Table holds
// `std::unique_ptr<SharedLibrary> library` and `ResolveEach(resolve)`, which calls
// resolve(member, "symbol") once for each of its functions.
// Null, with why set, when the library cannot be loaded or lacks one of them.
template <typename Table>
std::unique_ptr<Table> LoadFunctionTable(const std::string& libraryName, std::string* why) {
    auto table = std::make_unique<Table>();
    table->library = std::make_unique<SharedLibrary>(libraryName);
    SharedLibrary& library = *table->library;
    bool complete = library.IsLoaded();
    table->ResolveEach([&](auto& function, const char* symbol) {
        complete = complete && library.Resolve(function, symbol);
    });
    if (!complete) {
        if (why) *why = library.Error();
        return nullptr;
    }
    return table;
}

// The process's one table, loaded by load(&why) at the first call from any thread and
// kept for the process's life; each later call gets the same table or the same why.
template <typename Table, typename Load>
const Table* LoadedOnce(Load load, std::string* why) {
    static std::once_flag once;
    static std::unique_ptr<Table> table;
    static std::string error;
    std::call_once(once, [&] { table = load(&error); });
    if (!table && why) *why = error;
    return table.get();
}

}  // namespace varnolet
