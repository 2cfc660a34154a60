# Debian's source packages through apt-get source, for the libraries built from source: sourced by the
# ./duskharbor script (Dear ImGui for the native build) and tools/windows.sh (the Windows libraries).
# The sourcing script defines as_root.

# The source lines for the suites the machine already uses, so apt-get source finds the same versions.
enable_sources() {
  local list=/etc/apt/sources.list.d/duskharbor-src.sources
  [ -f "$list" ] && return 0
  local uris suites
  # Debian 12 keeps them in debian.sources; older set-ups have none there and get the defaults below.
  uris=$(grep -h '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 | cut -d' ' -f2- || true)
  suites=$(grep -h '^Suites:' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 | cut -d' ' -f2- || true)
  as_root tee "$list" >/dev/null <<SRC
Types: deb-src
URIs: ${uris:-http://deb.debian.org/debian}
Suites: ${suites:-bookworm bookworm-updates}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  as_root apt-get update -qq
}

# fetch_source FOLDER PACKAGE: unpacks the package's source into FOLDER once and prints its folder.
fetch_source() {
  local folder=$1 package=$2
  if ! compgen -G "$folder/$package-*/" >/dev/null; then
    mkdir -p "$folder"
    (cd "$folder" && apt-get source -qq "$package" >/dev/null 2>&1)
  fi
  compgen -G "$folder/$package-*/" | head -1
}
