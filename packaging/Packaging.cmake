# A Debian package of the installed layout: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvenna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quellmark")
set(CPACK_PACKAGE_CONTACT "Team Quellmark <${SupportAddress}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mailing label sheets as Word documents")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvenna makes a sheet of 30 identical mailing labels (US Letter, 3 across and\n"
    "10 down, for Avery 5160 and 8160 stock) as a Word document. Type one address,\n"
    "look at a picture of the finished sheet, and save the document. LibreOffice\n"
    "Writer does the word processing in the background.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HomePageAddress})
# Shared libraries are found by dpkg-shlibdeps, run from LibraryDepends.cmake rather than by
# CPack (which would add ldconfig calls for the private bridge library). The office is named
# here because the bridge library loads it from the office's own folder, which carries no shlibs
# information.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CORVENNA_OFFICE_PROGRAM_DIR})
# Then the package's times: see SourceDate.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/LibraryDepends.cmake
    ${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libreoffice-writer-nogui | libreoffice-writer, libreoffice-core-nogui | libreoffice-core, fonts-dejavu-core, fonts-liberation2, fonts-noto-core")
# Printing needs Qt's print support and the CUPS client library (found with the others); the
# print server itself is recommended, as a machine may print through another one's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# Debian wants a copyright file and a changelog in the package's documentation folder.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/corvenna)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${docdir})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
    VERBATIM)
add_custom_target(corvenna_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${docdir})
set(manpage ${CMAKE_BINARY_DIR}/packaging/corvenna.1.gz)
add_custom_command(OUTPUT ${manpage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/corvenna.1 > ${manpage}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corvenna.1
    VERBATIM)
add_custom_target(corvenna_manpage ALL DEPENDS ${manpage})
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
