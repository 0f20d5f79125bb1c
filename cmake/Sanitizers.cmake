# -DFLINTWICK_SANITIZE=address (address + undefined) or =thread instruments every target.
set (FLINTWICK_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if (FLINTWICK_SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
    # An optimised sanitizer build keeps line tables only: all a report's stacks need, and
    # two thirds of the compile time of full debug information for the vector kernels.
    add_compile_options ($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif (FLINTWICK_SANITIZE STREQUAL "thread")
    # -O1 and line tables only: what ThreadSanitizer needs for its reports, and a third of the
    # compile time of -O2 with full debug information for the JUCE modules it compiles.
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
    add_link_options (-fsanitize=thread)
elseif (NOT FLINTWICK_SANITIZE STREQUAL "")
    message (FATAL_ERROR "FLINTWICK_SANITIZE must be empty, address or thread")
endif()
