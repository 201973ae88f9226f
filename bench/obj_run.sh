#!/usr/bin/env bash
# OBJ loading and the whole program on one generated OBJ of about SIZE_MB MB
# (default 220), ROUNDS times (default 5), interleaved, each in a process of
# its own, so that the machine's load and the allocator's state touch every
# variant alike; medians at the end:
#   - load_obj_models MB/s with normals kept and with the OBJ reader's
#     options, and tinyobjloader's MB/s on the same file, with the ratios
#     (of the medians, and the median of each round's ratio);
#   - the whole program (.obj -> USD + OBJ): wall time, MB/s, peak resident
#     memory, and its ratio to the bytes of the loaded models' buffers (with
#     normals kept, and as the reader loads them).
#   bench/obj_run.sh <build dir> [size-mb] [rounds] [other build dir]
# With another build (for example main's before a change), each round runs
# its loads and whole run too, interleaved with the first build's (the order
# swapped every round), and both builds' figures are printed, each against
# the same rounds' tinyobjloader.
# Run it pinned where the cores are free, for example taskset -c 4-7; on a
# machine whose speed drifts, taskset -c 4 (one core) gives steadier ratios.
set -euo pipefail
build=${1:?build dir}
size=${2:-220}
rounds=${3:-5}
other=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

obj=$("$build/bench/obj_load_bench" --generate "$work/in" "$size")
read -r buffers reader_buffers < <("$build/bench/obj_load_bench" --buffers "$obj")

builds=("$build")
if [ -n "$other" ]; then builds+=("$other"); fi
python3 - "$obj" "$work" "$buffers" "$reader_buffers" "$rounds" "${builds[@]}" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time
obj, work = sys.argv[1], sys.argv[2]
buffers, reader_buffers, rounds = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
builds = sys.argv[6:]
size = os.path.getsize(obj)
variants = {"load_obj_models/0": "ours, normals kept",
            "load_obj_models/1": "ours, reader's options"}

def load_rate(build, name):
    out = subprocess.run([build + "/bench/obj_load_bench", "--obj", obj,
                          "--benchmark_filter=" + name],
                         check=True, capture_output=True, text=True).stdout
    m = re.search(r"bytes_per_second=([0-9.]+)([kMG])/s", out)
    scale = {"k": 2**10, "M": 2**20, "G": 2**30}[m.group(2)]
    return float(m.group(1)) * scale / 1e6

def whole_run(build):
    out = work + "/out"
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    p = subprocess.Popen([build + "/model_beacon/model_beacon", "-i", work + "/in", "-o", out],
                         stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("the program failed")
    return time.monotonic() - start, usage.ru_maxrss * 1024

tiny = []
rates = {(b, name): [] for b in builds for name in variants}
runs = {b: [] for b in builds}
for r in range(rounds):
    tiny.append(load_rate(builds[0], "tinyobjloader"))
    for b in (builds if r % 2 == 0 else builds[::-1]):
        for name in variants:
            rates[(b, name)].append(load_rate(b, name))
        runs[b].append(whole_run(b))
    print(f"round {r + 1}: tinyobjloader {tiny[-1]:.0f} MB/s; " + "; ".join(
        f"{b}: " + ", ".join(f"{variants[n]} {rates[(b, n)][-1]:.0f} MB/s" for n in variants) +
        f", whole run {runs[b][-1][0]:.2f} s, peak {runs[b][-1][1] / 1e6:.0f} MB" for b in builds),
        flush=True)

med = statistics.median
print(f"input {size / 1e6:.1f} MB, {rounds} rounds, medians; tinyobjloader {med(tiny):.1f} MB/s")
print(f"loaded models' buffers: {buffers / 1e6:.1f} MB with normals, "
      f"{reader_buffers / 1e6:.1f} MB as the reader loads them")
# The ratio of each round as well: its variants run within seconds of one
# another, so a machine whose speed drifts from round to round moves them
# alike.
for b in builds:
    print(b + ":")
    for name, label in variants.items():
        mine = rates[(b, name)]
        ratio = med(a / t for a, t in zip(mine, tiny))
        print(f"  {label}: {med(mine):.1f} MB/s ({med(mine) / med(tiny):.2f}x tinyobjloader; "
              f"median of the rounds' ratios {ratio:.2f}x)")
    seconds = med(t for t, _ in runs[b])
    peaks = [m / 1e6 for _, m in runs[b]]
    rss = med(peaks) * 1e6
    print(f"  whole run {seconds:.2f} s ({size / 1e6 / seconds:.1f} MB/s), "
          f"peak RSS {rss / 1e6:.1f} MB (rounds {min(peaks):.1f}-{max(peaks):.1f}), "
          f"ratio {rss / buffers:.2f} with normals, {rss / reader_buffers:.2f} as the reader loads")
PY
