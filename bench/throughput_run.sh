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
# OTHER=<program> (for example main's model_beacon copied aside before a
# change) runs every case with that program too, in the same rounds (which
# goes first swaps every round), and prints both programs' figures and the
# median of the rounds' ratios, with their spread. CASES=<keys> runs only
# those cases (comma-separated: android, ios, both, permuted, tree,
# tree-both); ONE_CORE=0 leaves out the one-core runs.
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
if [ ! -e "$work/tree/.done" ] && [[ -z "${CASES:-}" || ",$CASES," == *,tree* ]]; then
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

other=""
if [ -n "${OTHER:-}" ]; then other=$(realpath "$OTHER"); fi
python3 - "$program" "$work" "${REPEAT:-5}" "$other" "${CASES:-}" "${ONE_CORE:-1}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

program, work, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
other, wanted, with_one_core = sys.argv[4], sys.argv[5], sys.argv[6] != "0"
programs = [program] + ([other] if other else [])
cpus = sorted(os.sched_getaffinity(0))
one_cpu = {cpus[0]}

def tree_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs
               if f.endswith(".ts"))

def run_once(program, input_dir, platform, one_core):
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

all_cases = {"android": ("TSurf, ids in order", "single", "android"),
             "ios": ("TSurf, ids in order", "single", "ios"),
             "both": ("TSurf, ids in order", "single", "both"),
             "permuted": ("TSurf, ids permuted", "permuted", "android"),
             "tree": ("tree of many files", "tree", "android"),
             "tree-both": ("tree of many files", "tree", "both")}
keys = [k for k in wanted.split(",") if k] or list(all_cases)
cases = [all_cases[k] for k in keys]
counts = [True, False] if with_one_core else [False]
runs = {(p, c, one): [] for p in programs for c in cases for one in counts}
load = os.getloadavg()
print(f"cores: {len(cpus)} ({','.join(map(str, cpus))}; one core: {cpus[0]}), load average "
      f"before: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, {repeat} interleaved rounds")
# Rounds interleaved: every case, core count and program once per round, so
# a change of the machine's load touches all of them alike.
for round_number in range(repeat):
    order = programs if round_number % 2 == 0 else programs[::-1]
    for case in cases:
        for one in counts:
            for p in order:
                runs[(p, case, one)].append(run_once(p, os.path.join(work, case[1]), case[2], one))

def median(case, one, field=0, p=program):
    return statistics.median(r[field] for r in runs[(p, case, one)])

def round_ratios(a, b):
    """Median of the rounds' ratios of the wall times a / b, and their spread."""
    ratios = [x[0] / y[0] for x, y in zip(a, b)]
    return f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f})"

print(f"{'case':22} {'platform':8} {'MB':>6} {'1 core s':>9} {'all s':>6} {'min':>6} {'max':>6} "
      f"{'MB/s all':>8} {'speed-up':>8} {'eff.':>5} {'RSS MB':>7} {'CPU s':>6}")
for p in programs:
    if other:
        print(p)
    for case in cases:
        title, folder, platform = case
        size = tree_bytes(os.path.join(work, folder))
        every = median(case, False, p=p)
        one = median(case, True, p=p) if with_one_core else float("nan")
        times = [r[0] for r in runs[(p, case, False)]]
        rss = max(r[1] for one_core in counts for r in runs[(p, case, one_core)])
        print(f"{title:22} {platform:8} {size/1e6:6.1f} {one:9.2f} {every:6.2f} {min(times):6.2f} "
              f"{max(times):6.2f} {size/1e6/every:8.1f} {one/every:8.2f} "
              f"{100*one/every/len(cpus):4.0f}% {rss/1e6:7.1f} {median(case, False, 2, p):6.2f}")
    for one in counts:
        label = "1 core" if one else f"{len(cpus)} cores"
        android = all_cases["android"]
        for key, name in (("both", "both/android"), ("permuted", "permuted/in order")):
            if "android" in keys and key in keys:
                print(f"{label}: {name} {median(all_cases[key], one, p=p)/median(android, one, p=p):.2f}x "
                      f"(medians), rounds' ratios {round_ratios(runs[(p, all_cases[key], one)], runs[(p, android, one)])}")
if other:
    for case in cases:
        for one in counts:
            label = "1 core" if one else f"{len(cpus)} cores"
            print(f"{case[0]:22} {case[2]:8} {label}: this/other "
                  f"{round_ratios(runs[(program, case, one)], runs[(other, case, one)])}")
load = os.getloadavg()
print(f"load average after: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
PY
