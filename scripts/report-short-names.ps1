# Windows CI: says where the tests make their scratch directories and
# whether 8.3 short names are made there, for reading the short-name tests'
# results. Run it from the shell the tests run in: it sees their temporary
# folder (GetTempPath: TMP, then TEMP; MSYS2's shell, like Git's bash, keeps
# Windows' own, C:\Users\runneradmin\AppData\Local\Temp on hosted runners,
# unless a step sets TMP). Fails when the folder cannot be found or
# written, when fsutil cannot query its volume, and, with
# -RequireShortNames, when a new directory there gets no short name.
param([switch]$RequireShortNames)
$ErrorActionPreference = 'Stop'
$temp = [System.IO.Path]::GetTempPath()
$folder = (Get-Item -LiteralPath $temp).FullName
$drive = [System.IO.Path]::GetPathRoot($folder).TrimEnd('\')
Write-Output "the tests' temporary folder: $folder (GetTempPath gives $temp), on $drive"
Write-Output "fsutil 8dot3name query ${drive}:"
& fsutil 8dot3name query $drive
if ($LASTEXITCODE -ne 0) { throw "fsutil 8dot3name query $drive failed with status $LASTEXITCODE" }
# The volume's setting can be overridden per directory and by the registry;
# what a new directory there really gets is the answer. Its own last
# component, not the whole path: the folders above it may have short names
# from before (C:\Users\RUNNER~1 on hosted runners) when new ones get none.
$name = 'launcher 8dot3 probe ' + [guid]::NewGuid().ToString('N').Substring(0, 8)
$probe = Join-Path $folder $name
New-Item -ItemType Directory -Path $probe | Out-Null
try {
  $short = (New-Object -ComObject Scripting.FileSystemObject).GetFolder($probe).ShortPath
  $has_short_name = (Split-Path -Leaf $short) -ne $name
  if ($has_short_name) { $verdict = "short name $short" } else { $verdict = 'no short name' }
  Write-Output "a new directory there, $probe, gets: $verdict"
} finally {
  Remove-Item -LiteralPath $probe
}
if ($RequireShortNames -and -not $has_short_name) {
  throw "a new directory in $folder gets no 8.3 short name, so the short-name tests would skip"
}
