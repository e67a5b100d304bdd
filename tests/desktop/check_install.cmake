# Installs the build into a fresh temporary prefix and checks the desktop files there: the
# program, the desktop entry, the metainfo and the icons under the one desktop id (the one the
# code names in app/shell/desktop_id.h), with desktop-file-validate and appstreamcli validate.
# Run as: cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DPREFIX=<empty folder> -P check_install.cmake
# on a release build (the whole install, the program included), or with -DCOMPONENT=desktop on a
# developer build, which installs no program (the desktop files alone).
file(REMOVE_RECURSE "${PREFIX}")
set(component_arguments)
if(DEFINED COMPONENT)
  set(component_arguments --component "${COMPONENT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${component_arguments}
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE install_said)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed}): ${install_said}")
endif()

file(STRINGS "${SOURCE_DIR}/app/shell/desktop_id.h" id_line REGEX "kDesktopId\\[\\] = \"")
string(REGEX REPLACE ".*kDesktopId\\[\\] = \"([^\"]+)\".*" "\\1" id "${id_line}")
if(id STREQUAL "")
  message(FATAL_ERROR "no desktop id in app/shell/desktop_id.h")
endif()

set(expected
  share/applications/${id}.desktop
  share/metainfo/${id}.metainfo.xml
  share/icons/hicolor/scalable/apps/${id}.svg
  share/icons/hicolor/16x16/apps/${id}.png
  share/icons/hicolor/48x48/apps/${id}.png
  share/icons/hicolor/256x256/apps/${id}.png
  share/icons/hicolor/512x512/apps/${id}.png)
if(NOT DEFINED COMPONENT)
  list(APPEND expected bin/halvo)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The entry names the icon and the metainfo the entry, by the same id.
file(READ "${PREFIX}/share/applications/${id}.desktop" entry)
if(NOT entry MATCHES "\nIcon=${id}\n")
  message(FATAL_ERROR "the desktop entry does not name the icon ${id}")
endif()
file(READ "${PREFIX}/share/metainfo/${id}.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<id>${id}</id>" OR NOT metainfo MATCHES "<launchable type=\"desktop-id\">${id}.desktop</launchable>")
  message(FATAL_ERROR "the metainfo does not name ${id}")
endif()

execute_process(COMMAND desktop-file-validate "${PREFIX}/share/applications/${id}.desktop"
  RESULT_VARIABLE entry_valid OUTPUT_VARIABLE entry_said ERROR_VARIABLE entry_said)
if(NOT entry_valid EQUAL 0 OR NOT entry_said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${entry_said}")
endif()
execute_process(COMMAND appstreamcli validate --no-net --explain "${PREFIX}/share/metainfo/${id}.metainfo.xml"
  RESULT_VARIABLE metainfo_valid OUTPUT_VARIABLE metainfo_said ERROR_VARIABLE metainfo_said)
if(NOT metainfo_valid EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${metainfo_said}")
endif()

# The rendered icons are the sizes they claim.
foreach(size 16 48 256)
  file(READ "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png" header LIMIT 24 HEX)
  # PNG signature, IHDR length and type, then the width and height as 32-bit big-endian numbers.
  string(SUBSTRING "${header}" 32 8 width_hex)
  math(EXPR width "0x${width_hex}")
  if(NOT width EQUAL size)
    message(FATAL_ERROR "the ${size}x${size} icon is ${width} wide")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
