# Locates JUCE 8. By default the tree that scripts/deps.sh prepared in the user's cache;
# -DJUCE_DIR=/path/to/JUCE points at any other JUCE 8 checkout.
if (DEFINED ENV{FLINTWICK_CACHE})
    set (flintwick_cache "$ENV{FLINTWICK_CACHE}")
elseif (DEFINED ENV{XDG_CACHE_HOME})
    set (flintwick_cache "$ENV{XDG_CACHE_HOME}/flintwick")
else()
    set (flintwick_cache "$ENV{HOME}/.cache/flintwick")
endif()

# The versions scripts/deps.sh fetches, from the file it reads them from too.
file (STRINGS "${CMAKE_CURRENT_LIST_DIR}/dependency-versions.txt" flintwick_dependency_versions REGEX "^[A-Z_]+=")
foreach (line IN LISTS flintwick_dependency_versions)
    string (REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${line}")
    set ("FLINTWICK_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

set (JUCE_DIR "${flintwick_cache}/juce-${FLINTWICK_JUCE_UPSTREAM_VERSION}" CACHE PATH "JUCE 8 source tree")
set (HWY_DIR "${flintwick_cache}/highway-${FLINTWICK_HWY_VERSION}" CACHE PATH "Highway source tree")
set (VST3_VALIDATOR "${flintwick_cache}/vst3sdk/build/bin/Release/validator" CACHE FILEPATH "Steinberg's VST3 validator")
# The VST3 SDK the validator was built from: its interfaces and hosting classes make our own
# VST3 host (host/vst3).
set (VST3_SDK_DIR "${flintwick_cache}/vst3sdk" CACHE PATH "Steinberg's VST3 SDK (pluginterfaces, public.sdk)")
if (WIN32)
    # The same tools built for Windows (scripts/deps.sh windows), which the Windows tree runs under Wine.
    set (VST3_WINDOWS_VALIDATOR "${flintwick_cache}/vst3sdk/build-windows/validator.exe" CACHE FILEPATH
         "Steinberg's VST3 validator, built for Windows")
    set (VST3_WINDOWS_MODULEINFOTOOL "${flintwick_cache}/vst3sdk/build-windows/moduleinfotool.exe" CACHE FILEPATH
         "The VST3 SDK's moduleinfotool, built for Windows: writes a bundle's moduleinfo.json")
endif()
# Debian's DPF source with scripts/dpf-patches applied, as scripts/deps.sh copies it.
set (DPF_DIR "${flintwick_cache}/dpf" CACHE PATH "DISTRHO Plugin Framework source tree")

if (NOT EXISTS "${JUCE_DIR}/CMakeLists.txt" OR NOT EXISTS "${JUCE_DIR}/modules/juce_audio_plugin_client")
    message (FATAL_ERROR "JUCE 8 was not found at '${JUCE_DIR}'.\n"
                         "Run scripts/deps.sh to fetch it, or pass -DJUCE_DIR=/path/to/JUCE.")
endif()

# Our change to JUCE's VST3 client (scripts/juce-patches) adds this method; without it a VST3
# preset load hangs Ardour 7.3.
file (STRINGS "${JUCE_DIR}/modules/juce_audio_processors/format_types/juce_VST3Common.h" flintwick_restart_async REGEX "restartAsync")
if (NOT flintwick_restart_async)
    message (WARNING "The JUCE tree at '${JUCE_DIR}' lacks scripts/juce-patches/*.patch: the VST3 plug-in will hang "
                     "Ardour 7.3 when it loads a preset. Apply them with: patch -d '${JUCE_DIR}' -p1 < PATCH")
endif()

if (NOT EXISTS "${HWY_DIR}/hwy/highway.h")
    message (FATAL_ERROR "Highway was not found at '${HWY_DIR}'.\n"
                         "Run scripts/deps.sh to fetch it, or pass -DHWY_DIR=/path/to/highway.")
endif()

if (NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program (CCACHE_PROGRAM ccache)
    if (CCACHE_PROGRAM)
        set (CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
        set (CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    endif()
endif()
