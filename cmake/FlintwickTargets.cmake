# Our own files: warnings on and treated as errors (JUCE's module code is left alone).
set (FLINTWICK_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)

# Where the build puts the bundles and the presets, for the programs, the tests and install.
set (FLINTWICK_VST3_BUNDLE "$<TARGET_FILE_DIR:Flintwick_VST3>/../..")
set (FLINTWICK_LV2_BUNDLE "${CMAKE_BINARY_DIR}/bin/FLINTWICK.lv2")
set (FLINTWICK_CLAP_FILE "${CMAKE_BINARY_DIR}/bin/FLINTWICK.clap")
if (WIN32)
    # The Windows VST3's bundle (the DPF build's; its binary in Contents/x86_64-win).
    set (FLINTWICK_VST3_WINDOWS_BUNDLE "${CMAKE_BINARY_DIR}/bin/FLINTWICK.vst3")
endif()
set (FLINTWICK_PRESETS_DIR "${CMAKE_BINARY_DIR}/presets/${FLINTWICK_FOLDER_presets_subfolder}")

# Gives target JUCE's headers as library sees them: JUCE's modules are compiled into one
# library per JUCE configuration (the plug-in's shared code, the programs' JUCE), whose
# include paths and settings its users must share, without compiling the modules again.
function (flintwick_see_juce_of target scope library)
    target_link_libraries (${target} ${scope} ${library})
    target_include_directories (${target} ${scope} $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} ${scope} $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# Compiles target's sources as one file. Most of what compiling one of our files costs is
# parsing the headers of JUCE (or GoogleTest, or the engine's vector library) again; a target
# whose files all read them parses them once. The file includes the sources, so GCC takes the
# types each keeps in an anonymous namespace for a header's, and warns about them.
function (flintwick_compile_as_one target)
    set_target_properties (${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options (${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
