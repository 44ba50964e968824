# The version header, the install layout and the Debian package.
#
# Included from the top-level CMakeLists.txt before the subdirectories, so that
# every target sees the version header; the install rules need the program's
# target and are therefore deferred to the end of the top-level directory.
include(GNUInstallDirs)

# project(VERSION) is the one place the version lives: the program shows it
# through this header and the package carries it in its name.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/zrl8_version.h
  CONTENT "#pragma once\n\n#ifndef ZRL8_VERSION\n#define ZRL8_VERSION \"@PROJECT_VERSION@\"\n#endif\n" @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
include(${CMAKE_CURRENT_LIST_DIR}/UsbIds.cmake)

set(ZRL8_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zrl8)
set(ZRL8_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd unit is installed, below the prefix")
set(ZRL8_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rules are installed, below the prefix")
set(ZRL8_TMPFILES_DIR lib/tmpfiles.d CACHE STRING "Where the tmpfiles.d entry is installed, below the prefix")
set(ZRL8_MAINTAINER "ZRL 8 maintainers <maintainers@users.noreply.c-seed-9fc352d7.example>"
  CACHE STRING "The maintainer named in the Debian package")
set(ZRL8_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZRL8_GENERATED_DOC_DIR ${PROJECT_BINARY_DIR}/generated/doc)
set(ZRL8_APPSTREAM_ID org.zrl8.zrl8)

# The release texts carry the build's date (SOURCE_DATE_EPOCH when set, so
# that a rebuild makes the same files).
string(TIMESTAMP ZRL8_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZRL8_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${ZRL8_PACKAGING_DIR}/${ZRL8_APPSTREAM_ID}.metainfo.xml.in
  ${ZRL8_GENERATED_DOC_DIR}/${ZRL8_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${ZRL8_PACKAGING_DIR}/60-zrl8.rules.in ${ZRL8_GENERATED_DOC_DIR}/60-zrl8.rules @ONLY)

# The man page is written in scdoc and compressed the way Debian ships pages.
find_program(ZRL8_SCDOC scdoc)
find_program(ZRL8_GZIP gzip)
set(ZRL8_GENERATED_DOCS)
if(ZRL8_SCDOC AND ZRL8_GZIP)
  set(man ${ZRL8_GENERATED_DOC_DIR}/zrl8.1.gz)
  add_custom_command(OUTPUT ${man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZRL8_GENERATED_DOC_DIR}
    # Through a file, not a pipe: a page scdoc refuses must fail the build.
    COMMAND sh -c "set -e; '${ZRL8_SCDOC}' < '${ZRL8_PACKAGING_DIR}/zrl8.1.scd' > '${man}.tmp'; '${ZRL8_GZIP}' -9n < '${man}.tmp' > '${man}'; rm '${man}.tmp'"
    DEPENDS ${ZRL8_PACKAGING_DIR}/zrl8.1.scd
    COMMENT "Building the manual page zrl8(1)"
    VERBATIM)
  list(APPEND ZRL8_GENERATED_DOCS ${man})
else()
  message(WARNING "scdoc or gzip not found: no manual page (scripts/deps.sh installs scdoc)")
endif()

# Debian wants the changelog of the package compressed beside its copyright.
if(ZRL8_GZIP)
  configure_file(${ZRL8_PACKAGING_DIR}/changelog.in ${ZRL8_GENERATED_DOC_DIR}/changelog @ONLY)
  set(changelog ${ZRL8_GENERATED_DOC_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${ZRL8_GZIP} -9nkf ${ZRL8_GENERATED_DOC_DIR}/changelog
    DEPENDS ${ZRL8_GENERATED_DOC_DIR}/changelog
    VERBATIM)
  list(APPEND ZRL8_GENERATED_DOCS ${changelog})
endif()
add_custom_target(zrl8_docs ALL DEPENDS ${ZRL8_GENERATED_DOCS})

macro(zrl8_install_rules)
  install(TARGETS zrl8 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ZRL8_RUNTIME_DIR}/english.lng ${ZRL8_RUNTIME_DIR}/varnik.jpg
    DESTINATION ${ZRL8_DATA_INSTALL_DIR})

  install(FILES ${ZRL8_PACKAGING_DIR}/zrl8.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZRL8_GENERATED_DOC_DIR}/${ZRL8_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${ZRL8_PACKAGING_DIR}/icons/zrl8.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 128)
    install(FILES ${ZRL8_PACKAGING_DIR}/icons/zrl8-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zrl8.png)
  endforeach()

  if(ZRL8_SCDOC AND ZRL8_GZIP)
    install(FILES ${ZRL8_GENERATED_DOC_DIR}/zrl8.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(ZRL8_GZIP)
    install(FILES ${ZRL8_GENERATED_DOC_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${ZRL8_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Shipped, never enabled: the user chooses to run the clock as a service.
  install(FILES ${ZRL8_PACKAGING_DIR}/zrl8-clock.service ${ZRL8_PACKAGING_DIR}/zrl8-clock@.service
    DESTINATION ${ZRL8_SYSTEMD_UNIT_DIR})
  install(FILES ${ZRL8_GENERATED_DOC_DIR}/60-zrl8.rules DESTINATION ${ZRL8_UDEV_RULES_DIR})
  # The directory of the port locks, made at boot.
  install(FILES ${ZRL8_PACKAGING_DIR}/zrl8.tmpfiles DESTINATION ${ZRL8_TMPFILES_DIR} RENAME zrl8.conf)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME zrl8)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${ZRL8_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for eight-channel relay boards")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZRL8_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # Library dependencies come from the binary. Qt loads its window-system
  # plugin at run time, which no linker record shows, so that one is named.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
  # The summary is the synopsis line; this is the long description below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZRL 8 switches the relays of an eight-channel relay board, one relay per bit
of a byte written to a parallel port (LPT1 or LPT2), a USB board (FTDI
bit-bang or HID relay) or a Modbus board.

The desktop program plays timed programs of relay patterns, runs a weekly
switch clock and switches channels from the keyboard. Without a display,
the zrl8 command sets a pattern, plays a program or runs the switch clock,
also as a systemd service that is shipped disabled.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZRL8_PACKAGING_DIR}/debian/postinst ${ZRL8_PACKAGING_DIR}/debian/prerm
    ${ZRL8_PACKAGING_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)

  if(ZRL8_BUILD_TESTS)
    add_test(NAME installed_program
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/installed_program.sh
              ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(installed_program PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
endmacro()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zrl8_install_rules)
