#!/bin/sh
# `vmfs-browse ls -R --json` over the whole sample beside `find -printf` with
# the same fields (path, size, modification time, type), timed as whole
# processes by hyperfine on the same machine, hot cache.
#
# Usage: bench/listing/ls_vs_find.sh [BUILD_DIR]   (default: build/bench)
set -eu
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
sample="$build/sample/vmfs/volumes"
browse="$build/bin/vmfs-browse"
[ -x "$browse" ] || { echo "build $browse first (cmake --build --preset bench)" >&2; exit 2; }
# vmfs-browse exits with 3 here: the sample's 6000-file folder is cut at the
# provider's 5000 items (so it lists 1000 entries fewer than find).
hyperfine --warmup 3 --min-runs 15 -N -i \
  "$browse ls -R --json" \
  "find $sample -printf '{\"path\":\"%P\",\"size\":%s,\"time\":%T@,\"type\":\"%y\"}\\n'" \
  --output=null
