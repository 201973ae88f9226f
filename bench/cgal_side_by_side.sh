#!/usr/bin/env bash
# Optional: the program against CGAL's GOCAD reader and OBJ writer
# (CGAL::IO::read_GOCAD + CGAL::IO::write_OBJ into a point and polygon soup)
# on the same generated TSurf, in interleaved rounds, medians of REPEAT
# rounds (default 5). "all" is every core the measuring part may use, "one"
# the first of them; CGAL's pipeline has one thread.
# Needs Debian's libcgal-dev; nothing of the build depends on it. The peer
# is compiled with -O2 into the work folder, once.
#   bench/cgal_side_by_side.sh <build dir> [work dir]
# With a work dir, its input and peer are kept for the next run (the same
# layout as throughput_run.sh's, so both can share one). PREPARE_ONLY=1 only
# compiles the peer and writes the input; MEASURE_CPUS (a taskset list) pins
# the measuring part, so the preparation can run on other cores:
#   PREPARE_ONLY=1 taskset -c 0-3 bench/cgal_side_by_side.sh build/release /dev/shm/w
#   taskset -c 4-7 bench/cgal_side_by_side.sh build/release /dev/shm/w
# OTHER=<program> (for example main's model_beacon copied aside before a
# change) runs in the same rounds too (which goes first swaps every round);
# each program's speed is also given as the median of the rounds' ratios to
# CGAL's time in the same round, with their spread.
set -euo pipefail
build=${1:?build dir}
side=${SIDE:-1100}
program=$(realpath "$build/model_beacon/model_beacon")
here=$(cd "$(dirname "$0")" && pwd)
[ -e /usr/include/CGAL/IO/GOCAD.h ] || { echo "libcgal-dev is not installed" >&2; exit 1; }
source "$here/work_folder.sh"
bench_work_folder cgal_side_by_side "${2:-}"

if [ ! -x "$work/cgal_peer" ]; then
cat >"$work/peer.cpp" <<'CPP'
#include <CGAL/Simple_cartesian.h>
#include <CGAL/IO/GOCAD.h>
#include <CGAL/IO/OBJ.h>
#include <array>
#include <cstdio>
#include <vector>
int main(int argc, char** argv) {
  using Point = CGAL::Simple_cartesian<double>::Point_3;
  std::vector<Point> points;
  std::vector<std::array<std::size_t, 3>> triangles;
  if (argc != 3 || !CGAL::IO::read_GOCAD(argv[1], points, triangles)) return 1;
  if (!CGAL::IO::write_OBJ(argv[2], points, triangles)) return 1;
  std::printf("%zu points, %zu triangles\n", points.size(), triangles.size());
  return 0;
}
CPP
  g++ -std=c++17 -O2 -DNDEBUG -o "$work/cgal_peer" "$work/peer.cpp"
fi
if [ ! -e "$work/single/surfaces/generated.ts" ]; then
  mkdir -p "$work/single/surfaces"
  python3 "$here/make_tsurf.py" "$work/single/surfaces/generated.ts" --side "$side"
fi
[ "${PREPARE_ONLY:-0}" = 1 ] && exit 0
pin=()
[ -n "${MEASURE_CPUS:-}" ] && pin=(taskset -c "$MEASURE_CPUS")

other=""
if [ -n "${OTHER:-}" ]; then other=$(realpath "$OTHER"); fi
"${pin[@]}" python3 - "$program" "$work" "${REPEAT:-5}" "$other" <<'PY'
import os, shutil, statistics, subprocess, sys, time
program, work, repeat, other = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
programs = [program] + ([other] if other else [])
surface = os.path.join(work, "single", "surfaces", "generated.ts")
size = os.path.getsize(surface)
cpus = sorted(os.sched_getaffinity(0))

def timed(command, one_core=False):
    pin = (lambda: os.sched_setaffinity(0, {cpus[0]})) if one_core else None
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, preexec_fn=pin)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{command} failed")
    return time.monotonic() - start, usage.ru_maxrss * 1024

ours = {(p, cores): [] for p in programs for cores in ("all", "one")}
peer = []
for round_number in range(repeat):
    for cores in ("all", "one"):
        for p in (programs if round_number % 2 == 0 else programs[::-1]):
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            command = [p, "-i", os.path.join(work, "single"), "-o", out, "--target-platform", "android"]
            ours[(p, cores)].append(timed(command, cores == "one"))
    peer.append(timed([os.path.join(work, "cgal_peer"), surface, os.path.join(work, "peer.obj")], True))
    os.remove(os.path.join(work, "peer.obj"))
load = os.getloadavg()
print(f"input {size/1e6:.1f} MB, medians of {repeat} interleaved rounds, cores "
      f"{','.join(map(str, cpus))}, load average {load[0]:.1f}")

def summary(runs):
    times = [r[0] for r in runs]
    return statistics.median(times), min(times), max(times), max(r[1] for r in runs)

p = summary(peer)
print(f"CGAL read_GOCAD + write_OBJ (one core): {p[0]:.2f} s (min {p[1]:.2f}, max {p[2]:.2f}; "
      f"{size/1e6/p[0]:.1f} MB/s), peak RSS {p[3]/1e6:.1f} MB")
for program in programs:
    for cores in ("one", "all"):
        o = summary(ours[(program, cores)])
        ratios = [c[0] / r[0] for c, r in zip(peer, ours[(program, cores)])]
        label = "1 core" if cores == "one" else f"{len(cpus)} cores"
        name = f" {program}" if other else ""
        print(f"model_beacon{name} android, {label}: {o[0]:.2f} s (min {o[1]:.2f}, max {o[2]:.2f}; "
              f"{size/1e6/o[0]:.1f} MB/s), peak RSS {o[3]/1e6:.1f} MB, {p[0]/o[0]:.1f}x CGAL's speed "
              f"(rounds' ratios: median {statistics.median(ratios):.1f}x, "
              f"{min(ratios):.1f}-{max(ratios):.1f})")
PY
