; The Windows installer of the desktop program and the tool (Debian's makensis):
;   makensis -DVERSION=1.0.0.0 -DBIN_DIR=... -DICON=... -DLICENCE=... -DOUT_FILE=...
;            -DMSI_UPGRADE_CODE={...} [-DSIGN_SCRIPT=sign.sh -DSIGN_DIR=... -DUNINSTALLER_COPY=...]
;            installer.nsi
; Both programs go to Program Files, a Start menu entry starts the desktop program, and an
; uninstaller is registered in Apps & Features. /S installs and uninstalls silently.
; 64-bit, as the programs are (a 32-bit installer would need the 32-bit Windows layer too).
; It also makes the folder in which every user's programs take the speakerphones' locks,
; %ProgramData%\ORVANE-12 FW-Updater\locks, with the access list of lock-folder.sddl,
; registers the programs' event log source, and the uninstaller removes them.
; Installed again, it replaces the installed copy where it is (a newer or an older version,
; or the same one: a repair), with one entry in Apps & Features. It changes nothing while a
; program of it runs: it asks to close it, or, silent, ends with exit code 2. Both the
; installer and the uninstaller add what they did, or why not, to a log:
; %TEMP%\ORVANE-12 FW-Updater setup.log, or the file of /LOG=FILE.
; With SIGN_SCRIPT, the installer and the uninstaller it carries are signed (sign.sh).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include FileFunc.nsh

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
; The Application log's source of both programs; the messages are in the tool.
!define EVENT_LOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\ORVANE-12 FW-Updater"
; The desktop program's single-instance mutex. Local\: one per session, so an installer in
; another session (another user's, or a deployment service's) does not see it; there the
; programs' files, which Windows keeps from being written while they run, tell.
!define MUTEX "Local\ORVANE-12-FW-UPDATER-MUTEX"
; MSI_UPGRADE_CODE, the MSI package's (orvane12.wxs): the two must not install over each
; other.
; Exit code of a refused or failed installation (NSIS's own for "aborted by the script").
!define EXIT_REFUSED 2

!ifdef SIGN_SCRIPT
  !finalize 'sh "${SIGN_SCRIPT}" sign "${SIGN_DIR}" "%1"' = 0
  !uninstfinalize 'sh "${SIGN_SCRIPT}" sign "${SIGN_DIR}" "%1" "${UNINSTALLER_COPY}"' = 0
!endif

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
; A file that cannot be written fails the installation: it is never skipped.
AllowSkipFiles off

; The licence page as the program's licence dialog: the same two choices, OK and Cancel, as
; the licence's text names them.
LicenseData "${LICENCE}"
LicenseText "Read the licence agreement of ${PRODUCT}. To install it, choose $\"Accept all terms of the license agreement$\" and press OK." "OK"
LicenseForceSelection radiobuttons "Accept all terms of the license agreement" "Don't accept the license agreement"

Page license
Page directory SkipDirectoryWhenInstalled
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var LogFile
Var InstalledVersion  ; empty when no copy is installed
Var Running  ; why the installed copy cannot be changed now, or empty

; Log and running checks, for the installer and (un.) for the uninstaller.
!macro CommonFunctions un
  ; Adds the line on the stack to the log.
  Function ${un}Log
    Exch $0
    Push $1
    ClearErrors
    FileOpen $1 $LogFile a
    ${IfNot} ${Errors}
      FileSeek $1 0 END
      FileWrite $1 "${PRODUCT} ${VERSION} $EXEFILE: $0$\r$\n"
      FileClose $1
    ${EndIf}
    DetailPrint $0
    Pop $1
    Pop $0
  FunctionEnd

  ; The log's file: /LOG=FILE, else in %TEMP%.
  Function ${un}ChooseLog
    Push $0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LOG=" $LogFile
    ${If} ${Errors}
    ${OrIf} $LogFile == ""
      StrCpy $LogFile "$TEMP\${PRODUCT} setup.log"
    ${EndIf}
    Pop $0
  FunctionEnd

  ; Sets $Running to why the installed copy cannot be changed now: a program of it runs (in
  ; this session, by its mutex; in any session, by its file being in use); empty otherwise.
  Function ${un}ProgramRunning
    Push $0
    Push $1
    StrCpy $Running ""
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $Running "${PRODUCT} is running"
    ${ElseIf} $1 = 5  ; ERROR_ACCESS_DENIED: it exists, made by another user
      StrCpy $Running "${PRODUCT} is running"
    ${Else}
      !insertmacro FileInUse "orvane12-updater.exe"
      !insertmacro FileInUse "orvane12-cli.exe"
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd

  ; Refuses to go on while a program of the installed copy runs: asks to close it (Retry
  ; looks again), or, silent, logs why and ends with EXIT_REFUSED before anything changed.
  Function ${un}RefuseWhileRunning
    ${Do}
      Call ${un}ProgramRunning
      ${If} $Running == ""
        ${Break}
      ${EndIf}
      ${IfNot} ${Silent}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Running. Close ${PRODUCT} (and orvane12-cli), then choose Retry." IDRETRY retry
      ${EndIf}
      Push "Refused: $Running ($INSTDIR); nothing was changed."
      Call ${un}Log
      SetErrorLevel ${EXIT_REFUSED}
      Quit
      retry:
    ${Loop}
  FunctionEnd
!macroend

; Sets $Running to why, when the installed program file name is held by a running program:
; Windows refuses to open a running program's file for writing, whoever runs it.
!macro FileInUse name
  !define /ReDef _PATH "$INSTDIR\${name}"
  ${If} $Running == ""
  ${AndIf} ${FileExists} "${_PATH}"
    System::Call 'kernel32::CreateFileW(w "${_PATH}", i 0x40000000, i 7, p 0, i 3, i 0, p 0) p .r0 ?e'
    Pop $1
    ${If} $0 P<> -1
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 = 32  ; ERROR_SHARING_VIOLATION
      StrCpy $Running "${name} is in use: a program of ${PRODUCT} runs, perhaps in another session"
    ${EndIf}
  ${EndIf}
!macroend

!insertmacro CommonFunctions ""
!insertmacro CommonFunctions "un."

; Logs why and ends the installation with EXIT_REFUSED.
!macro Fail text
  Push "Failed: ${text}"
  Call Log
  MessageBox MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${EXIT_REFUSED}
  Abort
!macroend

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
    !insertmacro Fail "The access list of ${path} cannot be set."
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call ChooseLog
  ; The copy the MSI package installed is its own to replace.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r1) i .r0'
  ${If} $0 = 0
    Push "Refused: ${PRODUCT} is installed by its Windows Installer package ($1); uninstall that first."
    Call Log
    MessageBox MB_ICONSTOP "${PRODUCT} is installed by its Windows Installer package (MSI). Uninstall it in Apps & Features first." /SD IDOK
    SetErrorLevel ${EXIT_REFUSED}
    Quit
  ${EndIf}
  ; An installed copy is replaced where it is.
  ReadRegStr $InstalledVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $InstalledVersion != ""
  ${AndIf} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  Call RefuseWhileRunning
FunctionEnd

Function SkipDirectoryWhenInstalled
  ${If} $InstalledVersion != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetRegView 64
  ; Once more: a program may have started while the pages were shown.
  Call RefuseWhileRunning
  ${If} $InstalledVersion == ""
    Push "Installing into $INSTDIR."
  ${ElseIf} $InstalledVersion == "${VERSION}"
    Push "Repairing the installed ${VERSION} in $INSTDIR."
  ${Else}
    Push "Replacing the installed $InstalledVersion in $INSTDIR."
  ${EndIf}
  Call Log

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
  WriteRegExpandStr HKLM "${EVENT_LOG_KEY}" "EventMessageFile" "$INSTDIR\orvane12-cli.exe"
  WriteRegDWORD HKLM "${EVENT_LOG_KEY}" "TypesSupported" 7

  ; The lock folder. Whatever stands at its places is made the installer's own: links and
  ; files go, folders are given the access list, and the files in them (locks left over, or
  ; made by someone before this installation) go.
  !insertmacro RemoveUnlessFolder "$APPDATA\${PRODUCT}"
  !insertmacro RemoveUnlessFolder "$APPDATA\${PRODUCT}\locks"
  CreateDirectory "$APPDATA\${PRODUCT}\locks"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${LOCK_FOLDER_SDDL}", i 1, *p .r2, p 0) i .r0'
  ${If} $0 = 0
    !insertmacro Fail "The lock folder's access list cannot be made."
  ${EndIf}
  !insertmacro GiveLockFolderAccess "$APPDATA\${PRODUCT}"
  !insertmacro GiveLockFolderAccess "$APPDATA\${PRODUCT}\locks"
  System::Call 'kernel32::LocalFree(p r2)'
  Delete "$APPDATA\${PRODUCT}\locks\*.*"
  Delete "$APPDATA\${PRODUCT}\*.*"
  Push "Installed ${VERSION} in $INSTDIR."
  Call Log
SectionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  Call un.ChooseLog
  Call un.RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Call un.RefuseWhileRunning
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\orvane12-updater.exe"
  Delete "$INSTDIR\orvane12-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${EVENT_LOG_KEY}"
  ; The lock folder and the lock files in it; nothing in it is followed.
  Delete "$APPDATA\${PRODUCT}\locks\*.*"
  RMDir "$APPDATA\${PRODUCT}\locks"
  Delete "$APPDATA\${PRODUCT}\*.*"
  RMDir "$APPDATA\${PRODUCT}"
  Push "Uninstalled from $INSTDIR."
  Call un.Log
SectionEnd
