# flintwick_vst3_moduleinfo (TARGET BUNDLE): once TARGET, the VST3 module of BUNDLE, is linked,
# the VST3 SDK's moduleinfotool loads it and writes what its factory tells a host into
# BUNDLE/Contents/Resources/moduleinfo.json, which a host reads instead of loading the module to
# scan it. The Windows tool (scripts/deps.sh windows) runs under the tree's emulator, Wine. The
# file is written beside and then moved into place: the tool opens its output before it loads
# the module, and a failed load leaves no moduleinfo.json that a host would trust.
function (flintwick_vst3_moduleinfo target bundle)
    if (NOT EXISTS "${VST3_WINDOWS_MODULEINFOTOOL}")
        message (FATAL_ERROR "The VST3 SDK's moduleinfotool for Windows was not found at '${VST3_WINDOWS_MODULEINFOTOOL}'.\n"
                             "Run scripts/deps.sh windows to build it.")
    endif()
    set (resources "${bundle}/Contents/Resources")
    add_custom_command (TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${resources}"
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${VST3_WINDOWS_MODULEINFOTOOL}" -create -version "${PROJECT_VERSION}"
                -path "${bundle}" -output "${resources}/moduleinfo.json.new"
        COMMAND "${CMAKE_COMMAND}" -E rename "${resources}/moduleinfo.json.new" "${resources}/moduleinfo.json"
        COMMENT "Writing ${resources}/moduleinfo.json"
        VERBATIM)
endfunction()
