# The Debian package of the suite: `cpack -G DEB` in the build folder. Its
# dependencies are computed by dpkg-shlibdeps from the binaries it holds, plus
# the Qt platform plugins, which the programs load at run time rather than link.
set(KELM_PACKAGE_NAME kelm-calibration)
set(KELM_PACKAGE_MAINTAINER "Kelm calibration developers <calibration@kelm.example.org>"
  CACHE STRING "Maintainer named in the Debian package")

# A native package: its changelog and copyright sit in its documentation folder,
# the changelog compressed as Debian wants it (no name or time stamp in the gzip).
set(package_docdir ${CMAKE_INSTALL_DATADIR}/doc/${KELM_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(kelm_package_changelog ALL DEPENDS changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${package_docdir})
# What a user reads first, and how the records are kept; the bench settings
# have their manual page, zov73er-bench.ini(5).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/records.md
  ${PROJECT_SOURCE_DIR}/docs/records-database.md
  DESTINATION ${package_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELM_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Kelm)
set(CPACK_PACKAGE_CONTACT ${KELM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration programs for 73xx data-acquisition boards")
set(CPACK_PACKAGE_DESCRIPTION
"Trimin calibrates the analog inputs of a 73xx PCI data-acquisition board and
Trimout its two analog outputs; each writes the computed constants to the
board and puts the previous ones back when a calibration is abandoned.
Without hardware the programs run against an emulated board, which boardsim
creates, feeds with voltages and reads like a bench meter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_STRIP_FILES ON)
include(CPack)
