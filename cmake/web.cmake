# The web interface: built with Vite into a folder of the build tree, which the asset generator
# embeds into the executable. Rebuilt whenever a source of the interface changes.
find_program(KORVANE_NODE node REQUIRED)

set(KORVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
# Build folders configured while a stand-in page was embedded still name it in their cache.
if(KORVANE_WEB_DIST STREQUAL "${CMAKE_SOURCE_DIR}/tests/fixtures/web_dist")
  set_property(CACHE KORVANE_WEB_DIST PROPERTY VALUE ${CMAKE_BINARY_DIR}/web/dist)
endif()
# Written after every web build.
set(KORVANE_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)

if(NOT EXISTS ${KORVANE_WEB_DIR}/node_modules/vite/bin/vite.js)
  message(FATAL_ERROR "The web interface's packages are missing: run scripts/setup first")
endif()

file(GLOB_RECURSE KORVANE_WEB_SOURCES CONFIGURE_DEPENDS
  ${KORVANE_WEB_DIR}/src/*
  ${KORVANE_WEB_DIR}/build/*
  ${KORVANE_WEB_DIR}/public/*)

add_custom_command(
  OUTPUT ${KORVANE_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env
    VITE_API_HOST=${KORVANE_API_HOST}
    VITE_EXTRACT_HOST=${KORVANE_EXTRACT_HOST}
    VITE_SITE_HOST=${KORVANE_SITE_HOST}
    VITE_BANK_COMPANY=${KORVANE_BANK_COMPANY}
    VITE_BANK_ACCOUNT=${KORVANE_BANK_ACCOUNT}
    KORVANE_WEB_OUT=${KORVANE_WEB_DIST}
    ${KORVANE_NODE} node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${KORVANE_WEB_STAMP}
  WORKING_DIRECTORY ${KORVANE_WEB_DIR}
  DEPENDS ${KORVANE_WEB_SOURCES}
    ${KORVANE_WEB_DIR}/index.html
    ${KORVANE_WEB_DIR}/vite.config.js
    ${KORVANE_WEB_DIR}/package-lock.json
  COMMENT "Building the web interface"
  VERBATIM)
add_custom_target(korvane_web ALL DEPENDS ${KORVANE_WEB_STAMP})
