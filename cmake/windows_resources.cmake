# Writes the Windows resources of the executable (version resource, icon, execution manifest)
# from app.conf.json into ${CMAKE_BINARY_DIR}/generated/windows/. KORVANE_WINDOWS_RC names the
# resource script for the Windows build of the executable.
set(manifest_file ${CMAKE_SOURCE_DIR}/app.conf.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest_file})
file(READ ${manifest_file} manifest)

string(JSON version GET "${manifest}" version)
string(REPLACE "." "," KORVANE_RC_NUMERIC_VERSION "${version}")
string(APPEND KORVANE_RC_NUMERIC_VERSION ",0")
string(JSON KORVANE_RC_PRODUCT GET "${manifest}" productName)
string(JSON KORVANE_RC_FILE_VERSION GET "${manifest}" bundle windows fileVersion)
string(JSON KORVANE_RC_PRODUCT_VERSION GET "${manifest}" bundle windows productVersion)
string(JSON KORVANE_RC_COMPANY GET "${manifest}" bundle windows companyName)
string(JSON KORVANE_RC_DESCRIPTION GET "${manifest}" bundle windows fileDescription)
string(JSON KORVANE_RC_EXECUTION_LEVEL GET "${manifest}" bundle windows executionLevel)
string(JSON icon GET "${manifest}" bundle windows icon)
set(KORVANE_RC_ICON ${CMAKE_SOURCE_DIR}/${icon})

set(windows_dir ${CMAKE_BINARY_DIR}/generated/windows)
set(KORVANE_RC_MANIFEST ${windows_dir}/korvane.exe.manifest)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/korvane.exe.manifest.in ${KORVANE_RC_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/korvane.rc.in ${windows_dir}/korvane.rc @ONLY)
set(KORVANE_WINDOWS_RC ${windows_dir}/korvane.rc CACHE INTERNAL "Resource script of korvane.exe")
