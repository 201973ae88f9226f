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
#   bench/obj_run.sh <build dir> [size-mb] [rounds]
# Run it pinned where the cores are free, for example taskset -c 4-7; on a
# machine whose speed drifts, taskset -c 4 (one core) gives steadier ratios.
set -euo pipefail
build=${1:?build dir}
size=${2:-220}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

obj=$("$build/bench/obj_load_bench" --generate "$work/in" "$size")
read -r buffers reader_buffers < <("$build/bench/obj_load_bench" --buffers "$obj")

python3 - "$build" "$obj" "$work" "$buffers" "$reader_buffers" "$rounds" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time
build, obj, work = sys.argv[1], sys.argv[2], sys.argv[3]
buffers, reader_buffers, rounds = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
size = os.path.getsize(obj)
bench = build + "/bench/obj_load_bench"
program = build + "/model_beacon/model_beacon"
variants = {"load_obj_models/0": "ours, normals kept", "tinyobjloader": "tinyobjloader",
            "load_obj_models/1": "ours, reader's options"}

def load_rate(name):
    out = subprocess.run([bench, "--obj", obj, "--benchmark_filter=" + name],
                         check=True, capture_output=True, text=True).stdout
    m = re.search(r"bytes_per_second=([0-9.]+)([kMG])/s", out)
    scale = {"k": 2**10, "M": 2**20, "G": 2**30}[m.group(2)]
    return float(m.group(1)) * scale / 1e6

def whole_run():
    out = work + "/out"
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    p = subprocess.Popen([program, "-i", work + "/in", "-o", out], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("the program failed")
    return time.monotonic() - start, usage.ru_maxrss * 1024

rates = {name: [] for name in variants}
runs = []
for r in range(rounds):
    for name in variants:
        rates[name].append(load_rate(name))
    runs.append(whole_run())
    print(f"round {r + 1}: " + ", ".join(f"{variants[n]} {rates[n][-1]:.0f} MB/s" for n in variants)
          + f", whole run {runs[-1][0]:.2f} s, peak {runs[-1][1] / 1e6:.0f} MB", flush=True)

med = {name: statistics.median(v) for name, v in rates.items()}
tiny = med["tinyobjloader"]
print(f"input {size / 1e6:.1f} MB, {rounds} rounds, medians:")
# The ratio of each round as well: its variants run within seconds of one
# another, so a machine whose speed drifts from round to round moves them
# alike.
for name, label in variants.items():
    ratio = statistics.median(a / b for a, b in zip(rates[name], rates["tinyobjloader"]))
    print(f"  {label}: {med[name]:.1f} MB/s ({med[name] / tiny:.2f}x tinyobjloader; "
          f"median of the rounds' ratios {ratio:.2f}x)")
seconds = statistics.median(t for t, _ in runs)
rss = statistics.median(m for _, m in runs)
print(f"  whole run {seconds:.2f} s ({size / 1e6 / seconds:.1f} MB/s), peak RSS {rss / 1e6:.1f} MB")
print(f"  loaded models' buffers: {buffers / 1e6:.1f} MB with normals (ratio {rss / buffers:.2f}), "
      f"{reader_buffers / 1e6:.1f} MB as the reader loads them (ratio {rss / reader_buffers:.2f})")
PY
