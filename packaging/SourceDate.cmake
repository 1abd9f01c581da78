# The times that the build and the package record where a tool would record the time it ran, so
# that two builds of one source give the same bytes. SOURCE_DATE_EPOCH, when set, is taken for
# all of them, as Debian's package builds set it. Unset:
# - the package's files take the time of the source's last commit or, for a source outside git
#   (an export), the date of the newest entry of packaging/changelog, as Debian takes it;
# - the tools of the build (rcc records its files' times in the program's resources) take that
#   changelog date, which changes only with a release: a new commit then rebuilds nothing.
#
# Included when configuring: every custom command of the build runs with SOURCE_DATE_EPOCH set.
# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): sets SOURCE_DATE_EPOCH, when
# unset, to the last commit's time, which cpack's archives then give every file and folder.

function(corvenna_check_source_date)
    if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of "
                            "seconds")
    endif()
endfunction()

# The date of the newest entry of SOURCE_DIR's packaging/changelog (its first trailer line,
# " -- NAME <ADDRESS>  DATE"), in seconds.
function(corvenna_changelog_date variable source_dir)
    set(changelog "${source_dir}/packaging/changelog")
    file(STRINGS "${changelog}" trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    if(NOT trailer MATCHES ">  (.+)$")
        message(FATAL_ERROR "SourceDate: no entry's date in ${changelog}")
    endif()
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
        RESULT_VARIABLE result OUTPUT_VARIABLE time ERROR_VARIABLE errors
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SourceDate: ${changelog} has no date in \"${trailer}\": ${errors}")
    endif()
    set(${variable} "${time}" PARENT_SCOPE)
endfunction()

# The time of SOURCE_DIR's last commit, or the changelog's date when SOURCE_DIR is not the top
# of a git checkout (an export unpacked inside another checkout is no commit of that checkout).
function(corvenna_commit_date variable source_dir)
    find_program(CORVENNA_GIT git)
    if(CORVENNA_GIT)
        execute_process(COMMAND "${CORVENNA_GIT}" rev-parse --show-toplevel
            WORKING_DIRECTORY "${source_dir}"
            RESULT_VARIABLE result OUTPUT_VARIABLE toplevel ERROR_QUIET
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(result EQUAL 0)
            file(REAL_PATH "${toplevel}" toplevel)
            file(REAL_PATH "${source_dir}" source)
            if(toplevel STREQUAL source)
                execute_process(COMMAND "${CORVENNA_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${source_dir}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE time ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
                if(result EQUAL 0 AND time MATCHES "^[0-9]+$")
                    set(${variable} "${time}" PARENT_SCOPE)
                    return()
                endif()
            endif()
        endif()
    endif()
    corvenna_changelog_date(time "${source_dir}")
    set(${variable} "${time}" PARENT_SCOPE)
endfunction()

corvenna_check_source_date()
if(DEFINED CPACK_CORVENNA_SOURCE_DIR)
    if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
        corvenna_commit_date(time "${CPACK_CORVENNA_SOURCE_DIR}")
        set(ENV{SOURCE_DATE_EPOCH} "${time}")
    endif()
else()
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(CORVENNA_BUILD_DATE "$ENV{SOURCE_DATE_EPOCH}")
    else()
        corvenna_changelog_date(CORVENNA_BUILD_DATE "${CMAKE_SOURCE_DIR}")
    endif()
    set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
        "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CORVENNA_BUILD_DATE}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/packaging/changelog")
    set(CPACK_CORVENNA_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
endif()
