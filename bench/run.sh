#!/usr/bin/env bash
# The benchmarks: each prints our figure, its peer's measured in the same run, and the ratio.
#   bench/run.sh BUILD [update|link|far|scan|idle|checks|delta|mirrors|frame|list|limit|patchday|all]
set -euo pipefail
BUILD=$(readlink -f "${1:?usage: run.sh BUILD [update|link|far|scan|idle|checks|delta|mirrors|frame|list|limit|patchday|all]}")
WHAT=${2:-all}
HERE=$(dirname "$(readlink -f "$0")")
WORK=${DUSKHARBOR_BENCH_DIR:-/tmp/duskharbor-bench}
mkdir -p "$WORK"
case "$WHAT" in
  update|all) /usr/bin/python3 "$HERE/update_bench.py" "$BUILD" "$WORK/update" ;;&
  link|all) /usr/bin/python3 "$HERE/link_bench.py" "$BUILD" "$WORK/link" ;;&
  far|all) /usr/bin/python3 "$HERE/far_bench.py" "$BUILD" "$WORK/far" ;;&
  scan|all) /usr/bin/python3 "$HERE/scan_bench.py" "$BUILD" "$WORK/scan" ;;&
  idle|all) /usr/bin/python3 "$HERE/idle_bench.py" "$BUILD" "$WORK/idle" ;;&
  checks|all) /usr/bin/python3 "$HERE/check_bench.py" "$BUILD" "$WORK/checks" ;;&
  delta|all) /usr/bin/python3 "$HERE/delta_bench.py" "$BUILD" "$WORK/delta" ;;&
  mirrors|all) /usr/bin/python3 "$HERE/mirrors_bench.py" "$BUILD" "$WORK/mirrors" ;;&
  frame|all) /usr/bin/python3 "$HERE/frame_bench.py" "$BUILD" "$WORK/frame" ;;&
  list|all) /usr/bin/python3 "$HERE/list_bench.py" "$BUILD" "$WORK/list" ;;&
  limit|all) /usr/bin/python3 "$HERE/limit_bench.py" "$BUILD" "$WORK/limit" ;;&
  patchday|all) /usr/bin/python3 "$HERE/patchday_bench.py" "$BUILD" "$WORK/patchday" ;;
esac
