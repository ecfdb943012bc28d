# What `cmake --install` puts on a system: the single executable, the menu
# entry, the logo as hicolor icons, the AppStream data and the manual page.
# The Debian package is staged from these (packaging/construire-paquet.sh).
include(GNUInstallDirs)

set(KORVEL_APP_ID "com.korvel.lustrado")
set(KORVEL_LOGOS "${CMAKE_SOURCE_DIR}/assets/public/medias/logos")

install(TARGETS korvel-lustrado RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${KORVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${KORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 256 512)
  install(FILES ${KORVEL_LOGOS}/logo-lustrado-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KORVEL_APP_ID}.png)
endforeach()
install(FILES ${KORVEL_LOGOS}/logo-lustrado-hdr.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KORVEL_APP_ID}.svg)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel-lustrado.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The installed executable binds every symbol at start-up so that, with relro,
# its whole offset table is read-only.
if(NOT KORVEL_SANITIZE)
  target_link_options(korvel-lustrado PRIVATE LINKER:-z,relro,-z,now)
endif()
