# Mends the TTL files that JUCE's LV2 helper writes into the bundle, run after it:
#   cmake -DBUNDLE=path/FLINTWICK.lv2 -DVERSION=1.0.0 -DLV2_MINOR_VERSION=2 -P MendLv2Ttl.cmake
#
# - The version: JUCE writes the project's minor version as lv2:minorVersion, where LV2 hosts
#   take 0 for a development release; the release's own LV2 minor version (the top-level
#   CMakeLists.txt says how it follows from the version) replaces it.
# - The maintainer's empty foaf:homepage and foaf:mbox links (there is no web site or
#   address), which hosts would read as the path of dsp.ttl.
# - The plug-in is also a doap:Project, the domain of doap:maintainer and doap:release.
# - Decay is in milliseconds; hosts show the unit.
# - The editor's ui:noUserResize is a feature, not extension data, and opts:interface is
#   extension data, not a feature: each is kept only where it belongs.
# - The manifest's preset for the one unnamed program is left out: it carries an undeclared
#   property, and hosts would list it as a preset without a name.
# Every edit must find the text it mends, so that a JUCE that writes otherwise stops the build.
cmake_minimum_required (VERSION 3.25)

function (mend file)
    set (path "${BUNDLE}/${file}")
    file (READ "${path}" text)
    math (EXPR count "${ARGC} - 1")
    foreach (i RANGE 1 ${count} 2)
        math (EXPR j "${i} + 1")
        set (old "${ARGV${i}}")
        set (new "${ARGV${j}}")
        string (FIND "${text}" "${old}" at)
        if (at EQUAL -1)
            message (FATAL_ERROR "${path}: JUCE no longer writes the text this step mends:\n${old}")
        endif()
        string (REPLACE "${old}" "${new}" text "${text}")
    endforeach()
    file (WRITE "${path}" "${text}")
endfunction()

string (REPLACE "." ";" parts "${VERSION}")
list (GET parts 1 minor)
list (GET parts 2 patch)

# The unnamed program's preset: from its subject to the blank line that ends it.
file (READ "${BUNDLE}/manifest.ttl" manifest)
string (REGEX MATCH "<[^>\n]*:preset1>\n\ta pset:Preset ;\n[^\n]*\n\trdfs:label \"\" ;\n[^\n]*\n\n" preset "${manifest}")
if (preset STREQUAL "")
    message (FATAL_ERROR "${BUNDLE}/manifest.ttl: the unnamed program's preset is not where this step expects it")
endif()
mend (manifest.ttl "${preset}" "")

mend (dsp.ttl
    "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n"
    "\tlv2:minorVersion ${minor} ;\n\tlv2:microVersion ${patch} ;\n"
    "\tlv2:minorVersion ${LV2_MINOR_VERSION} ;\n\tlv2:microVersion ${patch} ;\n"
    "\t\tfoaf:homepage <> ;\n" ""
    "\t\tfoaf:mbox <> ;\n" ""
    "\trdfs:label \"Decay\" ;\n" "\trdfs:label \"Decay\" ;\n\tunits:unit units:ms ;\n")

mend (ui.ttl
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;"
    "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;")
