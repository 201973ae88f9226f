#!/usr/bin/env bash
# Runs every fuzz target of a build tree for a while.
#   fuzz/run.sh <build tree> <seconds per target> [target...]
# New corpus entries go to <build tree>/corpus/<target>, logs to
# <build tree>/logs; crashing, hanging and oversized inputs to
# fuzz/crashes/<target>-*. The exit status is 1 when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh <build tree> <seconds> [target...]}
seconds=${2:?usage: fuzz/run.sh <build tree> <seconds> [target...]}
shift 2
build=$(cd "$build" && pwd)

# target | dictionary | largest input in bytes | seed files (find expressions below the root)
# The whole conversion writes three files per object, so its inputs stay at
# 256 KB (thousands of objects already); the reader alone takes 1 MiB.
# The seeds named flooded_* (fuzz/seeds/gocad, obj_loader, obj_reader) hold
# keys that collide under the unkeyed hashes the readers' tables once used:
# with a per-run key each takes well under a second; a table that loses its
# key makes its seed take seconds (the OBJ vertex map's, past the 10 s limit;
# flooded_vertex_growth's, a triple entered at a run's start as the map
# doubles, when the map keeps it far from home).
# They are written by `build/release/bench/crafted_keys_gen --seeds fuzz/seeds`.
targets=(
  "gocad_model_fuzzer|gocad|262144|examples tests/data/real fuzz/seeds/gocad -name *.ts -o -name *.gp -o -name *.pl -o -name *.so -o -name *.vs -o -name *.ml"
  "gocad_text_fuzzer|gocad|1048576|examples tests/data/real fuzz/seeds/gocad -name *.ts -o -name *.gp -o -name *.pl -o -name *.so -o -name *.vs -o -name *.ml"
  "grid_fuzzer|gocad|1048576|"
  "style_json_fuzzer|style_json|16384|fuzz/seeds/style_json -type f"
  "http_request_fuzzer|http_request|4096|fuzz/seeds/http_request -type f"
  "obj_loader_fuzzer|obj|1048576|fuzz/seeds/obj_loader -type f"
  "obj_reader_fuzzer|obj|1048576|fuzz/seeds/obj_reader -type f"
)

wanted=" $* "
seeds="$build/seeds"
mkdir -p "$build/logs" fuzz/crashes
# The targets that read and write files do so in a scratch folder, in memory
# when the machine offers a tmpfs.
scratch_parent="$build"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
scratch=$(mktemp -d "$scratch_parent/orvex-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bash fuzz/make_seeds.sh "$scratch/generated"

# Readable stacks in the reports when a symbolizer is installed.
for symbolizer in llvm-symbolizer-16 llvm-symbolizer llvm-symbolizer-14; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    break
  fi
done

failed=()
for row in "${targets[@]}"; do
  IFS='|' read -r name dict max_len seed_find <<<"$row"
  [ $# -gt 0 ] && [[ "$wanted" != *" $name "* ]] && continue
  binary="$build/fuzz/$name"
  # A target whose library is not part of this tree is not defined.
  if [ ! -x "$binary" ]; then echo "fuzz: $name is not part of this build, skipped"; continue; fi

  # The seeds: the repository's files of the format, and the generated ones.
  rm -rf "${seeds:?}/$name"
  mkdir -p "$seeds/$name" "$build/corpus/$name"
  read -r -a find_args <<<"$seed_find"
  if [ ${#find_args[@]} -gt 0 ]; then
    while read -r f; do
      if [ -f "$f" ]; then cp "$f" "$seeds/$name/$(echo "$f" | tr '/' '_')"; fi
    done < <(find "${find_args[@]}" 2>/dev/null || true)
  fi
  if [ -d "$scratch/generated/$name" ]; then cp "$scratch/generated/$name"/* "$seeds/$name/"; fi

  # An input may cost 64 bytes of memory per byte it holds, plus 64 MB, in
  # one allocation; the process as a whole gets 1 GB more for the sanitizers'
  # own memory and the corpus libFuzzer keeps.
  malloc_mb=$(( 64 * max_len / 1048576 + 64 ))
  rss_mb=$(( malloc_mb + 1024 ))
  echo "fuzz: $name for ${seconds}s (max_len $max_len, malloc limit ${malloc_mb} MB, rss limit ${rss_mb} MB)"
  status=0
  TMPDIR="$scratch" "$binary" "$build/corpus/$name" "$seeds/$name" \
    -dict="fuzz/dict/$dict.dict" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="fuzz/crashes/$name-" >"$build/logs/$name.log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$build/logs/$name.log" | sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (exit $status); see $build/logs/$name.log and fuzz/crashes/" >&2
    grep -E 'ERROR: |SUMMARY: |^artifact_prefix|Test unit written' "$build/logs/$name.log" | head -5 >&2 || true
    failed+=("$name")
  fi
done

[ ${#failed[@]} -eq 0 ] || { echo "fuzz: findings in ${failed[*]}" >&2; exit 1; }
