# The program's desktop files, under the one desktop id that app/shell/desktop_id.h names in the
# code (the install test checks that the two agree):
#   share/applications/<id>.desktop           the launcher entry (the dock's badge names it too)
#   share/metainfo/<id>.metainfo.xml          AppStream metainfo, for software centres
#   share/icons/hicolor/scalable/apps/<id>.svg and share/icons/hicolor/<n>x<n>/apps/<id>.png
# The PNG sizes are rendered from desktop/<id>.svg at build time with Qt's SVG renderer
# (halvo_render_icon); the program depends on them, so building `halvo` alone leaves nothing to
# install unbuilt. Every rule is of the component "desktop". Included once from the top-level
# CMakeLists, after app/ and after the program's own install rule.
include(GNUInstallDirs)
set(HALVO_DESKTOP_ID app.halvo.Halvo)
set(HALVO_DESKTOP_SOURCE ${CMAKE_SOURCE_DIR}/desktop)
set(HALVO_DESKTOP_BUILD ${CMAKE_BINARY_DIR}/desktop)
set(HALVO_ICON_SIZES 16 24 32 48 64 128 256 512)

find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Svg)
add_executable(halvo_render_icon ${HALVO_DESKTOP_SOURCE}/render_icon.cpp)
target_link_libraries(halvo_render_icon PRIVATE Qt6::Gui Qt6::Svg halvo_warnings)

set(halvo_icon_arguments)
set(halvo_icon_files)
foreach(size IN LISTS HALVO_ICON_SIZES)
  set(png ${HALVO_DESKTOP_BUILD}/icons/${size}x${size}/${HALVO_DESKTOP_ID}.png)
  list(APPEND halvo_icon_arguments ${size} ${png})
  list(APPEND halvo_icon_files ${png})
  file(MAKE_DIRECTORY ${HALVO_DESKTOP_BUILD}/icons/${size}x${size})
endforeach()
add_custom_command(OUTPUT ${halvo_icon_files}
  COMMAND halvo_render_icon ${HALVO_DESKTOP_SOURCE}/${HALVO_DESKTOP_ID}.svg ${halvo_icon_arguments}
  DEPENDS halvo_render_icon ${HALVO_DESKTOP_SOURCE}/${HALVO_DESKTOP_ID}.svg
  COMMENT "Rendering the program's icon sizes"
  VERBATIM)
add_custom_target(halvo_icons ALL DEPENDS ${halvo_icon_files})
add_dependencies(halvo halvo_icons)
# The release in the metainfo is the project's version.
configure_file(${HALVO_DESKTOP_SOURCE}/${HALVO_DESKTOP_ID}.metainfo.xml
  ${HALVO_DESKTOP_BUILD}/${HALVO_DESKTOP_ID}.metainfo.xml @ONLY)

install(FILES ${HALVO_DESKTOP_SOURCE}/${HALVO_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT desktop)
install(FILES ${HALVO_DESKTOP_BUILD}/${HALVO_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT desktop)
install(FILES ${HALVO_DESKTOP_SOURCE}/${HALVO_DESKTOP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
foreach(size IN LISTS HALVO_ICON_SIZES)
  install(FILES ${HALVO_DESKTOP_BUILD}/icons/${size}x${size}/${HALVO_DESKTOP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
endforeach()
