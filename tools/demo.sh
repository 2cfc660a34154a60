#!/usr/bin/env bash
# The launcher's main job, watched live: nginx on loopback serves a demo game tree listed by the
# publishing tool, and the launcher brings a demo install folder up to date from it. Without a display
# the launcher runs under Xvfb in screenshot mode and the picture's path is printed.
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
DEMO=$BUILD/demo
SERVER=$DEMO/server
INSTALL=${DUSKHARBOR_DEMO_DIR:-$DEMO/install}

# [SECTION] The demo game tree (made once)
if [ ! -f "$SERVER/manifest.txt" ]; then
  mkdir -p "$SERVER/Data" "$SERVER/Interface"
  head -c $((24 * 1024 * 1024)) /dev/urandom > "$SERVER/Data/patch-D.MPQ"
  head -c $((16 * 1024 * 1024)) /dev/urandom > "$SERVER/Data/patch-E.MPQ"
  head -c $((12 * 1024 * 1024)) /dev/urandom > "$SERVER/Data/My Patch+1.MPQ"
  for i in $(seq 1 40); do head -c $((i * 20000)) /dev/urandom > "$SERVER/Interface/addon-$i.lua"; done
  printf 'MZ demo game client\n' > "$SERVER/lab.exe"
  printf '@echo off\r\nstart "" lab.exe\r\n' > "$SERVER/Play.bat"
  cat > "$SERVER/notes.txt" <<'NOTES'
Dec 12  The Tide of Embers opens: the harbour district, three new quays and the lighthouse raid.
Dec 12  Fishing from the eastern pier now catches ember carp at dusk.
Dec 10  Fixed a crash when zoning into the Sunken Market with many addons loaded.
Dec 8  Mail from the harbourmaster no longer arrives twice.
Patch 3.3.5-dh.41 prepares the realm for the winter festival.
NOTES
  "$BUILD/tools/duskharbor-publish" "$SERVER" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >/dev/null
fi

# [SECTION] nginx on a free loopback port, slowed a little so the progress can be watched
read -r PORT NGINX < <("$(dirname "$0")/serve.sh" "$SERVER" "$DEMO/nginx" 3m)
XVFB=
cleanup() {
  kill "$NGINX" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT

# A stand-in for the player's WoW 3.3.5a data: drive C: of a demo Wine prefix holds it, so the
# launcher's drive scan finds it and offers it in the data-folder dialog.
mkdir -p "$DEMO/wine/dosdevices" "$DEMO/drive_c/Games/World of Warcraft/Data"
touch "$DEMO/drive_c/Games/World of Warcraft/Data/common.MPQ"
ln -sfn "$DEMO/drive_c" "$DEMO/wine/dosdevices/c:"
export WINEPREFIX="$DEMO/wine"

mkdir -p "$INSTALL"
export DUSKHARBOR_URL="http://127.0.0.1:$PORT/" DUSKHARBOR_DIR="$INSTALL"
echo "demo: update server $DUSKHARBOR_URL serving $SERVER"
echo "demo: install folder $INSTALL"

# [SECTION] The launcher
if [ -n "${DISPLAY:-}" ]; then
  "$BUILD/launcher/duskharbor"
  exit $?
fi
SHOT=${DUSKHARBOR_SCREENSHOT:-$DEMO/duskharbor.png}
for n in $(seq 100 160); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
echo "demo: no display here; running the launcher under Xvfb in screenshot mode"
DISPLAY=":$n" DUSKHARBOR_SCREENSHOT="$SHOT" "$BUILD/launcher/duskharbor"
echo "demo: the launcher photographed itself: $SHOT"
