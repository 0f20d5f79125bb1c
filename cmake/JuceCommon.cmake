# JUCE's modules that the plug-in and the programs' hosting would otherwise each compile:
# their code reads none of the settings in which the two differ (the hosting formats, the audio
# formats, the JucePlugin_ values, which JUCE reads in juce_audio_processors, the plug-in
# client and juce_audio_formats only; the accessibility name it reads is not used on Linux),
# so one set of their objects, flintwick_juce_common, serves both, and every tree compiles
# them once. Their sources are taken off JUCE's module targets, which keep giving their
# headers, definitions and system libraries to whatever links them.
set (FLINTWICK_COMMON_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                                   juce_audio_basics)

add_library (flintwick_juce_common STATIC)

foreach (module IN LISTS FLINTWICK_COMMON_JUCE_MODULES)
    get_target_property (sources ${module} INTERFACE_SOURCES)
    target_sources (flintwick_juce_common PRIVATE ${sources})
    set_property (TARGET ${module} PROPERTY INTERFACE_SOURCES "")
endforeach()

# As the plug-in's shared code compiled them: its settings, position-independent for the
# bundle, and the engine's rule for float operations, which the shared code takes from it.
target_compile_definitions (flintwick_juce_common PUBLIC JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0)
target_compile_options (flintwick_juce_common PRIVATE $<TARGET_PROPERTY:flintwick_engine,INTERFACE_COMPILE_OPTIONS>)
set_target_properties (flintwick_juce_common PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
target_link_libraries (flintwick_juce_common
    PUBLIC
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags)
