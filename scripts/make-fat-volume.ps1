# Windows CI: makes a small FAT32 volume (a VHD file, attached and formatted
# with diskpart) and names a directory on it in LAUNCHER_TEST_FAT_DIRECTORY
# for the following steps, so that the removal's path for file systems
# without POSIX delete semantics is tested. Needs an elevated shell (hosted
# runners are). Fails, changing no environment, when the runner refuses.
$ErrorActionPreference = 'Stop'
$vhd = Join-Path $env:RUNNER_TEMP 'launcher-fat.vhdx'
$script = Join-Path $env:RUNNER_TEMP 'launcher-fat.diskpart'
$letter = [char[]](84..90) | Where-Object { -not (Test-Path "$($_):\") } | Select-Object -First 1
if (-not $letter) { throw 'no free drive letter from T to Z' }

# 256 MB expandable: large enough for FAT32 (at least 65525 clusters), small
# on disk. A new virtual disk is initialised by the first partition.
@"
create vdisk file="$vhd" maximum=256 type=expandable
select vdisk file="$vhd"
attach vdisk
create partition primary
format fs=fat32 quick label=LAUNCHFAT
assign letter=$letter
"@ | Set-Content -Encoding ascii -Path $script
diskpart /s $script
if ($LASTEXITCODE -ne 0) { throw "diskpart failed with status $LASTEXITCODE" }

# The new volume can take a moment to appear under its letter.
for ($i = 0; $i -lt 20 -and -not (Test-Path "${letter}:\"); $i++) { Start-Sleep -Milliseconds 500 }
$drive = [System.IO.DriveInfo]::new("${letter}:")
if ($drive.DriveFormat -ne 'FAT32') { throw "${letter}: is $($drive.DriveFormat), not FAT32" }
$directory = "${letter}:\launcher-tests"
New-Item -ItemType Directory -Path $directory | Out-Null
"LAUNCHER_TEST_FAT_DIRECTORY=$directory" | Out-File -Append -Encoding utf8 -FilePath $env:GITHUB_ENV
Write-Output "FAT32 volume ${letter}: ($($drive.TotalSize) bytes); tests use $directory"
