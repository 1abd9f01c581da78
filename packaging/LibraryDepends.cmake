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
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
