#!/usr/bin/env bash
# The whole program on generated GOCAD input, end to end: wall time, input
# MB/s and peak resident memory, each the best of REPEAT runs (default 3).
#   bench/throughput_run.sh <build dir> [work dir]
# Cases: one TSurf of 1100 x 1100 vertices (about 115 MB) with ids in file
# order and with ids permuted, written for android, ios and both; a tree of
# FILES (default 240) smaller TSurfs in 12 folders. Every case runs on every
# core the process may use and under `taskset -c 0` (one core), so the
# speed-ups are measured on the same machine in the same run. The input goes
# to /dev/shm when it exists, so the disk does not set the pace.
set -euo pipefail
build=${1:?build dir}
program=$(realpath "$build/model_beacon/model_beacon")
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  base=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/throughput.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
files=${FILES:-240}
side=${SIDE:-1100}

if [ ! -e "$work/single/surfaces/generated.ts" ]; then
  mkdir -p "$work/single/surfaces" "$work/permuted/surfaces"
  python3 "$here/make_tsurf.py" "$work/single/surfaces/generated.ts" --side "$side"
  python3 "$here/make_tsurf.py" "$work/permuted/surfaces/generated.ts" --side "$side" --permute
fi
if [ ! -e "$work/tree/.done" ]; then
  rm -rf "$work/tree"
  for ((i = 0; i < files; ++i)); do
    folder="$work/tree/area_$((i % 12))"
    mkdir -p "$folder"
    # Sides 60 .. 200: 3,600 to 40,000 vertices, 0.3 to 4 MB each.
    python3 "$here/make_tsurf.py" "$folder/surface_$i.ts" --side $((60 + (i * 37) % 141)) \
      --seed "$i" --name "surface_$i" &
    if (( i % 8 == 7 )); then wait; fi
  done
  wait
  touch "$work/tree/.done"
fi

python3 - "$program" "$work" "${REPEAT:-3}" <<'PY'
import os, subprocess, sys, time, shutil

program, work, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])

def tree_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs
               if f.endswith(".ts"))

def run(input_dir, platform, one_core):
    best = None
    for _ in range(repeat):
        out = os.path.join(work, "out")
        shutil.rmtree(out, ignore_errors=True)
        command = [program, "-i", input_dir, "-o", out, "--target-platform", platform]
        if one_core:
            command = ["taskset", "-c", "0"] + command
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        if status != 0:
            sys.exit(f"{command} failed with status {status}")
        rss = usage.ru_maxrss * 1024
        if best is None or seconds < best[0]:
            best = (seconds, rss, usage.ru_utime + usage.ru_stime)
    return best

load = os.getloadavg()
print(f"cores usable: {len(os.sched_getaffinity(0))}, load average before: "
      f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, best of {repeat}")
cases = [("TSurf, ids in order", "single", "android"),
         ("TSurf, ids in order", "single", "ios"),
         ("TSurf, ids in order", "single", "both"),
         ("TSurf, ids permuted", "permuted", "android"),
         ("tree of many files", "tree", "android"),
         ("tree of many files", "tree", "both")]
print(f"{'case':24} {'platform':8} {'MB':>7} {'1 core s':>9} {'all s':>7} {'MB/s all':>9} "
      f"{'speed-up':>8} {'RSS MB':>7} {'CPU s':>6}")
for title, folder, platform in cases:
    input_dir = os.path.join(work, folder)
    size = tree_bytes(input_dir)
    one = run(input_dir, platform, True)
    every = run(input_dir, platform, False)
    print(f"{title:24} {platform:8} {size/1e6:7.1f} {one[0]:9.2f} {every[0]:7.2f} "
          f"{size/1e6/every[0]:9.1f} {one[0]/every[0]:8.2f} {every[1]/1e6:7.1f} {every[2]:6.2f}")
load = os.getloadavg()
print(f"load average after: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
PY
