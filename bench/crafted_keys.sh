#!/usr/bin/env bash
# Hash flooding through model files: for each hash table of the program whose
# keys a file chooses, the whole program converts a crafted file (every key
# on one chain or one run of slots under an unkeyed hash) and a control file
# of the same size with the same counts (lines, names, distinct keys), and
# the times are compared. A table whose hash an input can predict takes time
# growing with the square of the file on the crafted one; with a per-run
# keyed hash both take about the same time.
#
#   bench/crafted_keys.sh [program]      (default build/release/model_beacon/model_beacon)
#
# Settings (environment):
#   SIZES   sizes in MB of the file that holds the keys (default "2 10")
#   TABLES  tables to run (default all; bench/crafted_keys_gen --tables lists them)
#   ROUNDS  conversions of each file; the median is shown (default 1)
#   LIMIT   seconds a conversion may take before it is stopped (default 120)
#   OTHER   a second program, run in the same rounds (the two programs swap
#           order every round), for before and after side by side
#   CORES   run the conversions under taskset -c CORES (e.g. 4); the whole
#           script can be pinned instead: taskset -c 4 bench/crafted_keys.sh
#   LOCK    a file to hold a lock on (flock) during each conversion, so that
#           timings of several users of the machine do not overlap; the
#           inputs are generated outside it
#   GEN     the input generator (default build/release/bench/crafted_keys_gen,
#           built when missing)
#   WORK    a folder to keep the inputs in across runs (default: a fresh one
#           in /dev/shm or /tmp, removed at the end)
#
# Each input is one model file (and its MTL, or a grid's points and flags
# files) in <case>/data/, converted with
# `program -i <case> -o <out> --target-platform both`. Per table and size
# the script prints the crafted and the control conversion's seconds
# (median of ROUNDS) and crafted/control. "> 120" means the conversion was
# stopped at the limit (the ratio is then a lower bound); FAILED means that
# the program exited with an error (its last lines follow). A keyed program
# should show at most 3x everywhere; a flooded one shows 10x to hundreds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/release/model_beacon/model_beacon}")
other=${OTHER:-}
[ -n "$other" ] && other=$(realpath "$other")
gen=${GEN:-$root/build/release/bench/crafted_keys_gen}
if [ ! -x "$gen" ]; then
  [ -f "$root/build/release/build.ninja" ] || make -C "$root" release >/dev/null
  cmake --build "$root/build/release" --target crafted_keys_gen >/dev/null
fi
tables=${TABLES:-$("$gen" --tables | awk '{print $1}' | tr '\n' ' ')}

source "$root/bench/work_folder.sh"
bench_work_folder crafted_keys "${WORK:-}"

python3 - "$work" "$gen" "${SIZES:-2 10}" "$tables" "${ROUNDS:-1}" "${LIMIT:-120}" \
  "${CORES:-}" "${LOCK:-}" "$program" ${other:+"$other"} <<'PY'
import contextlib, fcntl, os, shutil, signal, statistics, subprocess, sys, time

work, gen, sizes, tables, rounds, limit, cores, lock = sys.argv[1:9]
programs = sys.argv[9:]
sizes = [float(s) for s in sizes.split()]
tables = tables.split()
rounds, limit = int(rounds), float(limit)

def generate(table, size, kind):
    """The case folder of one input, generated once (kept with its line of
    counts while the generator stays the same)."""
    case = os.path.join(work, "in", f"{table}-{size:g}MB-{kind}")
    stamp = os.path.join(case, "generated")
    gen_id = f"{os.path.getsize(gen)} {os.path.getmtime(gen)}"
    if os.path.exists(stamp):
        with open(stamp) as f:
            held_id, counts = f.read().split("\n", 1)
        if held_id == gen_id:
            return case, counts.strip()
    shutil.rmtree(case, ignore_errors=True)
    data = os.path.join(case, "data")
    counts = subprocess.run([gen, table, kind, str(int(size * 1e6)), data], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(stamp, "w") as f:
        f.write(gen_id + "\n" + counts + "\n")
    return case, counts

@contextlib.contextmanager
def held_lock():
    if not lock:
        yield
        return
    with open(lock, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)

def convert(program, case):
    """Seconds of one conversion, None past the limit; exits the row with
    the program's last lines when it fails."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    command = [program, "-i", case, "-o", out, "--target-platform", "both"]
    if cores:
        command = ["taskset", "-c", cores] + command
    with held_lock():
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 start_new_session=True)
        try:
            _, err = child.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            return None
        seconds = time.monotonic() - start
    shutil.rmtree(out, ignore_errors=True)
    if child.returncode != 0:
        lines = err.decode("utf-8", "replace").strip().splitlines()
        raise RuntimeError("\n".join("      " + l for l in lines[-6:]))
    return seconds

def text(seconds):
    return f"> {limit:g}" if seconds is None else f"{seconds:.2f}"

labels = {p: (f"[{i + 1}]" if len(programs) > 1 else "") for i, p in enumerate(programs)}
for p in programs:
    if len(programs) > 1:
        print(f"{labels[p]} {p}")
load = os.getloadavg()
print(f"{len(tables)} tables, sizes {' '.join(f'{s:g}' for s in sizes)} MB, median of {rounds}, "
      f"limit {limit:g} s{', cores ' + cores if cores else ''}; load average "
      f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
print(f"{'table':<17} {'size':>6} {'':4} {'crafted s':>10} {'control s':>10} {'crafted/control':>16}")
worst = {}
for table in tables:
    for size in sizes:
        cases = {kind: generate(table, size, kind) for kind in ("crafted", "control")}
        times = {(p, k): [] for p in programs for k in cases}
        failed = {}
        for r in range(rounds):
            order = programs if r % 2 == 0 else programs[::-1]
            for p in order:
                if p in failed:
                    continue
                for kind in ("crafted", "control") if r % 2 == 0 else ("control", "crafted"):
                    # A run stopped at the limit is not repeated.
                    if None in times[(p, kind)]:
                        continue
                    try:
                        times[(p, kind)].append(convert(p, cases[kind][0]))
                    except RuntimeError as e:
                        failed[p] = f"FAILED on the {kind} file:\n{e}"
                        break
        for p in programs:
            name = f"{table:<17} {size:>4g}MB {labels[p]:4}"
            if p in failed:
                print(f"{name} {failed[p]}")
                continue
            med = {}
            for kind in cases:
                runs = times[(p, kind)]
                med[kind] = None if None in runs else statistics.median(runs)
            if med["control"] is None:
                ratio = "-"
            elif med["crafted"] is None:
                ratio = f"> {limit / med['control']:.0f}x"
            else:
                ratio = f"{med['crafted'] / med['control']:.1f}x"
            print(f"{name} {text(med['crafted']):>10} {text(med['control']):>10} {ratio:>16}",
                  flush=True)
        print(f"{'':29}({cases['crafted'][1]})", flush=True)
PY
