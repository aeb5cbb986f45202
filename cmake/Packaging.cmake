# Installing calorix like a desktop program: the binary, a desktop entry, an icon and a man page,
# and a Debian package built from the same install rules.
include(GNUInstallDirs)

install(TARGETS calorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/calorix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/calorix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/calorix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "calorix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "calorix developers <calorix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live graphs of the machine's temperature sensors")
set(CPACK_PACKAGE_DESCRIPTION
    "calorix finds GPU, CPU and motherboard temperature sensors and draws them as live graphs in one X11 window.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# The library dependencies (libx11-6, libxext6, libc6, ...) come from dpkg-shlibdeps on the built binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
