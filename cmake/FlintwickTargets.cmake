# Our own files: warnings on and treated as errors (JUCE's module code is left alone).
set (FLINTWICK_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)

# Links a program of ours (a test, fuzzer, benchmark or tool) against one of our libraries
# and lets it see JUCE the way that library does. JUCE's modules are linked privately into
# the library, so their include paths and settings have to be taken from it by hand.
function (flintwick_link_program target library)
    target_link_libraries (${target} PRIVATE ${library})
    target_include_directories (${target} PRIVATE
        "${PROJECT_SOURCE_DIR}/source"
        "${PROJECT_SOURCE_DIR}/tools"
        "${PROJECT_SOURCE_DIR}/tests/helpers"
        $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_compile_options (${target} PRIVATE ${FLINTWICK_WARNINGS})
endfunction()
