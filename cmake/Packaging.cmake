# What `cmake --install` puts in place beside the binary, and the Debian
# package `cpack -G DEB` makes of it (run in the build folder).
include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/docs/velm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completion/velm.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velm)

set(CPACK_PACKAGE_NAME velm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velm")
set(CPACK_PACKAGE_CONTACT "velm maintainers <maintainers@velm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print text and PostScript files n-up on PostScript printers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "velm prints plain-text and PostScript files with several reduced pages on each side\n"
       "of a sheet: n-up grids, booklets and duplex on simplex printers, with headers and\n"
       "borders.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C++ runtime is linked in; the C library and qpdf's are needed at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libqpdf29, zlib1g, libdeflate0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, ghostscript, poppler-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
