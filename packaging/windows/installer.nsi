; The Windows installer of the order form, made by scripts/build-windows.sh:
;   makensis -DSTAGE=folder -DOUTFILE=setup.exe -DVERSION=3.0 -DICON=form.ico
;            -DFILES=install-files.nsh -DREMOVE=remove-files.nsh [-DSIGN_COMMAND=sign.sh -DSIGNED_PLUGINS=folder] installer.nsi
; STAGE holds exactly what is installed; FILES and REMOVE list it file by file, so the
; uninstaller removes every file it put there and nothing else. Silent with /S.
; A 64-bit installer for a 64-bit program: it needs no 32-bit layer, under Wine neither.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define PRODUCT "Brevato V3 Registration Form"
!define PROGRAM "brevato-registration.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\example.brevato.Registration"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; With a seller's signing command (scripts/build-windows.sh passes SIGN_COMMAND when it
; signs), the uninstaller is signed before it is embedded, so that its elevation prompt names
; the publisher, and the setup once it is made. %1 is the file; a failure stops makensis.
; SIGNED_PLUGINS holds signed copies of NSIS's plugin DLLs, which the setup unpacks and
; loads at run time: Smart App Control blocks unsigned DLLs.
!ifdef SIGN_COMMAND
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
  !finalize '"${SIGN_COMMAND}" "%1"' = 0
  !addplugindir /amd64-unicode "${SIGNED_PLUGINS}"
!endif
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetShellVarContext all
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brevato"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
