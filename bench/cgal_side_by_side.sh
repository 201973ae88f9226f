#!/usr/bin/env bash
# Optional: the program against CGAL's GOCAD reader and OBJ writer
# (CGAL::IO::read_GOCAD + CGAL::IO::write_OBJ into a point and polygon soup)
# on the same generated TSurf, alternately, best of REPEAT runs (default 3).
# Needs Debian's libcgal-dev; nothing of the build depends on it. The peer
# is compiled here, into the work folder, with -O2.
#   bench/cgal_side_by_side.sh <build dir> [side]
set -euo pipefail
build=${1:?build dir}
side=${2:-1100}
program=$(realpath "$build/model_beacon/model_beacon")
here=$(cd "$(dirname "$0")" && pwd)
[ -e /usr/include/CGAL/IO/GOCAD.h ] || { echo "libcgal-dev is not installed" >&2; exit 1; }
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/cgal_side_by_side.XXXXXX")
trap 'rm -rf "$work"' EXIT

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
g++ -std=c++17 -O2 -DNDEBUG -o "$work/peer" "$work/peer.cpp"
mkdir -p "$work/in/surfaces"
python3 "$here/make_tsurf.py" "$work/in/surfaces/generated.ts" --side "$side"

python3 - "$program" "$work" "${REPEAT:-3}" <<'PY'
import os, shutil, subprocess, sys, time
program, work, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
surface = os.path.join(work, "in", "surfaces", "generated.ts")
size = os.path.getsize(surface)

def timed(command):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{command} failed")
    return time.monotonic() - start, usage.ru_maxrss * 1024

ours = {"all": [], "one": []}
peer = []
for _ in range(repeat):
    for cores in ("all", "one"):
        out = os.path.join(work, "out")
        shutil.rmtree(out, ignore_errors=True)
        command = [program, "-i", os.path.join(work, "in"), "-o", out, "--target-platform", "android"]
        if cores == "one":
            command = ["taskset", "-c", "0"] + command
        ours[cores].append(timed(command))
    peer.append(timed([os.path.join(work, "peer"), surface, os.path.join(work, "peer.obj")]))
load = os.getloadavg()
print(f"input {size/1e6:.1f} MB, best of {repeat}, load average {load[0]:.1f}")
p = min(peer)
print(f"CGAL read_GOCAD + write_OBJ: {p[0]:.2f} s ({size/1e6/p[0]:.1f} MB/s), peak RSS {p[1]/1e6:.1f} MB")
for cores in ("one", "all"):
    o = min(ours[cores])
    print(f"model_beacon android, {cores} core(s): {o[0]:.2f} s ({size/1e6/o[0]:.1f} MB/s), "
          f"peak RSS {o[1]/1e6:.1f} MB, {p[0]/o[0]:.1f}x CGAL's speed")
PY
