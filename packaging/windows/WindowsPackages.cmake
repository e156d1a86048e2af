# The Windows packages, included by packaging/CMakeLists.txt: the two programs as they ship
# (windows-programs/, signed), a zip of them, the NSIS installer and the MSI package, each
# signed. Sets ORVANE12_SETUP and ORVANE12_MSI (in the parent scope) where they can be made,
# and defines orvane12_windows_setup() and orvane12_windows_msi() for packages of other
# versions from the same programs (the tests' upgrades).
#
# Signatures (Authenticode, osslsigncode): with ORVANE12_SIGN_PFX and ORVANE12_SIGN_PASSWORD
# in the environment of the build, the publisher's certificate signs; without, a throwaway
# certificate made in the build tree (signing/), and the result is for testing only.
# ORVANE12_SIGN_TIMESTAMP_URL adds a time stamp (packaging/windows/sign.sh).

find_program(ORVANE12_MAKENSIS makensis)
find_program(ORVANE12_WIXL wixl)
find_program(ORVANE12_MSIBUILD msibuild)
find_program(ORVANE12_MSIINFO msiinfo)
find_program(ORVANE12_OSSLSIGNCODE osslsigncode)
find_program(ORVANE12_OPENSSL openssl)

set(windows_dir "${CMAKE_CURRENT_SOURCE_DIR}/windows")
set(ORVANE12_WINDOWS_FILES "${CMAKE_CURRENT_BINARY_DIR}/windows-programs")
set(ORVANE12_WINDOWS_FILES "${ORVANE12_WINDOWS_FILES}" PARENT_SCOPE)
# The MSI package's UpgradeCode: the same for every version, never to change. Each version's
# product code is made from it and the version.
set(ORVANE12_MSI_UPGRADE_CODE "5E0A3C47-2B8D-4C1F-9A6E-0F12C4D3B801")
set(ORVANE12_SIGN_DIR "${PROJECT_BINARY_DIR}/signing")
set(ORVANE12_SIGN_DIR "${ORVANE12_SIGN_DIR}" PARENT_SCOPE)

# sign_file: the command that signs a file in place, empty when nothing signs.
set(sign_file)
set(sign_depends)
if(ORVANE12_OSSLSIGNCODE AND ORVANE12_OPENSSL)
  set(sign_file sh "${windows_dir}/sign.sh" sign "${ORVANE12_SIGN_DIR}")
  # Made once per build tree, never committed; unused when a certificate is given.
  set(certificate "${ORVANE12_SIGN_DIR}/signer.pfx")
  add_custom_command(OUTPUT "${certificate}"
    COMMAND sh "${windows_dir}/sign.sh" test-certificate "${ORVANE12_SIGN_DIR}"
    DEPENDS "${windows_dir}/sign.sh"
    COMMENT "Making a throwaway certificate for test signatures")
  set(sign_depends "${certificate}" "${windows_dir}/sign.sh")
  if(DEFINED ENV{ORVANE12_SIGN_PFX})
    message(STATUS "Windows programs and packages: signed with $ENV{ORVANE12_SIGN_PFX}")
  else()
    message(STATUS "Windows programs and packages: signed with a throwaway test certificate, "
                   "for testing only (ORVANE12_SIGN_PFX names a real one)")
  endif()
else()
  message(STATUS "No osslsigncode or openssl (Debian: osslsigncode, openssl): "
                 "the Windows programs and packages are not signed")
endif()
if(sign_file)
  set(ORVANE12_WINDOWS_SIGNED ON PARENT_SCOPE)
else()
  set(ORVANE12_WINDOWS_SIGNED OFF PARENT_SCOPE)
endif()

# The MSI package's custom actions (the lock folder), with the access list of the .sddl.
set(sddl_file "${windows_dir}/lock-folder.sddl")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${sddl_file}")
file(READ "${sddl_file}" sddl)
string(STRIP "${sddl}" sddl)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/msi-actions/LockFolderSddl.h" CONTENT
"#pragma once
// The access list that the installers give the folder of the speakerphones' locks and its
// parent, from packaging/windows/lock-folder.sddl.
#define ORVANE12_LOCK_FOLDER_SDDL L\"${sddl}\"
")
add_library(orvane12-msi-actions SHARED windows/MsiActions.cpp)
set_target_properties(orvane12-msi-actions PROPERTIES PREFIX "")
target_include_directories(orvane12-msi-actions PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/msi-actions")
target_link_options(orvane12-msi-actions PRIVATE -static)
target_link_libraries(orvane12-msi-actions PRIVATE msi advapi32)

# What ships, copied and signed: the programs, the custom actions and the icon the MSI
# package shows.
set(shipped)
set(copy_and_sign)
foreach(target orvane12-updater orvane12-cli orvane12-msi-actions)
  set(file "${ORVANE12_WINDOWS_FILES}/$<TARGET_FILE_NAME:${target}>")
  list(APPEND copy_and_sign COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> "${file}")
  if(sign_file)
    list(APPEND copy_and_sign COMMAND ${sign_file} "${file}")
  endif()
endforeach()
set(icon "${PROJECT_SOURCE_DIR}/resources/icon/orvane12-updater.ico")
set(ORVANE12_WINDOWS_SHIPPED "${ORVANE12_WINDOWS_FILES}/orvane12-updater.exe"
    "${ORVANE12_WINDOWS_FILES}/orvane12-cli.exe" "${ORVANE12_WINDOWS_FILES}/orvane12-msi-actions.dll")
add_custom_command(OUTPUT ${ORVANE12_WINDOWS_SHIPPED} "${ORVANE12_WINDOWS_FILES}/orvane12-updater.ico"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVANE12_WINDOWS_FILES}"
  ${copy_and_sign}
  COMMAND ${CMAKE_COMMAND} -E copy "${icon}" "${ORVANE12_WINDOWS_FILES}/orvane12-updater.ico"
  DEPENDS orvane12-updater orvane12-cli orvane12-msi-actions "${icon}" ${sign_depends}
  COMMENT "Copying (and signing) what the Windows packages ship")
set(staged ${ORVANE12_WINDOWS_SHIPPED} "${ORVANE12_WINDOWS_FILES}/orvane12-updater.ico")
set(ORVANE12_WINDOWS_SHIPPED "${ORVANE12_WINDOWS_SHIPPED}" PARENT_SCOPE)
# What the functions below take, wherever they are called from.
set(packaging_variables windows_dir staged sign_depends sign_file icon ORVANE12_SIGN_DIR
    ORVANE12_WINDOWS_FILES ORVANE12_MSI_UPGRADE_CODE)
foreach(name IN LISTS packaging_variables)
  set_property(GLOBAL PROPERTY ORVANE12_WINDOWS_PACKAGING_${name} "${${name}}")
endforeach()
set_property(GLOBAL PROPERTY ORVANE12_WINDOWS_PACKAGING "${packaging_variables}")
macro(orvane12_windows_packaging)
  get_property(packaging_variables GLOBAL PROPERTY ORVANE12_WINDOWS_PACKAGING)
  foreach(name IN LISTS packaging_variables)
    get_property(${name} GLOBAL PROPERTY ORVANE12_WINDOWS_PACKAGING_${name})
  endforeach()
endmacro()

set(ORVANE12_ZIP "${PROJECT_BINARY_DIR}/orvane12-updater-${PROJECT_VERSION}-windows.zip")
add_custom_command(OUTPUT "${ORVANE12_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E chdir "${ORVANE12_WINDOWS_FILES}" ${CMAKE_COMMAND} -E tar cf
          "${ORVANE12_ZIP}" --format=zip orvane12-updater.exe orvane12-cli.exe
  DEPENDS ${staged}
  COMMENT "Zipping the two programs")
set(outputs "${ORVANE12_ZIP}")

# orvane12_windows_setup(VERSION OUT_FILE [COMPRESSOR]): the NSIS installer of the programs
# under that version (COMPRESSOR: NSIS's, solid lzma unless given).
function(orvane12_windows_setup version out)
  orvane12_windows_packaging()
  set(nsi "${windows_dir}/installer.nsi")
  set(licence "${PROJECT_SOURCE_DIR}/resources/licence/licence-en.txt")
  set(options)
  if(ARGC GREATER 2)
    list(APPEND options "-XSetCompressor /FINAL ${ARGV2}")
  endif()
  # The uninstaller it writes, as signed, for the signatures' test: signing/NAME-uninstall.exe.
  set(uninstaller)
  if(sign_file)
    get_filename_component(name "${out}" NAME_WLE)
    set(uninstaller "${ORVANE12_SIGN_DIR}/${name}-uninstall.exe")
    list(APPEND options "-DSIGN_SCRIPT=${windows_dir}/sign.sh" "-DSIGN_DIR=${ORVANE12_SIGN_DIR}"
         "-DUNINSTALLER_COPY=${uninstaller}")
  endif()
  add_custom_command(OUTPUT "${out}" BYPRODUCTS ${uninstaller}
    COMMAND ${ORVANE12_MAKENSIS} -V2 ${options} -DVERSION=${version}
            "-DBIN_DIR=${ORVANE12_WINDOWS_FILES}" "-DICON=${icon}" "-DLICENCE=${licence}"
            "-DMSI_UPGRADE_CODE={${ORVANE12_MSI_UPGRADE_CODE}}" "-DOUT_FILE=${out}" "${nsi}"
    DEPENDS "${nsi}" "${windows_dir}/lock-folder.sddl" ${staged} "${licence}" ${sign_depends}
    COMMENT "Making the installer ${version}")
endfunction()

# orvane12_windows_msi(VERSION OUT_FILE): the MSI package of the programs under that version.
function(orvane12_windows_msi version out)
  orvane12_windows_packaging()
  string(UUID product_code NAMESPACE "${ORVANE12_MSI_UPGRADE_CODE}" NAME "${version}" TYPE SHA1
         UPPER)
  set(signing)
  if(sign_file)
    set(signing "${windows_dir}/sign.sh" "${ORVANE12_SIGN_DIR}")
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND sh "${windows_dir}/make-msi.sh" "${windows_dir}/orvane12.wxs" "${ORVANE12_WINDOWS_FILES}"
            ${version} "${ORVANE12_MSI_UPGRADE_CODE}" "${product_code}" "${out}" ${signing}
    DEPENDS "${windows_dir}/orvane12.wxs" "${windows_dir}/make-msi.sh" ${staged} ${sign_depends}
    COMMENT "Making the MSI package ${version}")
endfunction()

if(ORVANE12_MAKENSIS)
  set(ORVANE12_SETUP "${PROJECT_BINARY_DIR}/orvane12-updater-setup-${PROJECT_VERSION}.exe")
  orvane12_windows_setup(${PROJECT_VERSION} "${ORVANE12_SETUP}")
  list(APPEND outputs "${ORVANE12_SETUP}")
  set(ORVANE12_SETUP "${ORVANE12_SETUP}" PARENT_SCOPE)
else()
  message(STATUS "No makensis (Debian: nsis): no installer")
endif()
if(ORVANE12_WIXL AND ORVANE12_MSIBUILD AND ORVANE12_MSIINFO)
  set(ORVANE12_MSI "${PROJECT_BINARY_DIR}/orvane12-updater-${PROJECT_VERSION}.msi")
  orvane12_windows_msi(${PROJECT_VERSION} "${ORVANE12_MSI}")
  list(APPEND outputs "${ORVANE12_MSI}")
  set(ORVANE12_MSI "${ORVANE12_MSI}" PARENT_SCOPE)
else()
  message(STATUS "No wixl or msibuild (Debian: wixl, msitools): no MSI package")
endif()
add_custom_target(orvane12_windows_packages ALL DEPENDS ${outputs})
