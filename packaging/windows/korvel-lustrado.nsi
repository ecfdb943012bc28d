; The Windows setup file of KORVEL Lustrado. Built by
; packaging/windows/construire-installateur.sh, which passes:
;   VERSION  the version (the Debian changelog's)
;   EXE      the built korvel-lustrado.exe
;   ICON     the program's icon
;   OUTFILE  the setup file to write
; Installs for every user of the machine, in Program Files. Uninstalling
; removes the program, its menu entries and its firewall rule, never the
; user's data (the window's profile with the database under LOCALAPPDATA,
; the saved documents, the team server's state).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "KORVEL Lustrado"
!define PUBLISHER "KORVEL"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KORVEL Lustrado"
!define FIREWALL_RULE "KORVEL Lustrado - serveur d'équipe"
; The team server listens on 47820, or one of the nine after it when it is taken.
!define TEAM_PORTS "47820-47829"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1036 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvel-lustrado.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Ouvrir ${PRODUCT}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${PRODUCT}" SecProgramme
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=korvel-lustrado.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\desinstaller.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\korvel-lustrado.exe" "" "$INSTDIR\korvel-lustrado.exe" 0

  ; The entry of the installed programs list.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel-lustrado.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstaller.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; Phones on the office Wi-Fi reach the team server: allowed in, on
  ; private networks only, for this program only. Any rule of an earlier
  ; installation is replaced.
  nsExec::ExecToLog `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"`
  Pop $0
  nsExec::ExecToLog `"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=${TEAM_PORTS} profile=private program="$INSTDIR\korvel-lustrado.exe" enable=yes`
  Pop $0
  StrCmp $0 "0" +2
    DetailPrint "La règle du pare-feu n'a pas pu être ajoutée (code $0) : autorisez KORVEL Lustrado sur les réseaux privés."
SectionEnd

Section "Raccourci sur le bureau" SecBureau
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\korvel-lustrado.exe" "" "$INSTDIR\korvel-lustrado.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgramme} "Le programme, son entrée dans le menu Démarrer et l'accès des téléphones du réseau privé au serveur d'équipe."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecBureau} "Une icône ${PRODUCT} sur le bureau."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  nsExec::ExecToLog `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"`
  Pop $0
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\korvel-lustrado.exe"
  Delete "$INSTDIR\desinstaller.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The user's data stays: {LOCALAPPDATA}\KORVEL (the window's profile with
  ; the database, the team server's state) and the saved documents.
SectionEnd
