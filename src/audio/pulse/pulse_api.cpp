/*
 * Supplies the libpulse function table, passing the loader's error text on when loading fails.
 */
#include "audio/pulse/pulse_api.h"

#include "platform/function_table.h"

namespace varnolet {

const PulseApi* PulseApi::System(std::string* why) {
    return LoadedOnce<PulseApi>([](std::string* error) { return LoadFunctionTable<PulseApi>(PulseLibraryName, error); },
                                why);
}

}  // namespace varnolet
