# The program's texts in other languages than French.
#
#   po/<langue>.po             gettext catalogue of the core and the command
#                              line, built into locale/<langue>/LC_MESSAGES/tavrin.mo
#                              (beside the programs in the build tree, under
#                              share/locale once installed)
#   traductions/tavrin_<langue>.ts
#                              Qt Linguist catalogue of the window, built with
#                              lrelease into tavrin_<langue>.qm, embedded in the
#                              window as the resource :/traductions/
#
# French is the language of the sources: its gettext catalogue is made from
# the texts themselves (each its own translation), so that gettext stops at
# French when LANGUAGE lists it before another language.
# scripts/traductions checks that every text has its translation (a test) and
# brings the catalogues up to date with the sources.
#
# Included by the top-level CMakeLists.txt once the programs' targets exist.

include(GNUInstallDirs)

find_program(TAVRIN_XGETTEXT xgettext)
find_program(TAVRIN_MSGFMT msgfmt)
find_program(TAVRIN_MSGEN msgen)
find_program(TAVRIN_MSGINIT msginit)
find_program(TAVRIN_LRELEASE NAMES lrelease lrelease6 lrelease-qt6 HINTS /usr/lib/qt6/bin)
find_program(TAVRIN_LUPDATE NAMES lupdate lupdate6 lupdate-qt6 HINTS /usr/lib/qt6/bin)

# ---- gettext: core and command line ------------------------------------------------
set(TAVRIN_LOCALE_BUILD ${CMAKE_BINARY_DIR}/locale)
if(TAVRIN_XGETTEXT AND TAVRIN_MSGFMT AND TAVRIN_MSGEN AND TAVRIN_MSGINIT)
  file(GLOB_RECURSE sources_textes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
  set(modele ${CMAKE_BINARY_DIR}/po/tavrin.pot)
  add_custom_command(OUTPUT ${modele}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/po
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/traductions modele ${CMAKE_CURRENT_SOURCE_DIR} ${modele}
    DEPENDS ${sources_textes} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/traductions VERBATIM)

  set(catalogues_mo "")
  # French: the sources' texts as their own translations.
  set(fr_po ${CMAKE_BINARY_DIR}/po/fr.po)
  set(fr_mo ${TAVRIN_LOCALE_BUILD}/fr/LC_MESSAGES/tavrin.mo)
  add_custom_command(OUTPUT ${fr_mo}
    COMMAND ${TAVRIN_MSGINIT} --no-translator --no-wrap --locale=fr_FR.UTF-8 --input=${modele} --output-file=${fr_po}.vide
    COMMAND ${TAVRIN_MSGEN} --no-wrap -o ${fr_po} ${fr_po}.vide
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_LOCALE_BUILD}/fr/LC_MESSAGES
    COMMAND ${TAVRIN_MSGFMT} --check -o ${fr_mo} ${fr_po}
    DEPENDS ${modele} VERBATIM)
  list(APPEND catalogues_mo ${fr_mo})
  install(FILES ${fr_mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/fr/LC_MESSAGES)

  file(GLOB fichiers_po CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/po/*.po)
  foreach(po ${fichiers_po})
    get_filename_component(langue ${po} NAME_WE)
    set(mo ${TAVRIN_LOCALE_BUILD}/${langue}/LC_MESSAGES/tavrin.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_LOCALE_BUILD}/${langue}/LC_MESSAGES
      COMMAND ${TAVRIN_MSGFMT} --check -o ${mo} ${po}
      DEPENDS ${po} VERBATIM)
    list(APPEND catalogues_mo ${mo})
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${langue}/LC_MESSAGES)
  endforeach()
  add_custom_target(catalogues ALL DEPENDS ${catalogues_mo})
  foreach(cible tavrin tavrin-redresser test_cli test_fenetre)
    if(TARGET ${cible})
      add_dependencies(${cible} catalogues)
    endif()
  endforeach()
else()
  message(WARNING "gettext's tools (xgettext, msgfmt, msgen, msginit) not found: the programs speak French only")
endif()

# ---- Qt Linguist: the window -------------------------------------------------------
if(TARGET tavrin_fenetre)
  file(GLOB fichiers_ts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/traductions/tavrin_*.ts)
  if(TAVRIN_LRELEASE AND fichiers_ts)
    set(catalogues_qm "")
    foreach(ts ${fichiers_ts})
      get_filename_component(nom ${ts} NAME_WE)
      set(qm ${CMAKE_BINARY_DIR}/traductions/${nom}.qm)
      add_custom_command(OUTPUT ${qm}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/traductions
        COMMAND ${TAVRIN_LRELEASE} -silent ${ts} -qm ${qm}
        DEPENDS ${ts} VERBATIM)
      list(APPEND catalogues_qm ${qm})
    endforeach()
    qt_add_resources(tavrin_fenetre catalogues_fenetre PREFIX /traductions
      BASE ${CMAKE_BINARY_DIR}/traductions FILES ${catalogues_qm})
  else()
    message(WARNING "Qt's lrelease not found: the window speaks French only")
  endif()
endif()

# ---- the check: no text without its translation ---------------------------------------
if(TAVRIN_TESTS AND TAVRIN_XGETTEXT AND TAVRIN_MSGFMT)
  add_test(NAME traductions.completes
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/traductions verifier ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(traductions.completes PROPERTIES LABELS traductions
    ENVIRONMENT "LUPDATE=${TAVRIN_LUPDATE};LRELEASE=${TAVRIN_LRELEASE}")
endif()
