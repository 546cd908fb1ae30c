# Where the suite installs, in the GNU layout. libtolvex is the suite's own
# library, so it lives in a folder of its own under the library folder; the
# programs find it there through a RUNPATH relative to themselves, which keeps
# an installed tree working wherever its prefix is moved.
include(GNUInstallDirs)
set(KELM_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kelm)

# kelm_install_program(<target> [DESKTOP <file.desktop> ICON <file.svg>])
# Installs a program of the suite in the program folder and, for a desktop
# program, its menu entry and its scalable icon (named as the entry's Icon=).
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
