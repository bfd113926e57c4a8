# Windows CI: turns on the system's long-path setting, which programs that
# declare themselves long-path aware (the launcher's manifest does) need to
# use paths over 260 characters without the \\?\ prefix (new processes see
# it), and checks what the link tests depend on: the right to create
# symbolic links in this shell's token (an elevated runner's has it,
# disabled until CreateSymbolicLinkW enables it). Fails when either is
# missing, rather than leaving the link and long-path tests to find out.
# (The short-name report is scripts/report-short-names.ps1, run from the
# tests' own shell.)
$ErrorActionPreference = 'Stop'
New-ItemProperty -Path 'HKLM:\SYSTEM\CurrentControlSet\Control\FileSystem' -Name LongPathsEnabled `
  -Value 1 -PropertyType DWord -Force | Out-Null
$value = (Get-ItemProperty -Path 'HKLM:\SYSTEM\CurrentControlSet\Control\FileSystem').LongPathsEnabled
if ($value -ne 1) { throw "LongPathsEnabled is $value after setting it" }
Write-Output 'LongPathsEnabled = 1'
[System.Environment]::OSVersion.VersionString
$privileges = & whoami /priv
if ($LASTEXITCODE -ne 0) { throw "whoami /priv failed with status $LASTEXITCODE" }
$link_right = $privileges | Select-String -Pattern 'SeCreateSymbolicLinkPrivilege'
if (-not $link_right) { throw "this shell's token has no SeCreateSymbolicLinkPrivilege: the link tests cannot make links" }
Write-Output $link_right.Line
