# `make package`: a Debian package of what cmake/Install.cmake installs,
# under /usr, with its library dependencies worked out by dpkg-shlibdeps.

set(VU2VU_MAINTAINER "VU2VU developers <vu2vu@users.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# Debian wants the licence and a changelog in /usr/share/doc/<package>; the
# licence file there points at the system's copy of the GPL text.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cD
                OUTPUT_VARIABLE VU2VU_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VU2VU_CHANGELOG_DATE)
  string(TIMESTAMP VU2VU_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" VU2VU_COPYRIGHT_YEAR "${VU2VU_CHANGELOG_DATE}")
configure_file(${CMAKE_SOURCE_DIR}/data/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(vu2vu-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vu2vu)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vu2vu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VU2VU_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool for modding the data files of Vortani 2")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VU2VU opens the archive files of Vortani 2 (PC and PlayStation 1 releases),
shows what they hold - textures, pictures, music, sound effects - takes
pieces out as ordinary files (TIM, BMP, PNG, MP3, raw data) and puts changed
pieces back, rewriting the game file safely with an optional backup.
.
The package holds the window program VU2VU and the command-line companion
vu2vu-cli for scripts and batch work.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's font: a free Tahoma registered at start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
include(CPack)
