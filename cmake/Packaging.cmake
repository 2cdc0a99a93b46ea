# What `cmake --install` puts in place beside the binary, and the Debian
# package `cpack -G DEB` makes of it (run in the build folder).
include(GNUInstallDirs)

# The manual page and the changelog go compressed, as Debian's policy asks
# (gzip -n: no name or time stamp inside, so that a rebuild is identical).
find_program(VELM_GZIP gzip REQUIRED)
set(VELM_MAN_GZ ${CMAKE_BINARY_DIR}/velm.1.gz)
set(VELM_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VELM_MAN_GZ}
                   COMMAND ${VELM_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/docs/velm.1 > ${VELM_MAN_GZ}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/velm.1 VERBATIM)
add_custom_command(OUTPUT ${VELM_CHANGELOG_GZ}
                   COMMAND ${VELM_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog >
                           ${VELM_CHANGELOG_GZ}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(velm_documents ALL DEPENDS ${VELM_MAN_GZ} ${VELM_CHANGELOG_GZ})

install(FILES ${VELM_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completion/velm.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velm)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${VELM_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velm)
# The backend of velm printers, where CUPS looks for backends (not the
# multiarch library folder), by the scheme of their device URIs. Mode 0755:
# CUPS runs it as its unprivileged user, which is all it needs (it reads the
# document, starts velm and lp, and lp submits as the user who printed); a
# mode of 0700 would make it run as root.
# Installed as a target (stripped in the package like velm), then given the
# scheme's name.
install(TARGETS velm-backend RUNTIME DESTINATION lib/cups/backend
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/cups/backend/velm-backend\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/cups/backend/velm\")")

set(CPACK_PACKAGE_NAME velm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "velm")
set(CPACK_PACKAGE_CONTACT "velm maintainers <maintainers@velm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print text, PostScript and PDF files n-up on any printer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "velm prints plain-text, PostScript and PDF files with several reduced\n"
       "pages on each side of a sheet: n-up grids, booklets and duplex by hand\n"
       "on simplex printers, with headers and borders. It prints on any printer\n"
       "of the system's spooler or writes PostScript or PDF files.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C++ runtime and libdeflate are linked in; the C library and qpdf's are needed at run time,
# fontconfig and the URW fonts for the fonts embedded in PDF output, and
# fontconfig's and FreeType's for characters beyond the printer's fonts,
# FriBidi's for right-to-left text.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libqpdf29, libfontconfig1, libfreetype6, libfribidi0, fonts-urw-base35")
# The completion loads through bash-completion; the fonts draw Hebrew, Arabic, symbols (DejaVu),
# Chinese, Japanese and Korean.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "bash-completion, fonts-dejavu-core, fonts-wqy-microhei | fonts-noto-cjk | fonts-droid-fallback")
# cups-client for velm printers (lpadmin, lp) and the spooler.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, ghostscript, poppler-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
