#!/usr/bin/env bash
# The Windows executable: Debian's mingw-w64 cross compiler builds Duskharbor.exe from the same sources.
# The libraries it needs come from Debian's source packages, cross-built once into a cache outside the
# repository (a fresh machine builds them from scratch; later runs reuse them).
#   windows.sh setup          install the cross compiler and Wine, cross-build the libraries
#   windows.sh build BUILD    cross-build the launcher and its Windows test programs into BUILD
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${DUSKHARBOR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/duskharbor/mingw64}
PREFIX=$CACHE/prefix
SOURCES=$CACHE/sources
TOOLCHAIN=$ROOT/cmake/mingw64.cmake
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine dpkg-dev
  autoconf automake libtool)
# Bump when the way the libraries are built changes, so caches made the old way are rebuilt.
RECIPE=3
# The same for the text and compression libraries, built on top of a cache of the recipe above.
TEXT_RECIPE=1

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "windows: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# enable_sources and fetch_source
source "$ROOT/tools/debian_source.sh"

cross_cmake() {  # source, build, options...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$build" >/dev/null
  cmake --install "$build" >/dev/null
}

build_libraries() {
  if [ "$(cat "$PREFIX/recipe" 2>/dev/null)" = "$RECIPE" ]; then return 0; fi
  echo "windows: cross-building GLFW, libcurl, libsodium and Dear ImGui into $CACHE"
  rm -rf "$PREFIX" "$CACHE/build"
  mkdir -p "$PREFIX"
  local glfw curl imgui sodium
  glfw=$(fetch_source "$SOURCES" glfw3)
  curl=$(fetch_source "$SOURCES" curl)
  imgui=$(fetch_source "$SOURCES" imgui)
  sodium=$(fetch_source "$SOURCES" libsodium)
  cross_cmake "$glfw" "$CACHE/build/glfw" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  # HTTP and HTTPS only, with the system's own TLS (Schannel) and trust store: no other TLS library, no
  # compression, nothing else on the wire.
  cross_cmake "$curl" "$CACHE/build/curl" -DHTTP_ONLY=ON -DCURL_ENABLE_SSL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON
  # Signatures: libsodium's own autotools build (its source package ships no configure script; autogen.sh would fetch files from the network), static.
  [ -x "$sodium/configure" ] || (cd "$sodium" && autoreconf -fi >/dev/null 2>&1)
  mkdir -p "$CACHE/build/sodium"
  (cd "$CACHE/build/sodium" && "$sodium/configure" --host=x86_64-w64-mingw32 --prefix="$PREFIX" --disable-shared \
     --enable-static --disable-dependency-tracking >/dev/null && make -j2 >/dev/null && make install >/dev/null)
  # Dear ImGui ships no build of its own for this use: the core, the GLFW and OpenGL 3 backends and the
  # std::string helpers, as one static library, with 32-bit characters so emoji beyond U+FFFF can be drawn
  # (the launcher's build defines the same).
  mkdir -p "$CACHE/build/imgui-project"
  cat > "$CACHE/build/imgui-project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(imgui CXX)
add_library(imgui STATIC $imgui/imgui.cpp $imgui/imgui_draw.cpp $imgui/imgui_tables.cpp $imgui/imgui_widgets.cpp
  $imgui/backends/imgui_impl_glfw.cpp $imgui/backends/imgui_impl_opengl3.cpp $imgui/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui PUBLIC $imgui $PREFIX/include)
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32)
install(TARGETS imgui ARCHIVE DESTINATION lib)
install(FILES $imgui/imgui.h $imgui/imconfig.h $imgui/imgui_internal.h $imgui/imstb_rectpack.h
  $imgui/imstb_textedit.h $imgui/imstb_truetype.h $imgui/misc/cpp/imgui_stdlib.h DESTINATION include/imgui)
install(FILES $imgui/backends/imgui_impl_glfw.h $imgui/backends/imgui_impl_opengl3.h
  $imgui/backends/imgui_impl_opengl3_loader.h DESTINATION include/imgui/backends)
CMAKE
  cross_cmake "$CACHE/build/imgui-project" "$CACHE/build/imgui"
  echo "$RECIPE" > "$PREFIX/recipe"
}

# Shaping (HarfBuzz), bidirectional ordering (FriBidi) and patch compression (zstd): static, C only where
# the library allows, nothing the launcher does not use (no FreeType, GLib, ICU or Uniscribe in HarfBuzz: it
# reads the faces itself; zstd decompresses and compresses, single-threaded).
build_text_libraries() {
  if [ "$(cat "$PREFIX/recipe.text" 2>/dev/null)" = "$TEXT_RECIPE" ]; then return 0; fi
  echo "windows: cross-building zstd, FriBidi and HarfBuzz into $CACHE"
  rm -rf "$CACHE/build/zstd" "$CACHE/build/fribidi" "$CACHE/build/harfbuzz"
  local zstd fribidi harfbuzz
  zstd=$(fetch_source "$SOURCES" libzstd)
  fribidi=$(fetch_source "$SOURCES" fribidi)
  harfbuzz=$(fetch_source "$SOURCES" harfbuzz)
  cross_cmake "$zstd/build/cmake" "$CACHE/build/zstd" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
  mkdir -p "$CACHE/build/fribidi"
  (cd "$CACHE/build/fribidi" && "$fribidi/configure" --host=x86_64-w64-mingw32 --prefix="$PREFIX" \
     --disable-shared --enable-static --disable-dependency-tracking >/dev/null && make -C lib -j2 >/dev/null \
     && make -C lib install >/dev/null && make install-pkgconfigDATA >/dev/null)
  cross_cmake "$harfbuzz" "$CACHE/build/harfbuzz" -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF \
    -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_GRAPHITE2=OFF -DHB_HAVE_UNISCRIBE=OFF -DHB_HAVE_DIRECTWRITE=OFF \
    -DHB_HAVE_GDI=OFF -DHB_BUILD_UTILS=OFF -DHB_BUILD_SUBSET=OFF -DHB_BUILD_TESTS=OFF
  echo "$TEXT_RECIPE" > "$PREFIX/recipe.text"
}

case "${1:-}" in
  setup)
    install_packages
    enable_sources
    build_libraries
    build_text_libraries
    ;;
  build)
    BUILD=${2:?usage: windows.sh build BUILD}
    werror=OFF
    [ "${CI:-}" = true ] && werror=ON
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
          -DDUSKHARBOR_WINDOWS_DEPS="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DDUSKHARBOR_WERROR=$werror \
          -DDUSKHARBOR_FONT_DIR="$ROOT/.deps/fonts" >/dev/null
    cmake --build "$BUILD"
    ;;
  *) sed -n '2,7p' "$0"; exit 2 ;;
esac
