# Where the suite installs, in the GNU layout. libtolvex is the suite's own
# library, so it lives in a folder of its own under the library folder; the
# programs find it there through a RUNPATH relative to themselves, which keeps
# an installed tree working wherever its prefix is moved.
include(GNUInstallDirs)
set(KELM_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kelm)

# kelm_install_program(<target> [DESKTOP <file.desktop> ICON <file.svg>])
# Installs a program of the suite in the program folder and, for a desktop
# program, its menu entry and its scalable icon (named as the entry's Icon=).
# Its manual page is written by hand in docs/man (kelm_manual_page).
function(kelm_install_program target)
  cmake_parse_arguments(P "" "DESKTOP;ICON" "" ${ARGN})
  if(P_UNPARSED_ARGUMENTS OR (P_DESKTOP AND NOT P_ICON) OR (P_ICON AND NOT P_DESKTOP))
    message(FATAL_ERROR "kelm_install_program(${target}): DESKTOP and ICON go together")
  endif()
  file(RELATIVE_PATH to_libs /${CMAKE_INSTALL_BINDIR} /${KELM_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libs}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(P_DESKTOP)
    install(FILES ${P_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${P_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endfunction()

# kelm_manual_page(<page.N.in>)
# Makes the manual page from its source, in section N as its name says, with
# @PROJECT_VERSION@ and the @KELM_MAN_...@ parts (the variables of that name)
# filled in, compressed as Debian wants it (no name or time stamp in the gzip),
# and installs it. The uncompressed page stays in the build folder, for the
# test that renders every page.
function(kelm_manual_page source)
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" page ${page})
  string(REGEX MATCH "[0-9]$" section ${page})
  if(NOT section)
    message(FATAL_ERROR "kelm_manual_page(${source}): the name must end in its section")
  endif()
  set(built ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(${source} ${built} @ONLY)
  add_custom_command(OUTPUT ${built}.gz
    COMMAND gzip -9 -n -c ${built} > ${built}.gz
    DEPENDS ${built} VERBATIM)
  string(MAKE_C_IDENTIFIER ${page} name)
  add_custom_target(manual_${name} ALL DEPENDS ${built}.gz)
  install(FILES ${built}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  set_property(GLOBAL APPEND PROPERTY KELM_MANUAL_PAGES ${built})
endfunction()
