// libFuzzer target: the .vstpreset reader, from the bytes of any file. A file is refused with a
// reason, or read into a class ID of 32 hex digits and chunks that lay inside it; written out
// again, what was read reads back the same.
#include "VstPresetFile.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace flintwick::presets;
    std::string error;
    const auto preset = readVstPreset (data, size, error);

    if (! preset)
    {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }

    if (preset->classId.size() != 32 || preset->componentState.size() > size || preset->metaInfo.size() > size)
        std::abort();

    for (const auto c : preset->classId)
        if (! std::isxdigit ((unsigned char) c))
            std::abort();

    const auto again = writeVstPreset (preset->classId, preset->componentState, preset->metaInfo);
    const auto reread = readVstPreset (again.data(), again.size(), error);

    if (! reread || reread->classId != preset->classId || reread->componentState != preset->componentState
        || reread->metaInfo != preset->metaInfo)
        std::abort();

    return 0;
}
