#!/usr/bin/env bash
# The whole program on the generated stratigraphic grid of sgrid_bench (200 x
# 200 x 100 nodes, node flags selecting about 0.8 M faces, one float cell
# property, 2000 SPLIT lines): each program given runs the ".sg" file for
# both platforms REPEAT times (default 5), the programs taking turns, and the
# median wall time, CPU time and peak RSS of each are printed, then the
# in-process figures of sgrid_bench: whole conversion against the driver
# writing the resulting mesh alone, read, conversion, decode rate.
#   bench/sgrid_run.sh <build dir> [other model_beacon ...]
# Runs on the cores in CORES (default 4-7: keep builds and other
# measurements off them meanwhile) through taskset. The input and output go
# to /dev/shm when it exists, so the disk does not set the pace.
set -euo pipefail
build=${1:?build dir}
shift
bench=$(realpath "$build/bench/sgrid_bench")
programs=("$(realpath "$build/model_beacon/model_beacon")")
for other in "$@"; do programs+=("$(realpath "$other")"); done
cores=${CORES:-4-7}

source "$(dirname "$0")/work_folder.sh"
bench_work_folder sgrid_run
"$bench" --write-grid="$work/in/grid"

python3 - "$work" "${REPEAT:-5}" "$cores" "${programs[@]}" <<'PY'
import os, statistics, subprocess, sys, time, shutil

work, repeat, cores, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
runs = {p: [] for p in programs}
load = os.getloadavg()
print(f"cores {cores}, load average before: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; "
      f"median of {repeat}, programs in turn")
for _ in range(repeat):
    for program in programs:
        out = os.path.join(work, "out")
        shutil.rmtree(out, ignore_errors=True)
        command = ["taskset", "-c", cores, program, "-i", os.path.join(work, "in"), "-o", out,
                   "--target-platform", "both"]
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        if status != 0:
            sys.exit(f"{command} failed with status {status}")
        runs[program].append((seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024))
print(f"{'program':60} {'wall s':>7} {'CPU s':>6} {'RSS MB':>7}")
for program, r in runs.items():
    print(f"{program:60} {statistics.median(x[0] for x in r):7.2f} "
          f"{statistics.median(x[1] for x in r):6.2f} {statistics.median(x[2] for x in r):7.1f}")
PY

TMPDIR=$work taskset -c "$cores" "$bench" --benchmark_repetitions="${REPEAT:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average after: $load"
