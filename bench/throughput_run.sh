#!/usr/bin/env bash
# The whole program on generated GOCAD input, end to end: wall time, input
# MB/s and peak resident memory, medians of REPEAT interleaved rounds
# (default 5).
#   bench/throughput_run.sh <build dir> [work dir]
# Cases: one TSurf of 1100 x 1100 vertices (about 115 MB) with ids in file
# order and with ids permuted, written for android, ios and both; a tree of
# FILES (default 240) smaller TSurfs in 12 folders. Every case runs on every
# core the script may use and on the first of them alone (one core), so the
# speed-ups are measured on the same machine in the same run; pin the script
# to the cores to measure on (`taskset -c 4-7 bench/throughput_run.sh ...`).
# The input goes to /dev/shm when it exists, so the disk does not set the
# pace.
set -euo pipefail
build=${1:?build dir}
program=$(realpath "$build/model_beacon/model_beacon")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/work_folder.sh"
bench_work_folder throughput "${2:-}"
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

python3 - "$program" "$work" "${REPEAT:-5}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

program, work, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
cpus = sorted(os.sched_getaffinity(0))
one_cpu = {cpus[0]}

def tree_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs
               if f.endswith(".ts"))

def run_once(input_dir, platform, one_core):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    command = [program, "-i", input_dir, "-o", out, "--target-platform", platform]
    # One core: the first of the cores this script may use, not core 0.
    pin = (lambda: os.sched_setaffinity(0, one_cpu)) if one_core else None
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, preexec_fn=pin)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        sys.exit(f"{command} failed with status {status}")
    return seconds, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime

cases = [("TSurf, ids in order", "single", "android"),
         ("TSurf, ids in order", "single", "ios"),
         ("TSurf, ids in order", "single", "both"),
         ("TSurf, ids permuted", "permuted", "android"),
         ("tree of many files", "tree", "android"),
         ("tree of many files", "tree", "both")]
runs = {(c, one): [] for c in cases for one in (True, False)}
load = os.getloadavg()
print(f"cores: {len(cpus)} ({','.join(map(str, cpus))}; one core: {cpus[0]}), load average "
      f"before: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, {repeat} interleaved rounds")
# Rounds interleaved: every case and core count once per round, so a change
# of the machine's load touches all of them alike.
for _ in range(repeat):
    for case in cases:
        for one in (True, False):
            runs[(case, one)].append(run_once(os.path.join(work, case[1]), case[2], one))

def median(case, one, field=0):
    return statistics.median(r[field] for r in runs[(case, one)])

print(f"{'case':22} {'platform':8} {'MB':>6} {'1 core s':>9} {'all s':>6} {'min':>6} {'max':>6} "
      f"{'MB/s all':>8} {'speed-up':>8} {'eff.':>5} {'RSS MB':>7} {'CPU s':>6}")
for case in cases:
    title, folder, platform = case
    size = tree_bytes(os.path.join(work, folder))
    one, every = median(case, True), median(case, False)
    times = [r[0] for r in runs[(case, False)]]
    rss = max(r[1] for r in runs[(case, False)] + runs[(case, True)])
    print(f"{title:22} {platform:8} {size/1e6:6.1f} {one:9.2f} {every:6.2f} {min(times):6.2f} "
          f"{max(times):6.2f} {size/1e6/every:8.1f} {one/every:8.2f} "
          f"{100*one/every/len(cpus):4.0f}% {rss/1e6:7.1f} {median(case, False, 2):6.2f}")
android, ios, both, permuted = cases[0], cases[1], cases[2], cases[3]
for one in (True, False):
    label = "1 core" if one else f"{len(cpus)} cores"
    print(f"{label}: both/android {median(both, one)/median(android, one):.2f}x, "
          f"permuted/in order {median(permuted, one)/median(android, one):.2f}x (medians)")
load = os.getloadavg()
print(f"load average after: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
PY
