# Run after DPF has written the bundle's TTL:
#   cmake -DBUNDLE=path/FLINTWICK.lv2 -DEDITOR=ON|OFF -P DeclareExtensionData.cmake
#
# The plug-in and its editor name the program-list interface (which DPF's programs use) as
# extension data, but no TTL a host or validator reads says that it is extension data, so
# LV2's validator reports both objects as out of range. The two statements are added here.
cmake_minimum_required (VERSION 3.25)

set (programs "http://kxstudio.sf.net/ns/lv2ext/programs")
set (pairs "FLINTWICK_dsp.ttl=Interface")
if (EDITOR)
    list (APPEND pairs "FLINTWICK_ui.ttl=UIInterface")
endif()
foreach (pair IN LISTS pairs)
    string (REPLACE "=" ";" pair "${pair}")
    list (GET pair 0 file)
    list (GET pair 1 name)
    file (READ "${BUNDLE}/${file}" text)
    string (FIND "${text}" "<${programs}#${name}>" at)
    if (at EQUAL -1)
        message (FATAL_ERROR "${BUNDLE}/${file} no longer names <${programs}#${name}>: this step is not needed")
    endif()
    file (APPEND "${BUNDLE}/${file}" "<${programs}#${name}> a lv2:ExtensionData .\n")
endforeach()
