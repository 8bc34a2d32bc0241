#include "audio/pipewire/pipewire_api.h"

#include "platform/function_table.h"

namespace varnolet {

const PipeWireApi* PipeWireApi::System(std::string* why) {
    return LoadedOnce<PipeWireApi>(
        [](std::string* error) {
            std::unique_ptr<PipeWireApi> api = LoadFunctionTable<PipeWireApi>(PipeWireLibraryName, error);
            // Once for the process: it finds libpipewire's plugins and reads its settings.
            if (api) api->pw_init(nullptr, nullptr);
            return api;
        },
        why);
}

}  // namespace varnolet
