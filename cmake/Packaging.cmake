# Installing calorix like a desktop program: the binary, a desktop entry, an icon, a man page, the
# copyright and changelog, and a Debian package built from the same install rules that passes
# lintian.
include(GNUInstallDirs)

# Every directory the install rules make is rwxr-xr-x, whatever the umask of the one installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The changelog is in Debian's format; its latest entry names the version and who made it, and
# that version must be the project's.
set(CALORIX_CHANGELOG ${PROJECT_SOURCE_DIR}/data/changelog)
file(STRINGS ${CALORIX_CHANGELOG} calorix_changelog_lines)
list(GET calorix_changelog_lines 0 calorix_changelog_head)
if(NOT calorix_changelog_head MATCHES "^calorix \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/changelog starts with '${calorix_changelog_head}': its latest entry must be "
                      "for calorix ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS calorix_changelog_lines)
  if(line MATCHES "^ -- (.+>)  ")
    set(CALORIX_MAINTAINER "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()

# The copyright file (Debian's machine-readable format) carries LICENSE: its copyright line and,
# indented, its text.
set(CALORIX_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CALORIX_LICENSE}
             ${CALORIX_CHANGELOG})
file(READ ${CALORIX_LICENSE} calorix_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*)" calorix_license_parts "${calorix_license}")
set(CALORIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" calorix_license_text)
string(REPLACE "\n\n" "\n.\n" calorix_license_text "${calorix_license_text}")
string(REPLACE "\n" "\n " CALORIX_LICENSE_TEXT " ${calorix_license_text}")
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${PROJECT_BINARY_DIR}/data/copyright @ONLY)

# The man page and the changelog are installed compressed as Debian wants them: gzip -9 without a
# name or time stamp, so that the same sources give the same bytes. They are made with the program,
# so every build of calorix can be installed.
set(calorix_compressed)
foreach(source data/calorix.1 data/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${PROJECT_BINARY_DIR}/data/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${PROJECT_SOURCE_DIR}/${source} ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND calorix_compressed ${output})
endforeach()
add_custom_target(calorix_installed_data DEPENDS ${calorix_compressed})
add_dependencies(calorix calorix_installed_data)

install(TARGETS calorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/calorix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/calorix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_BINARY_DIR}/data/calorix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/data/copyright ${PROJECT_BINARY_DIR}/data/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "calorix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${CALORIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live graphs of the machine's temperature sensors")
# Debian shows the description in 80 columns; the line breaks stay as written here.
set(CPACK_PACKAGE_DESCRIPTION
    "calorix finds the machine's temperature sensors, NVIDIA GPUs through
nvidia-smi, the kernel's hwmon inputs and its thermal zones, samples them on
an interval and draws them as live graphs in one X11 window: one panel per
sensor, stacked or in a grid, or all of them on one axis, with an alarm
threshold line and twelve colour themes.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The library dependencies (libx11-6, libxext6, libc6, ...) come from dpkg-shlibdeps on the built binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
