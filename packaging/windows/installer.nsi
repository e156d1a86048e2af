; The Windows installer of the desktop program and the tool (Debian's makensis):
;   makensis -DVERSION=1.0.0.0 -DBIN_DIR=... -DICON=... -DLICENCE=... -DOUT_FILE=... installer.nsi
; Both programs go to Program Files, a Start menu entry starts the desktop program, and an
; uninstaller is registered in Apps & Features. /S installs and uninstalls silently.
; 64-bit, as the programs are (a 32-bit installer would need the 32-bit Windows layer too).
; It also makes the folder in which every user's programs take the speakerphones' locks,
; %ProgramData%\ORVANE-12 FW-Updater\locks, with the access list of lock-folder.sddl, and
; the uninstaller removes it.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh

!define PRODUCT "ORVANE-12 FW-Updater"
; The lock folder's access list, the same for the folder and its parent (an SDDL string;
; an MSI takes it as it is): owned by the administrators; the system and the
; administrators may do anything; users may look in and make files, but no folders;
; each file's maker and every other user may read and write it, but none of them may
; remove it, rename it or change who may use it (OWNER RIGHTS, OW, takes from its maker
; the right to change its access list that an owner otherwise has). So no user can take
; a lock file from the others, nor replace the folder or what is in it.
!define /file LOCK_FOLDER_SDDL "${__FILEDIR__}\lock-folder.sddl"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANE-12 FW-Updater"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "ORVANE-12"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${LICENCE}"

; A link or a file at path (which a user could have put there before this installation)
; is removed as what it is, never followed.
!macro RemoveUnlessFolder path
  System::Call 'kernel32::GetFileAttributesW(w "${path}") i .r0'
  ${If} $0 <> -1
    IntOp $1 $0 & 0x410  ; FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY
    ${If} $1 = 0x410
      RMDir "${path}"
    ${ElseIf} $1 <> 0x10
      Delete "${path}"
    ${EndIf}
  ${EndIf}
!macroend

!macro GiveLockFolderAccess path
  System::Call 'advapi32::SetFileSecurityW(w "${path}", i 5, p r2) i .r0'  ; owner and access list
  ${If} $0 = 0
    MessageBox MB_ICONSTOP "The access list of ${path} cannot be set." /SD IDOK
    Abort
  ${EndIf}
!macroend

Section "Install"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\orvane12-updater.exe"
  File "${BIN_DIR}\orvane12-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\orvane12-updater.exe" "" \
    "$INSTDIR\orvane12-updater.exe" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane12-updater.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ORVANE-12"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The lock folder. Whatever stands at its places is made the installer's own: links and
  ; files go, folders are given the access list, and the files in them (locks left over, or
  ; made by someone before this installation) go.
  !insertmacro RemoveUnlessFolder "$APPDATA\${PRODUCT}"
  !insertmacro RemoveUnlessFolder "$APPDATA\${PRODUCT}\locks"
  CreateDirectory "$APPDATA\${PRODUCT}\locks"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${LOCK_FOLDER_SDDL}", i 1, *p .r2, p 0) i .r0'
  ${If} $0 = 0
    MessageBox MB_ICONSTOP "The lock folder's access list cannot be made." /SD IDOK
    Abort
  ${EndIf}
  !insertmacro GiveLockFolderAccess "$APPDATA\${PRODUCT}"
  !insertmacro GiveLockFolderAccess "$APPDATA\${PRODUCT}\locks"
  System::Call 'kernel32::LocalFree(p r2)'
  Delete "$APPDATA\${PRODUCT}\locks\*.*"
  Delete "$APPDATA\${PRODUCT}\*.*"
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\orvane12-updater.exe"
  Delete "$INSTDIR\orvane12-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The lock folder and the lock files in it; nothing in it is followed.
  Delete "$APPDATA\${PRODUCT}\locks\*.*"
  RMDir "$APPDATA\${PRODUCT}\locks"
  Delete "$APPDATA\${PRODUCT}\*.*"
  RMDir "$APPDATA\${PRODUCT}"
SectionEnd
