# Sourced by the scripts: prepares the build's own Wine prefix and keeps one
# wineserver running for the whole session (each Wine start then costs
# about 45 ms instead of 0.6 s). Expects BUILD_DIR.
export WINEPREFIX="$BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # A fresh prefix reports Windows 7; the launcher is meant for Windows 10.
  wine winecfg -v win10 >/dev/null 2>&1
  # winecfg leaves its server running for a few seconds; wait for it, so
  # that the persistent one below can start.
  wineserver -w
fi
# Fails (status 2) when a server of this prefix is already running, for
# example one kept by another session: that one serves us as well.
wineserver -p || true
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
