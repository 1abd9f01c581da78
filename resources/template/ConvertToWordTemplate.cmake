# Has LibreOffice save INPUT as a Word 97-2003 template (.dot) at OUTPUT, and fails loudly when
# no such file comes out: the office's --convert-to exits with 0 even when it wrote nothing.
#
#   cmake -DSOFFICE=/usr/bin/soffice -DINPUT=labels.fodt -DOUTPUT=<build>/labels.dot
#         -DPROFILE=<build>/office-profile -P ConvertToWordTemplate.cmake
#
# The office runs with a profile of its own in PROFILE, so a build never uses or disturbs the
# office profile of whoever builds, nor an office they have open.

foreach(argument SOFFICE INPUT OUTPUT PROFILE)
    if(NOT DEFINED ${argument})
        message(FATAL_ERROR "ConvertToWordTemplate.cmake needs -D${argument}=...")
    endif()
endforeach()

get_filename_component(output_folder "${OUTPUT}" DIRECTORY)
get_filename_component(input_stem "${INPUT}" NAME_WE)
# The office names what it writes after the input, in the output folder.
set(written "${output_folder}/${input_stem}.dot")

# The profile is given as a file URL; escape what a URL cannot hold as it is.
set(profile_url "${PROFILE}")
foreach(pair "%;%25" " ;%20" "#;%23" "?;%3F")
    list(GET pair 0 plain)
    list(GET pair 1 escaped)
    string(REPLACE "${plain}" "${escaped}" profile_url "${profile_url}")
endforeach()
set(profile_url "file://${profile_url}")

# A stale file must not pass for a fresh conversion.
file(REMOVE "${OUTPUT}" "${written}")
file(MAKE_DIRECTORY "${output_folder}")

# A fresh profile's first start has been seen to end without converting; a second start
# with the profile now set up does the work.
# The office's scratch files stay in the build tree rather than in the shared /tmp. The locale is
# fixed: the office writes the font table's character sets after it, and the template is to be
# the same whoever builds it (a UTF-8 one, as the program gives its offices).
set(scratch "${PROFILE}-tmp")
file(MAKE_DIRECTORY "${scratch}")
foreach(attempt 1 2)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=LANGUAGE LC_ALL=C.UTF-8
                "TMPDIR=${scratch}" "TMP=${scratch}" "TEMP=${scratch}"
                "${SOFFICE}" "-env:UserInstallation=${profile_url}" --headless --norestore
                "--infilter=OpenDocument Text Flat XML"
                --convert-to "dot:MS Word 97 Vorlage" --outdir "${output_folder}" "${INPUT}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output
        TIMEOUT 180)
    if(EXISTS "${written}")
        break()
    endif()
endforeach()

if(NOT EXISTS "${written}")
    message(FATAL_ERROR "LibreOffice (${SOFFICE}) did not convert ${INPUT} to a Word 97-2003 "
                        "template (result: ${result}). Its output:\n${output}")
endif()
if(NOT written STREQUAL OUTPUT)
    file(RENAME "${written}" "${OUTPUT}")
endif()

# Every Word 97-2003 file is a compound document; anything else means a wrong filter.
file(READ "${OUTPUT}" content HEX)
string(SUBSTRING "${content}" 0 16 signature)
if(NOT signature STREQUAL "d0cf11e0a1b11ae1")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "LibreOffice wrote ${OUTPUT}, but it is no Word 97-2003 file "
                        "(it starts with ${signature}). Its output:\n${output}")
endif()

# The office reads some broken XML as an empty document without complaint; a template without
# the texts that the program replaces is no label sheet. Word keeps them in UTF-16.
foreach(text "Customer Name" "Street Address" "Address 2" "City, ST  ZIP Code")
    string(HEX "${text}" text_hex)
    string(REGEX REPLACE "(..)" "\\100" text_utf16 "${text_hex}")
    string(FIND "${content}" "${text_utf16}" found)
    if(found EQUAL -1)
        file(REMOVE "${OUTPUT}")
        message(FATAL_ERROR "LibreOffice wrote ${OUTPUT} without the text \"${text}\": is "
                            "${INPUT} well-formed? Its output:\n${output}")
    endif()
endforeach()
