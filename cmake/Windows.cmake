# The Windows build (MinGW-w64, see x86_64-w64-mingw32.cmake), included by the top
# CMakeLists.txt. Nothing here is needed on Linux.

# Windows 10 and later; the Win32 headers without their min/max macros and rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN
                        UNICODE _UNICODE)

# CLI11 and nlohmann-json are header-only: the build machine's Debian headers serve the
# Windows build as they are. Only their folders are put on the include path, never
# /usr/include itself, whose C library headers must not shadow MinGW's. Each package gets
# a small config file in the build tree, so that find_package finds it as on Linux.
set(ORVANE12_HOST_INCLUDE_DIR "/usr/include" CACHE PATH
    "Where the build machine keeps the CLI11 and nlohmann-json headers")
set(_host_view "${PROJECT_BINARY_DIR}/host-headers")
set(_host_packages "${PROJECT_BINARY_DIR}/host-packages")
foreach(entry "CLI11;CLI11::CLI11;CLI;CLI/CLI.hpp"
              "nlohmann_json;nlohmann_json::nlohmann_json;nlohmann;nlohmann/json.hpp")
  list(GET entry 0 package)
  list(GET entry 1 target)
  list(GET entry 2 folder)
  list(GET entry 3 header)
  if(NOT EXISTS "${ORVANE12_HOST_INCLUDE_DIR}/${header}")
    message(FATAL_ERROR "${package}: no ${ORVANE12_HOST_INCLUDE_DIR}/${header} "
                        "(Debian: libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(MAKE_DIRECTORY "${_host_view}")
  if(NOT IS_SYMLINK "${_host_view}/${folder}")
    file(CREATE_LINK "${ORVANE12_HOST_INCLUDE_DIR}/${folder}" "${_host_view}/${folder}" SYMBOLIC)
  endif()
  file(CONFIGURE OUTPUT "${_host_packages}/${package}/${package}Config.cmake" CONTENT
"# Written by cmake/Windows.cmake: the build machine's headers of ${package}.
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${_host_view}\")
endif()
")
  set(${package}_DIR "${_host_packages}/${package}" CACHE PATH "" FORCE)
endforeach()

# GoogleTest built for Windows from Debian's source package (googletest).
if(ORVANE12_BUILD_TESTS)
  set(ORVANE12_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
      "GoogleTest's sources, built for Windows with the tests")
  if(NOT EXISTS "${ORVANE12_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${ORVANE12_GTEST_SOURCE_DIR} (Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${ORVANE12_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL
                   SYSTEM)
endif()

# The build's Windows programs (the image generator, the tests and their discovery) run
# under Wine, in a prefix of this build tree's own, made on first use. No display is
# needed: the programs are console programs.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ORVANE12_WINE NAMES wine wine-stable)
  find_program(ORVANE12_WINESERVER NAMES wineserver wineserver-stable)
  if(ORVANE12_WINE AND ORVANE12_WINESERVER)
    set(ORVANE12_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.in" "${PROJECT_BINARY_DIR}/wine-run"
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_BINARY_DIR}/wine-run")
    # Programs with windows: a prefix of their own and a display (Xvfb).
    set(ORVANE12_WINE_GUI_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix-gui")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run-gui.in" "${PROJECT_BINARY_DIR}/wine-run-gui"
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
  endif()
endif()

# orvane12_windows_manifest(TARGET): the programs' manifest (packaging/windows), so that
# arguments and file names reach the program as UTF-8 as they do on Linux.
enable_language(RC)
function(orvane12_windows_manifest target)
  set(rc "${PROJECT_BINARY_DIR}/windows-manifest.rc")
  if(NOT EXISTS "${rc}")
    file(CONFIGURE OUTPUT "${rc}" CONTENT
         "1 24 \"${PROJECT_SOURCE_DIR}/packaging/windows/orvane12.manifest\"\n")
  endif()
  target_sources(${target} PRIVATE "${rc}")
  set_property(SOURCE "${rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY
               OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/orvane12.manifest")
endfunction()

# orvane12_event_messages(TARGET): the programs' message table, the texts of their records in
# the Application event log (workers/UpdateRecord.mc), compiled by MinGW's windmc. The
# installers name the installed tool as the event source's message file.
find_program(ORVANE12_WINDMC NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-windmc
                                   x86_64-w64-mingw32-windmc windmc REQUIRED)
set(ORVANE12_EVENT_MESSAGES_DIR "${PROJECT_BINARY_DIR}/event-messages")
file(MAKE_DIRECTORY "${ORVANE12_EVENT_MESSAGES_DIR}")
add_custom_command(OUTPUT "${ORVANE12_EVENT_MESSAGES_DIR}/MSG00409.bin"
                   COMMAND ${ORVANE12_WINDMC} -U -r "${ORVANE12_EVENT_MESSAGES_DIR}"
                           -h "${ORVANE12_EVENT_MESSAGES_DIR}"
                           "${PROJECT_SOURCE_DIR}/workers/UpdateRecord.mc"
                   DEPENDS "${PROJECT_SOURCE_DIR}/workers/UpdateRecord.mc"
                   COMMENT "Compiling the event log's message table")
add_custom_target(orvane12_event_messages DEPENDS "${ORVANE12_EVENT_MESSAGES_DIR}/MSG00409.bin")
# windmc's own .rc names the table relative to itself; this one names it where it is.
file(CONFIGURE OUTPUT "${ORVANE12_EVENT_MESSAGES_DIR}/EventMessages.rc" CONTENT
     "LANGUAGE 0x9, 0x1\n1 MESSAGETABLE \"${ORVANE12_EVENT_MESSAGES_DIR}/MSG00409.bin\"\n")
function(orvane12_event_messages target)
  set(rc "${ORVANE12_EVENT_MESSAGES_DIR}/EventMessages.rc")
  target_sources(${target} PRIVATE "${rc}")
  add_dependencies(${target} orvane12_event_messages)
  set_property(SOURCE "${rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               "${ORVANE12_EVENT_MESSAGES_DIR}/MSG00409.bin")
endfunction()
