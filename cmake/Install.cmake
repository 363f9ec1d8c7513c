# What `cmake --install` puts where (GNUInstallDirs): the programs, the
# decoder plug-ins in a library folder of the program's own, and what a
# desktop needs to list the window and a shell to document the command line.

install(TARGETS vu2vu-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS bassflac LIBRARY DESTINATION ${VU2VU_PLUGIN_DIR})
set(VU2VU_COMPLETION ${CMAKE_BINARY_DIR}/data/vu2vu-cli.bash)
add_custom_command(
  OUTPUT ${VU2VU_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DKIND_WORDS=$<TARGET_FILE:kind-words> -DIN=${CMAKE_SOURCE_DIR}/data/vu2vu-cli.bash.in
          -DOUT=${VU2VU_COMPLETION} -P ${CMAKE_SOURCE_DIR}/cmake/BashCompletion.cmake
  DEPENDS kind-words ${CMAKE_SOURCE_DIR}/data/vu2vu-cli.bash.in ${CMAKE_SOURCE_DIR}/cmake/BashCompletion.cmake
  VERBATIM)
add_custom_target(vu2vu-cli-completion ALL DEPENDS ${VU2VU_COMPLETION})
install(FILES ${VU2VU_COMPLETION}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vu2vu-cli)

# Manual pages from the programs' own --help, so they never drift from it.
find_program(VU2VU_HELP2MAN help2man)
# INCLUDE: an optional help2man include file with more sections.
function(vu2_man_page target summary)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(include)
  if(ARGN)
    set(include --include=${ARGN})
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VU2VU_HELP2MAN} --no-info --no-discard-stderr --name=${summary} ${include}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${ARGN}
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
if(VU2VU_HELP2MAN)
  set(sections ${CMAKE_BINARY_DIR}/man/vu2vu-cli-subcommands.h2m)
  add_custom_command(
    OUTPUT ${sections}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vu2vu-cli> -DOUT=${sections}
            -P ${CMAKE_SOURCE_DIR}/cmake/CliManSections.cmake
    DEPENDS vu2vu-cli ${CMAKE_SOURCE_DIR}/cmake/CliManSections.cmake
    VERBATIM)
  vu2_man_page(vu2vu-cli "read and change the data files of Vortani 2" ${sections})
else()
  message(WARNING "help2man not found: no manual pages (scripts/install-deps installs it)")
endif()

if(NOT VU2VU_GUI)
  return()
endif()

install(TARGETS VU2VU RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VU2VU_HELP2MAN)
  vu2_man_page(VU2VU "see, extract and replace what the data files of Vortani 2 hold")
endif()

# The address where the README's screenshot (docs/window.png) is published;
# software centres fetch it from there.
set(VU2VU_SCREENSHOT_URL "https://vu2vu.invalid/docs/window.png"
    CACHE STRING "Web address of docs/window.png for the AppStream file")
# The release date is the last commit's, so rebuilding the same source gives
# the same file.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs
                OUTPUT_VARIABLE VU2VU_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VU2VU_RELEASE_DATE)
  string(TIMESTAMP VU2VU_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

set(VU2VU_DESKTOP_FILE ${CMAKE_BINARY_DIR}/data/${VU2VU_APP_ID}.desktop)
set(VU2VU_METAINFO_FILE ${CMAKE_BINARY_DIR}/data/${VU2VU_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/data/vu2vu.desktop.in ${VU2VU_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vu2vu.metainfo.xml.in ${VU2VU_METAINFO_FILE} @ONLY)
install(FILES ${VU2VU_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VU2VU_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon in the theme's sizes, drawn by the same code as the window's; the
# list is the sizes ProgramIcon() draws (app/Artwork.cpp).
set(VU2VU_ICON_SIZES 16 24 32 48 64 128 256)
set(icons)
foreach(size IN LISTS VU2VU_ICON_SIZES)
  list(APPEND icons ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${VU2VU_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icons}
  COMMAND render-icons ${CMAKE_BINARY_DIR}/icons/hicolor ${VU2VU_APP_ID}
  DEPENDS render-icons
  VERBATIM)
add_custom_target(vu2vu-icons ALL DEPENDS ${icons})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
