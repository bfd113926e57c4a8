# Windows CI: says where the tests make their scratch directories and
# whether 8.3 short names are made there, for reading the short-name tests'
# results. Run it from the shell the tests run in: it sees their temporary
# folder (MSYS2's shell gives native programs its own, D:\a\_temp\msys64\tmp
# on hosted runners, not the user's). A report, not a check: it fails only
# when the folder cannot be found or written.
$ErrorActionPreference = 'Stop'
$temp = [System.IO.Path]::GetTempPath()
$folder = (Get-Item -LiteralPath $temp).FullName
$drive = [System.IO.Path]::GetPathRoot($folder).TrimEnd('\')
Write-Output "the tests' temporary folder: $folder (GetTempPath gives $temp), on $drive"
Write-Output "fsutil 8dot3name query ${drive}:"
& fsutil 8dot3name query $drive
# The volume's setting can be overridden per directory and by the registry;
# what a new directory there really gets is the answer.
$probe = Join-Path $folder ('launcher 8dot3 probe ' + [guid]::NewGuid().ToString('N').Substring(0, 8))
New-Item -ItemType Directory -Path $probe | Out-Null
try {
  $short = (New-Object -ComObject Scripting.FileSystemObject).GetFolder($probe).ShortPath
  if ($short -eq $probe) { $verdict = 'no short name' } else { $verdict = "short name $short" }
  Write-Output "a new directory there, $probe, gets: $verdict"
} finally {
  Remove-Item -LiteralPath $probe
}
exit 0
