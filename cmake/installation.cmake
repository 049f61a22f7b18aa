# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]      the programs, desktop entry, icon,
#                                             AppStream file and manual pages
#   cmake --build build --target package      build/tavrin_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, once every target exists.

include(GNUInstallDirs)

set(TAVRIN_ID org.tavrin.Tavrin)  # desktop entry and AppStream component

foreach(programme tavrin tavrin-redresser)
  if(TARGET ${programme})
    install(TARGETS ${programme} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET tavrin)
  install(FILES data/${TAVRIN_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${TAVRIN_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/tavrin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Manual pages, compressed as Debian installs them when gzip is there: the
# English ones (data/man/en/) in man1, the French ones (data/man/) in fr/man1.
find_program(TAVRIN_GZIP gzip)
foreach(programme tavrin tavrin-redresser)
  if(NOT TARGET ${programme})
    continue()
  endif()
  foreach(langue en fr)
    if(langue STREQUAL "en")
      set(page ${CMAKE_CURRENT_SOURCE_DIR}/data/man/en/${programme}.1)
      set(destination ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      set(page ${CMAKE_CURRENT_SOURCE_DIR}/data/man/${programme}.1)
      set(destination ${CMAKE_INSTALL_MANDIR}/fr/man1)
    endif()
    if(TAVRIN_GZIP)
      set(compressee ${CMAKE_CURRENT_BINARY_DIR}/man/${langue}/${programme}.1.gz)
      add_custom_command(OUTPUT ${compressee}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man/${langue}
        COMMAND ${TAVRIN_GZIP} -9 -n -c ${page} > ${compressee}
        DEPENDS ${page} VERBATIM)
      add_custom_target(man_${programme}_${langue} ALL DEPENDS ${compressee})
      install(FILES ${compressee} DESTINATION ${destination})
    else()
      install(FILES ${page} DESTINATION ${destination})
    endif()
  endforeach()
endforeach()

# ---- Debian package -------------------------------------------------------------
# The library dependencies are read from the programs by dpkg-shlibdeps
# (package dpkg-dev); the window also needs Qt's platform plugins, which no
# library names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_CONTACT "Tavrin <tavrin@localhost>")
# In English, as Debian's package descriptions are.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "straighten photos taken at an angle")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrin straightens a photo (JPEG, PNG, TIFF, WebP, HEIC) taken at an angle:
click the four corners of what should be a rectangle (a sheet, a painting, a
building's front) and the picture is resampled so that the shape becomes an upright rectangle.

The package holds the window (tavrin) and the command-line tool
tavrin-redresser, which also straightens batches of photos. Both speak
English and French, following the user's locale.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libheif is loaded when a HEIF file is first read, not linked: shlibdeps
# cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1 (>= 1.15)")
if(TARGET tavrin)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, qt6-qpa-plugins")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# ---- check of the installed package ------------------------------------------
# Builds the package, unpacks it into a scratch root and runs what it holds
# (scripts/verifier-paquet); not under the sanitizers, whose runtime the
# package would then depend on.
if(TAVRIN_TESTS AND NOT TAVRIN_SANITIZE AND TARGET tavrin-redresser)
  add_test(NAME installation.paquet
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/verifier-paquet ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(installation.paquet PROPERTIES LABELS installation TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
