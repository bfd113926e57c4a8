# Windows CI: turns on the system's long-path setting, which programs that
# declare themselves long-path aware (the launcher's manifest does) need to
# use paths over 260 characters without the \\?\ prefix (new processes see
# it), and shows what the link tests depend on (the short-name report is
# scripts/report-short-names.ps1, run from the tests' own shell).
$ErrorActionPreference = 'Stop'
New-ItemProperty -Path 'HKLM:\SYSTEM\CurrentControlSet\Control\FileSystem' -Name LongPathsEnabled `
  -Value 1 -PropertyType DWord -Force | Out-Null
$value = (Get-ItemProperty -Path 'HKLM:\SYSTEM\CurrentControlSet\Control\FileSystem').LongPathsEnabled
if ($value -ne 1) { throw "LongPathsEnabled is $value after setting it" }
Write-Output 'LongPathsEnabled = 1'
# What the link tests depend on, for reading the run.
[System.Environment]::OSVersion.VersionString
whoami /priv | Select-String -Pattern 'SeCreateSymbolicLinkPrivilege'
exit 0
