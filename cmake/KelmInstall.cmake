# Where the suite installs, in the GNU layout. libtolvex is the suite's own
# library, so it lives in a folder of its own under the library folder; the
# programs find it there through a RUNPATH relative to themselves, which keeps
# an installed tree working wherever its prefix is moved.
include(GNUInstallDirs)
set(KELM_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kelm)

find_program(KELM_HELP2MAN help2man REQUIRED)

# kelm_install_program(<target> SUMMARY <text> [DESKTOP <file.desktop> ICON <file.svg>])
# Installs a program of the suite in the program folder with its manual page
# and, for a desktop program, its menu entry and its scalable icon (named as
# the entry's Icon=). The manual page is made from the program's own --help
# when it is built, so it says what the program says; SUMMARY is its one-line
# description.
function(kelm_install_program target)
  cmake_parse_arguments(P "" "SUMMARY;DESKTOP;ICON" "" ${ARGN})
  if(P_UNPARSED_ARGUMENTS OR NOT P_SUMMARY OR (P_DESKTOP AND NOT P_ICON) OR (P_ICON AND NOT P_DESKTOP))
    message(FATAL_ERROR "kelm_install_program(${target}): SUMMARY is needed; DESKTOP and ICON go together")
  endif()
  set(manual ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(OUTPUT ${manual}.gz
    COMMAND ${KELM_HELP2MAN} --no-info --name=${P_SUMMARY} --version-string=${PROJECT_VERSION}
            --output=${manual} $<TARGET_FILE:${target}>
    COMMAND gzip -9 -n -f ${manual}
    DEPENDS ${target} VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${manual}.gz)
  install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  file(RELATIVE_PATH to_libs /${CMAKE_INSTALL_BINDIR} /${KELM_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libs}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(P_DESKTOP)
    install(FILES ${P_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${P_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endfunction()
