#!/usr/bin/env bash
# The whole program on a generated OBJ of about SIZE_MB MB (default 220):
# wall time, input MB/s and peak resident memory, next to the bytes the
# loaded models' buffers hold.
#   bench/obj_run.sh <build dir> [size-mb]
set -euo pipefail
build=${1:?build dir}
size=${2:-220}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

obj=$("$build/bench/obj_load_bench" --generate "$work/in" "$size")
bytes=$(stat -c %s "$obj")
buffers=$("$build/bench/obj_load_bench" --buffers "$obj")

python3 - "$build/model_beacon/model_beacon" "$work" "$bytes" "$buffers" <<'PY'
import resource, subprocess, sys, time
program, work, size, buffers = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
start = time.monotonic()
subprocess.run([program, "-i", work + "/in", "-o", work + "/out"], check=True,
               stdout=subprocess.DEVNULL)
seconds = time.monotonic() - start
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
print(f"input {size/1e6:.1f} MB, whole run {seconds:.2f} s ({size/1e6/seconds:.1f} MB/s)")
print(f"peak RSS {rss/1e6:.1f} MB, loaded models' buffers {buffers/1e6:.1f} MB, "
      f"ratio {rss/buffers:.2f}")
PY
