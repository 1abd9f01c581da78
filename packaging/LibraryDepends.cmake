# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): adds the libraries that the
# staged programs need, as dpkg-shlibdeps finds them, to the package's Depends. CPack could do
# this itself (CPACK_DEBIAN_PACKAGE_SHLIBDEPS), but then it also has the maintainer scripts call
# ldconfig for any library below usr/lib, and ours is the program's private bridge in
# lib/corvenna, which the dynamic linker never looks up.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(programs)
foreach(path IN LISTS staged)
    if(NOT IS_SYMLINK "${path}")
        file(READ "${path}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46") # an ELF file
            list(APPEND programs "${path}")
        endif()
    endif()
endforeach()
if(NOT programs)
    message(FATAL_ERROR "LibraryDepends: no program staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()

# The office's libraries come from its own folder, which carries no shlibs information.
set(search)
foreach(dir IN LISTS CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
    list(APPEND search "-l${dir}")
endforeach()
# dpkg-shlibdeps reads debian/control from the folder it runs in.
set(work "${CPACK_TEMPORARY_DIRECTORY}/_library_depends")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps ${search} --ignore-missing-info -O ${programs}
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "LibraryDepends: dpkg-shlibdeps failed (${result}): ${errors}")
endif()

# A package named twice with a lower bound (on Debian 13 the office's symbols files ask for
# libstdc++6 (>= 4.1.1) beside the compiler's libstdc++6 (>= 14)) is named once, with the higher
# bound: lintian rejects a Depends that names one library package twice.
string(REPLACE ", " ";" relations "${CMAKE_MATCH_1}")
set(names)
foreach(relation IN LISTS relations)
    if(relation MATCHES "^([^ |(]+)( \\(>= ([^)]+)\\))?$")
        set(name "${CMAKE_MATCH_1}")
        set(bound "${CMAKE_MATCH_3}")
        list(FIND names "${name}" seen)
        if(seen EQUAL -1)
            list(APPEND names "${name}")
            set("bound_${name}" "${bound}")
        elseif(NOT bound STREQUAL "")
            set(higher 0)
            if(NOT "${bound_${name}}" STREQUAL "")
                execute_process(COMMAND dpkg --compare-versions "${bound}" gt "${bound_${name}}"
                    RESULT_VARIABLE higher)
            endif()
            if(higher EQUAL 0)
                set("bound_${name}" "${bound}")
            endif()
        endif()
    else()
        list(APPEND names "${relation}") # with alternatives or another operator: as it is
        set("bound_${relation}" "")
    endif()
endforeach()
set(merged)
foreach(name IN LISTS names)
    if("${bound_${name}}" STREQUAL "")
        list(APPEND merged "${name}")
    else()
        list(APPEND merged "${name} (>= ${bound_${name}})")
    endif()
endforeach()
list(JOIN merged ", " depends)
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${depends}")
