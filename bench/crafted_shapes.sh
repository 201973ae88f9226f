#!/usr/bin/env bash
# Inputs shaped to make many small things out of few bytes (folders, objects,
# names, switches, descriptors, columns): for each shape, the whole program
# converts a crafted input tree and a control of the same size and counts,
# and its time and peak memory are compared. A program whose work and memory
# follow the file shows about the same for both; one that repeats work per
# object or copies what the file states once shows a ratio that grows with
# the input.
#
#   bench/crafted_shapes.sh [program]    (default build/release/model_beacon/model_beacon)
#
# Settings (environment):
#   SHAPES  shapes to run (default all: the modules of bench/shapes/)
#   SCALES  input scales (default "1 5"; each shape says what scale 1 is)
#   ROUNDS  conversions of each input; medians are shown (default 1)
#   LIMIT   seconds a conversion may take before it is stopped (default 120)
#   MEMORY  address-space limit of a conversion in GiB (default 8); a
#           conversion that fails past it shows "> MEMORY"
#   OTHER   a second program, run in the same rounds (the two swap order
#           every round), for before and after side by side
#   CORES   run the conversions under taskset -c CORES (e.g. 4)
#   LOCK    a file to hold a lock on (flock) during each conversion, so that
#           timings of several users of the machine do not overlap
#   WORK    a folder to keep the inputs in across runs (default: a fresh one
#           in /dev/shm or /tmp, removed at the end)
#
# A shape is a module bench/shapes/<name>.py with
#   WHAT = "one line: what the crafted input holds"
#   def generate(kind, scale, folder): writes the input tree of `kind`
#       ("crafted" or "control") at `scale` into `folder` (the -i folder,
#       created empty) and returns one line of its counts.
# Modules whose names begin with "_" are not shapes: they hold what the
# shapes share (bench/shapes/_models.py: small model texts, folder chains).
# Each input is converted with `program -i <folder> -o <out> --target-platform
# both`. Per shape and scale the script prints seconds and peak resident
# memory (MB) of both inputs and crafted/control for each; a conversion that
# ends with an error (which a crafted input may rightly cause) is marked
# with "!" and its last line of error is shown below the row. The peak is
# GNU time's (/usr/bin/time, package "time") when it is installed; without
# it, the child's own count, which starts at this script's size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/release/model_beacon/model_beacon}")
other=${OTHER:-}
[ -n "$other" ] && other=$(realpath "$other")

source "$root/bench/work_folder.sh"
bench_work_folder crafted_shapes "${WORK:-}"

python3 - "$root/bench/shapes" "$work" "${SHAPES:-}" "${SCALES:-1 5}" "${ROUNDS:-1}" \
  "${LIMIT:-120}" "${MEMORY:-8}" "${CORES:-}" "${LOCK:-}" "$program" ${other:+"$other"} <<'PY'
import contextlib, fcntl, hashlib, importlib.util, os, resource, shutil, signal, statistics
import subprocess, sys, time

shapes_dir, work, shapes, scales, rounds, limit, memory, cores, lock = sys.argv[1:10]
# shutil.rmtree goes down a folder chain by recursion, one call per level.
sys.setrecursionlimit(20000)
programs = sys.argv[10:]
# Modules whose names begin with "_" hold what the shapes share.
sys.path.insert(0, shapes_dir)
modules = {}
for f in sorted(os.listdir(shapes_dir)):
    if f.endswith(".py") and not f.startswith("_"):
        spec = importlib.util.spec_from_file_location(f[:-3], os.path.join(shapes_dir, f))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        modules[f[:-3]] = (module, os.path.join(shapes_dir, f))
shapes = shapes.split() or list(modules)
for s in shapes:
    if s not in modules:
        sys.exit(f"no shape {s}; shapes: {' '.join(modules)}")
scales = [float(s) for s in scales.split()]
rounds, limit, memory = int(rounds), float(limit), float(memory)

def generate(shape, scale, kind):
    """The input folder of one case, generated once (kept with its line of
    counts while the shape's module stays the same)."""
    module, path = modules[shape]
    with open(path, "rb") as f:
        stamp_id = hashlib.sha256(f.read()).hexdigest()
    case = os.path.join(work, "in", f"{shape}-{scale:g}-{kind}")
    stamp = os.path.join(work, "in", f"{shape}-{scale:g}-{kind}.generated")
    if os.path.exists(stamp) and os.path.isdir(case):
        with open(stamp) as f:
            held_id, counts = f.read().split("\n", 1)
        if held_id == stamp_id:
            return case, counts.strip()
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    counts = module.generate(kind, scale, case)
    with open(stamp, "w") as f:
        f.write(stamp_id + "\n" + counts + "\n")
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

gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

def limit_memory():
    cap = int(memory * (1 << 30))
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

class Run:
    def __init__(self, seconds, peak_mb, error):
        self.seconds, self.peak_mb, self.error = seconds, peak_mb, error

def convert(program, case):
    """One conversion: seconds (None past the limit), peak resident MB
    (None past the memory limit) and the last line of its error, if any."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    command = [program, "-i", case, "-o", out, "--target-platform", "both"]
    if cores:
        command = ["taskset", "-c", cores] + command
    # The child forked from this script starts with the script's resident
    # size on its count (Linux keeps the larger of the image before exec and
    # after), which would raise every small figure to the script's own. GNU
    # time, when installed, runs the program as its own child and reports
    # that child's peak alone.
    peak_file = os.path.join(work, "peak")
    if gnu_time:
        command = [gnu_time, "-f", "%M", "-o", peak_file] + command
    with held_lock():
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 start_new_session=True, preexec_fn=limit_memory)
        timer = None
        err = b""
        deadline = start + limit
        # Read stderr while waiting, so a chatty child never blocks.
        os.set_blocking(child.stderr.fileno(), False)
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            chunk = child.stderr.read()
            if chunk:
                err = (err + chunk)[-65536:]
            if pid:
                break
            if time.monotonic() > deadline:
                os.killpg(child.pid, signal.SIGKILL)
                pid, status, usage = os.wait4(child.pid, 0)
                timer = "killed"
                break
            time.sleep(0.005)
        seconds = time.monotonic() - start
    rest = child.stderr.read()
    if rest:
        err += rest
    child.stderr.close()
    shutil.rmtree(out, ignore_errors=True)
    peak = usage.ru_maxrss / 1024.0
    if gnu_time and not timer:
        with contextlib.suppress(OSError, ValueError, IndexError):
            with open(peak_file) as f:
                peak = int(f.read().split()[-1]) / 1024.0
    if timer:
        return Run(None, peak, None)
    code = os.waitstatus_to_exitcode(status)
    error = None
    if code != 0:
        text = err.decode("utf-8", "replace")
        out_of_memory = ("bad_alloc" in text or "Cannot allocate" in text
                         or "out of memory" in text.lower())
        lines = [l.strip() for l in text.strip().splitlines() if l.strip()]
        error = ("out of memory: " if out_of_memory else f"exit {code}: ") + \
            " | ".join(lines[:4])[:300]
        if out_of_memory:
            peak = None
    return Run(seconds, peak, error)

def median(values):
    return None if not values or None in values else statistics.median(values)

def ratio(a, b):
    if a is None and b is None:
        return "-"
    if b is None:
        return "-"
    if a is None:
        return "> limit"
    return f"{a / b:.1f}x" if b > 0 else "-"

labels = {p: (f"[{i + 1}]" if len(programs) > 1 else "") for i, p in enumerate(programs)}
for p in programs:
    if len(programs) > 1:
        print(f"{labels[p]} {p}")
load = os.getloadavg()
print(f"{len(shapes)} shapes, scales {' '.join(f'{s:g}' for s in scales)}, median of {rounds}, "
      f"limit {limit:g} s and {memory:g} GiB{', cores ' + cores if cores else ''}; load average "
      f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
print(f"{'shape':<22} {'scale':>5} {'':4} {'crafted s':>9} {'control s':>9} {'time':>8} "
      f"{'crafted MB':>10} {'control MB':>10} {'memory':>8}")
for shape in shapes:
    for scale in scales:
        cases = {kind: generate(shape, scale, kind) for kind in ("crafted", "control")}
        runs = {(p, k): [] for p in programs for k in cases}
        for r in range(rounds):
            order = programs if r % 2 == 0 else programs[::-1]
            for p in order:
                for kind in ("crafted", "control") if r % 2 == 0 else ("control", "crafted"):
                    # A run stopped at a limit is not repeated.
                    if any(x.seconds is None or x.peak_mb is None for x in runs[(p, kind)]):
                        continue
                    runs[(p, kind)].append(convert(p, cases[kind][0]))
        for p in programs:
            name = f"{shape:<22} {scale:>5g} {labels[p]:4}"
            t = {k: median([x.seconds for x in runs[(p, k)]]) for k in cases}
            m = {k: median([x.peak_mb for x in runs[(p, k)]]) for k in cases}
            errors = {k: next((x.error for x in runs[(p, k)] if x.error), None) for k in cases}
            def sec(k):
                return (f"> {limit:g}" if t[k] is None else f"{t[k]:.2f}") + \
                    ("!" if errors[k] else "")
            def mb(k):
                return f"> {memory:g}G" if m[k] is None else f"{m[k]:.0f}"
            print(f"{name} {sec('crafted'):>9} {sec('control'):>9} "
                  f"{ratio(t['crafted'], t['control']):>8} {mb('crafted'):>10} "
                  f"{mb('control'):>10} {ratio(m['crafted'], m['control']):>8}", flush=True)
            for k in cases:
                if errors[k]:
                    print(f"{'':33}! {k}: {errors[k]}", flush=True)
        print(f"{'':33}({cases['crafted'][1]})", flush=True)
PY
