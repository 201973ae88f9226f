#!/usr/bin/env bash
# The read-only comparison of two builds: each build's gocad_objects_bench
# --rounds (the whole read, pre-scan and parse, alternating with a plain
# read + std::from_chars of the same file in one process) run in turn,
# ROUNDS times (default 5, the order swapped every round), every process
# reading the same generated file. Prints each process's median ratio (plain
# read's time over the whole read's) and whole read, and at the end, per
# build, the median of those and, for the second build, the median of the
# per-round ratios of its whole read's time to the first build's.
#   bench/read_only_run.sh <build dir> <other build dir or bench binary> [rounds] [work dir]
# IN_PROCESS (default 3) rounds run inside each process. Pin the script to
# the cores to measure on (`taskset -c 4-7 bench/read_only_run.sh ...`;
# `taskset -c 4` for one core).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/work_folder.sh"
bench_of() {
  if [ -d "$1" ]; then echo "$1/bench/gocad_objects_bench"; else echo "$1"; fi
}
first=$(bench_of "${1:?build dir}")
second=$(bench_of "${2:?other build dir or bench binary}")
rounds=${3:-5}
bench_work_folder read_only "${4:-}"
in_process=${IN_PROCESS:-3}
file="$work/generated.ts"

python3 - "$file" "$rounds" "$in_process" "$first" "$second" <<'PY'
import re, statistics, subprocess, sys
file, rounds, in_process = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
benches = sys.argv[4:]
names = ["first", "second"]

def run(bench):
    out = subprocess.run([bench, "--file=" + file, "--rounds=%d" % in_process],
                         check=True, capture_output=True, text=True).stdout
    ratio = float(re.search(r"ratio plain/whole: median ([0-9.]+)", out).group(1))
    whole = float(re.search(r"whole read ([0-9.]+) ms = ", out).group(1))
    return ratio, whole

ratios = {n: [] for n in names}
wholes = {n: [] for n in names}
for r in range(rounds):
    order = [0, 1] if r % 2 == 0 else [1, 0]
    for i in order:
        ratio, whole = run(benches[i])
        ratios[names[i]].append(ratio)
        wholes[names[i]].append(whole)
    print("round %d: first ratio %.3f whole %.1f ms; second ratio %.3f whole %.1f ms" %
          (r + 1, ratios["first"][-1], wholes["first"][-1], ratios["second"][-1],
           wholes["second"][-1]), flush=True)
for i, n in enumerate(names):
    print("%s (%s): ratio plain/whole median %.3f (range %.3f-%.3f), whole read median %.1f ms" %
          (n, benches[i], statistics.median(ratios[n]), min(ratios[n]), max(ratios[n]),
           statistics.median(wholes[n])))
speed = [a / b for a, b in zip(wholes["first"], wholes["second"])]
print("second's whole read against first's: speed ratio median %.3f (range %.3f-%.3f)" %
      (statistics.median(speed), min(speed), max(speed)))
PY
