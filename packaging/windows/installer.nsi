; The Windows installer of the order form, made by scripts/windows/make-installer.sh:
;   makensis -DSTAGE=folder -DOUTFILE=setup.exe -DVERSION=3.0 -DVERSION_QUAD=3.0.0.0
;            -DFILES=install-files.nsh -DREMOVE=remove-files.nsh
;            [-DICON=form.ico] [-DURL_INFO_ABOUT=https://...]
;            [-DSIGN_COMMAND=sign.sh -DSIGNED_PLUGINS=folder] installer.nsi
; STAGE holds exactly what is installed; FILES and REMOVE list it file by file, so the
; uninstaller removes every file it put there and nothing else. Silent with /S.
; A 64-bit installer for a 64-bit program: it needs no 32-bit layer, under Wine neither.
;
; Nothing is written before every check has passed: the Windows version, the folder, a
; running form, a newer version already installed. Under /S a refusal is the exit code:
;   setup.exe:      3 Windows too old or not 64-bit, 4 the form is running,
;                   5 a newer version is installed, 6 the folder is refused,
;                   7 the earlier version's uninstaller failed (2: NSIS aborted, e.g. a
;                   file could not be written; 1: the customer cancelled)
;   uninstall.exe:  4 the form is running, 8 files could not be removed (entry kept)
Target amd64-unicode
SetCompressor /SOLID lzma
; A file that cannot be written ends the installation instead of being skipped quietly.
AllowSkipFiles off
; Otherwise NSIS replaces a drive root given with /D= by the default folder, in silence;
; FolderRefusal refuses it with a message instead.
AllowRootDirInstall true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Brevato V3 Registration Form"
!define PROGRAM "brevato-registration.exe"
!define NOTICES "THIRD-PARTY-NOTICES.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\example.brevato.Registration"
; The form holds these while it runs (the second across sessions).
!define FORM_MUTEX "BrevatoV3RegistrationForm"
!define FORM_MUTEX_GLOBAL "Global\BrevatoV3RegistrationForm"
!ifndef ICON
  !define ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!endif
!ifndef URL_INFO_ABOUT
  !define URL_INFO_ABOUT "https://brevato.example"
!endif

!define EXIT_OLD_WINDOWS 3
!define EXIT_FORM_RUNNING 4
!define EXIT_NEWER_INSTALLED 5
!define EXIT_FOLDER_REFUSED 6
!define EXIT_OLD_UNINSTALL_FAILED 7
!define EXIT_FILES_LEFT 8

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
ManifestDPIAware true
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a} ; Windows 10 and 11

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "Brevato"
VIAddVersionKey "LegalCopyright" "Copyright Brevato"

Var OldVersion ; of the earlier install, from its Add/Remove Programs entry
Var OldDir
Var Refusal ; set by FolderRefusal
Var Folder
Var Scratch
Var LastChar
Var FormRunning
Var LastError

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define DIRECTORY_TEXT "Setup will install ${PRODUCT} in the following folder. To install in a different folder, click Browse and select another folder. Click Install to start the installation."
!define MUI_DIRECTORYPAGE_TEXT_TOP "${DIRECTORY_TEXT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed in$\r$\n$INSTDIR$\r$\n$\r$\nThe licences and notices of the libraries it includes (Qt, the MinGW-w64 runtime) are in ${NOTICES} in that folder."
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${NOTICES}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the third-party notices"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends setup or uninstaller with CODE after telling the customer MESSAGE (silent: only
; the code).
!macro Refuse CODE MESSAGE
  MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel ${CODE}
  Quit
!macroend

; Sets $FormRunning to 1 while the form runs, else 0.
!macro FormIsRunning
  StrCpy $FormRunning 0
  !insertmacro MutexExists "${FORM_MUTEX}"
  !insertmacro MutexExists "${FORM_MUTEX_GLOBAL}"
!macroend

; Sets $FormRunning to 1 if the mutex NAME exists. SYNCHRONIZE access is enough to learn
; that; a form of another user may not grant it, and "access denied" says it exists too.
!macro MutexExists NAME
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${NAME}") p .s ?e'
  Pop $LastError
  Pop $Scratch
  ${If} $Scratch P<> 0
    System::Call 'kernel32::CloseHandle(p $Scratch)'
    StrCpy $FormRunning 1
  ${ElseIf} $LastError = 5 ; ERROR_ACCESS_DENIED
    StrCpy $FormRunning 1
  ${EndIf}
!macroend

; Asks the customer to close a running form (Retry/Cancel); refuses under /S or on Cancel.
!macro RequireFormClosed
  !define _ID ${__LINE__}
  form_check_${_ID}:
  !insertmacro FormIsRunning
  ${If} $FormRunning == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running. Please close it, then click Retry." \
      /SD IDCANCEL IDRETRY form_check_${_ID}
    SetErrorLevel ${EXIT_FORM_RUNNING}
    Quit
  ${EndIf}
  !undef _ID
!macroend

; Removes the trailing backslashes of $Folder.
Function StripBackslash
  ${Do}
    StrCpy $LastChar $Folder "" -1
    ${If} $LastChar != "\"
      ${ExitDo}
    ${EndIf}
    StrCpy $Folder $Folder -1
  ${Loop}
FunctionEnd

; Refuses a /D= folder that NSIS did not take as it stands: it puts its default folder in
; place of one it finds invalid, and does not say so.
Function RequestedFolderTaken
  System::Call 'kernel32::GetCommandLineW() w .s'
  Pop $Folder
  ClearErrors
  ${WordFindS} "$Folder" " /D=" "E+1}" $Folder
  ${IfNot} ${Errors}
    Call StripBackslash
    StrCpy $Scratch $Folder
    StrCpy $Folder "$INSTDIR"
    Call StripBackslash
    ${If} $Scratch != $Folder
      !insertmacro Refuse ${EXIT_FOLDER_REFUSED} "$Scratch cannot be used as the installation folder."
    ${EndIf}
  ${EndIf}
FunctionEnd

; Sets $Refusal to why $INSTDIR must not be used, or "" when it may.
Function FolderRefusal
  ; C:\ and C: are the same root; and GetFullPathName would read "C:" as the current
  ; folder on drive C, so that comes after the root check.
  StrCpy $Folder "$INSTDIR"
  Call StripBackslash
  ${GetRoot} "$Folder" $Scratch
  ${If} $Folder != $Scratch
    GetFullPathName $Scratch "$Folder"
    ${If} $Scratch != ""
      StrCpy $Folder $Scratch
      Call StripBackslash
    ${EndIf}
    ${GetRoot} "$Folder" $Scratch
  ${EndIf}
  StrCpy $Refusal ""
  ${If} $Folder == $Scratch
    StrCpy $Refusal "$INSTDIR is the root of a drive. Please choose a folder of its own."
  ${ElseIf} $Folder == $WINDIR
    StrCpy $Refusal "$INSTDIR is the Windows folder. Please choose a folder of its own."
  ${Else}
    ; Anything below the Windows folder is the system's too.
    StrLen $Scratch "$WINDIR\"
    StrCpy $Scratch $Folder $Scratch
    ${If} $Scratch == "$WINDIR\"
      StrCpy $Refusal "$INSTDIR lies in the Windows folder. Please choose another folder."
    ${ElseIf} $Folder == $PROGRAMFILES64
    ${OrIf} $Folder == $PROGRAMFILES32
      StrCpy $Refusal "$INSTDIR is the Program Files folder itself. Please choose a folder in it."
    ${ElseIf} ${FileExists} "$Folder"
    ${AndIfNot} ${FileExists} "$Folder\*.*"
      StrCpy $Refusal "$INSTDIR is a file. Please choose a folder."
    ${Else}
      ; A folder that holds something must be an earlier install of this program, so that
      ; nothing of anyone else's is overwritten (and later removed).
      ${DirState} "$Folder" $Scratch
      ${If} $Scratch == 1
      ${AndIf} $Folder != $OldDir
        ${IfNot} ${FileExists} "$Folder\uninstall.exe"
        ${OrIfNot} ${FileExists} "$Folder\${PROGRAM}"
          StrCpy $Refusal "$INSTDIR already holds other files. Please choose an empty or new folder."
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  ; (A 32-bit Windows does not start this 64-bit setup at all; the check stays for the
  ; message, should the setup ever be built as 32-bit.)
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastBuild} 17763
    !insertmacro Refuse ${EXIT_OLD_WINDOWS} "${PRODUCT} needs 64-bit Windows 10 version 1809 or later (or Windows 11)."
  ${EndIf}

  ReadRegStr $Folder HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Call StripBackslash
  StrCpy $OldDir $Folder
  ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $OldVersion != ""
    ${VersionCompare} "${VERSION}" "$OldVersion" $0
    ${If} $0 == 2
      MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION \
        "A newer version of ${PRODUCT} ($OldVersion) is installed. Replace it with the older version ${VERSION}?" \
        /SD IDNO IDYES downgrade_accepted
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
      downgrade_accepted:
    ${EndIf}
  ${EndIf}

  ; The directory page checks the folder as it is typed; without the page (/S, /D=) here.
  ${If} ${Silent}
    Call RequestedFolderTaken
    Call FolderRefusal
    ${If} $Refusal != ""
      !insertmacro Refuse ${EXIT_FOLDER_REFUSED} "$Refusal"
    ${EndIf}
  ${EndIf}
  !insertmacro RequireFormClosed
FunctionEnd

Function .onVerifyInstDir
  Call FolderRefusal
  ; The page's own text says why Install is unavailable.
  FindWindow $1 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $1 1006
  ${If} $Refusal != ""
    SendMessage $1 ${WM_SETTEXT} 0 "STR:$Refusal"
    Abort
  ${EndIf}
  SendMessage $1 ${WM_SETTEXT} 0 "STR:${DIRECTORY_TEXT}"
FunctionEnd

Function .onInstFailed
  SetErrorLevel 2
FunctionEnd

Section "Install"
  SetShellVarContext all
  ; Checked again: the page may have been open for a while.
  Call FolderRefusal
  ${If} $Refusal != ""
    !insertmacro Refuse ${EXIT_FOLDER_REFUSED} "$Refusal"
  ${EndIf}
  !insertmacro RequireFormClosed

  ; An earlier install is removed by its own uninstaller, so that files this version no
  ; longer has do not stay behind; it runs in place (_?=) so that it can be waited for.
  ${If} $OldDir != ""
  ${AndIf} ${FileExists} "$OldDir\uninstall.exe"
    ClearErrors
    ExecWait '"$OldDir\uninstall.exe" /S /UPGRADE _?=$OldDir' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
      !insertmacro Refuse ${EXIT_OLD_UNINSTALL_FAILED} "The installed version of ${PRODUCT} could not be removed completely (code $0); nothing new was installed. Close ${PRODUCT} and run this setup again."
    ${EndIf}
    Delete "$OldDir\uninstall.exe"
    RMDir "$OldDir"
  ${EndIf}

  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brevato"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${URL_INFO_ABOUT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; In place (_?=), so that whoever starts it waits for it and gets its real exit code.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Files the uninstaller could not remove, counted by RemoveFile.
Var FilesLeft

; Deletes one installed file and counts it if it is still there.
!macro RemoveFile FILE
  Delete "${FILE}"
  ${If} ${FileExists} "${FILE}"
    IntOp $FilesLeft $FilesLeft + 1
  ${EndIf}
!macroend

; A folder goes only when empty: what the customer put there stays.
!macro RemoveFolder FOLDER
  RMDir "${FOLDER}"
!macroend

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CLEANUP=" $R1
  ${IfNot} ${Errors}
    ; The copy started by an in-place uninstaller: once that has ended, its file can go.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p .s'
    Pop $R2
    ${If} $R2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p $R2, i 60000)'
      System::Call 'kernel32::CloseHandle(p $R2)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetErrorLevel 0
    Quit
  ${EndIf}
  !insertmacro RequireFormClosed
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro RequireFormClosed
  StrCpy $FilesLeft 0
  !insertmacro RemoveFile "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${REMOVE}"
  ${If} $FilesLeft != 0
    ; The entry and the uninstaller stay, so that it can be run again.
    !insertmacro Refuse ${EXIT_FILES_LEFT} "$FilesLeft files of ${PRODUCT} could not be removed from $INSTDIR. Close the programs that use them and run the uninstaller again."
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPGRADE" $R1
  ${If} $EXEDIR != $INSTDIR
    ; NSIS's usual way: this is a copy in TEMP.
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
  ${ElseIfNot} ${Errors}
    ; Run in place by a newer setup, which removes this file itself once this has ended.
  ${Else}
    ; Run in place (_?=), so that the caller waits and gets the real exit code: this file
    ; is open while it runs, so a copy in TEMP removes it and the folder once this has
    ; ended (the copy itself goes at the next restart, as NSIS's own copy does).
    GetTempFileName $R2
    CopyFiles /SILENT "$EXEPATH" $R2
    System::Call 'kernel32::GetCurrentProcessId() i .R3'
    Exec '"$R2" /CLEANUP=$R3 _?=$INSTDIR'
    Delete /REBOOTOK $R2
  ${EndIf}
SectionEnd
