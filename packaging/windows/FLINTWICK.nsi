; The FLINTWICK installer for 64-bit Windows. scripts/package.sh stages the files and runs
;   makensis /DVERSION=1.0.0 /DSTAGE=DIR /DOUTFILE=SETUP.exe packaging/windows/FLINTWICK.nsi
; STAGE holds what is installed (FLINTWICK.vst3\, FLINTWICK.clap, FLINTWICK.lv2\, VST3 Presets\,
; LICENSE.txt, Manual.txt, THIRD-PARTY-NOTICES.txt) and two lists for each folder of them
; written beside them: NAME-install.nsh, its files as File commands, and NAME-uninstall.nsh,
; the same files as Delete commands and its folders as RMDir, deepest first (NAME vst3, lv2,
; presets).
;
; Each plug-in format is one section, installing into the folder its hosts scan, with its own
; uninstall section deleting exactly the files it wrote; the VST3 factory presets go where
; VST3 hosts look for a plug-in's factory presets, ProgramData\VST3 Presets\Quend\FLINTWICK.
; The folders shared with other plug-ins (VST3, CLAP, LV2, VST3 Presets) are removed only when
; empty. The documents and the uninstaller go to $PROGRAMFILES64\Quend\FLINTWICK.

!ifndef VERSION | STAGE | OUTFILE
    !error "define VERSION, STAGE and OUTFILE (/DVERSION=... /DSTAGE=... /DOUTFILE=...)"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
!include LogicLib.nsh
ManifestDPIAware true

!define PRODUCT "FLINTWICK"
!define PUBLISHER "Quend"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FLINTWICK"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU Affero General Public License, version 3 or later"

LicenseData "${STAGE}/LICENSE.txt"
LicenseForceSelection checkbox

Page license
Page components
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The registry's 64-bit view, where 64-bit Windows lists installed programs; $APPDATA the one
; of all users (ProgramData).
Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; ------------------------------------------------------------------ VST3
Section "VST3 plug-in (Common Files\VST3) and its presets" SecVst3
    SectionIn RO
    !include "${STAGE}/vst3-install.nsh"
    !include "${STAGE}/presets-install.nsh"
SectionEnd

; ------------------------------------------------------------------ CLAP
Section "CLAP plug-in (Common Files\CLAP)" SecClap
    SectionIn RO
    SetOutPath "$COMMONFILES64\CLAP"
    File "${STAGE}/FLINTWICK.clap"
SectionEnd

; ------------------------------------------------------------------ LV2
Section "LV2 plug-in (Common Files\LV2)" SecLv2
    SectionIn RO
    SetOutPath "$COMMONFILES64\LV2\FLINTWICK.lv2"
    !include "${STAGE}/lv2-install.nsh"
SectionEnd

; ------------------------------------------------------------------ documents, uninstaller
Section "-Documents and uninstaller"
    SetOutPath "$INSTDIR"
    File "${STAGE}/LICENSE.txt"
    File "${STAGE}/Manual.txt"
    File "${STAGE}/THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ------------------------------------------------------------------ uninstaller
Section "un.VST3 plug-in and its presets"
    !include "${STAGE}/vst3-uninstall.nsh"
    RMDir "$COMMONFILES64\VST3\FLINTWICK.vst3"
    RMDir "$COMMONFILES64\VST3"
    !include "${STAGE}/presets-uninstall.nsh"
    RMDir "$APPDATA\VST3 Presets\Quend\FLINTWICK"
    RMDir "$APPDATA\VST3 Presets\Quend"
    RMDir "$APPDATA\VST3 Presets"
SectionEnd

Section "un.CLAP plug-in"
    Delete "$COMMONFILES64\CLAP\FLINTWICK.clap"
    RMDir "$COMMONFILES64\CLAP"
SectionEnd

Section "un.LV2 plug-in"
    !include "${STAGE}/lv2-uninstall.nsh"
    RMDir "$COMMONFILES64\LV2\FLINTWICK.lv2"
    RMDir "$COMMONFILES64\LV2"
SectionEnd

Section "un.Documents and uninstaller"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Manual.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The publisher's folder only where the installer made it, and only when empty.
    ${If} "$INSTDIR" == "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
        RMDir "$PROGRAMFILES64\${PUBLISHER}"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
