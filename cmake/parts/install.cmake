# `cmake --install`: the executable, the engine-side helper where app/main.cpp
# looks for it, and the desktop integration (scheme handler, icons, metadata).

install(TARGETS talmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS talmo_webext LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/talmo)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.talmo.desktop.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.talmo.desktop.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(TALMO_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 source)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${source}
          DESTINATION ${TALMO_ICON_DIR}/${size}/apps RENAME com.talmo.desktop.png)
endforeach()
