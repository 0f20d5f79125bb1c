# The Linux install folders, read from packaging/install-folders.sh, where each is written once:
# FLINTWICK_FOLDER_<name> holds a folder as written there ("~" the user's home folder), and
# flintwick_folder_at_home (VAR name) the same with the home folder spelt out, for an install
# folder's default.
file (STRINGS "${PROJECT_SOURCE_DIR}/packaging/install-folders.sh" flintwick_folder_lines REGEX "^[a-z0-9_]+=")
foreach (line IN LISTS flintwick_folder_lines)
    string (REGEX MATCH "^([a-z0-9_]+)=(.*)$" matched "${line}")
    set (name "${CMAKE_MATCH_1}")
    set (value "${CMAKE_MATCH_2}")
    string (REGEX MATCHALL "\\$[a-z0-9_]+" references "${value}")
    foreach (reference IN LISTS references)
        string (SUBSTRING "${reference}" 1 -1 earlier)
        if (NOT DEFINED FLINTWICK_FOLDER_${earlier})
            message (FATAL_ERROR "install-folders.sh: ${name} refers to ${earlier}, which no earlier line sets")
        endif()
        string (REPLACE "${reference}" "${FLINTWICK_FOLDER_${earlier}}" value "${value}")
    endforeach()
    set (FLINTWICK_FOLDER_${name} "${value}")
endforeach()

function (flintwick_folder_at_home var name)
    if (NOT DEFINED FLINTWICK_FOLDER_${name})
        message (FATAL_ERROR "install-folders.sh has no folder '${name}'")
    endif()
    string (REGEX REPLACE "^~" "$ENV{HOME}" folder "${FLINTWICK_FOLDER_${name}}")
    set (${var} "${folder}" PARENT_SCOPE)
endfunction()
