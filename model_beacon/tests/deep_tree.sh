#!/usr/bin/env bash
# Black-box tests of deep input trees: model files at the bottom of a long
# chain of folders convert to the same files and records as one folder deep,
# and a tree whose paths pass the system's limit ends the run with a report
# that names the folder, never a crash.
# Usage: deep_tree.sh <path to model_beacon>
. "$(dirname "$0")/test_lib.sh"

# models <folder>: a file of three surfaces (the second without a colour) and
# a file of two lines.
models() {
  local i
  for i in 1 2 3; do
    printf 'GOCAD TSurf 1\nHEADER {\nname:s%d\n' $i
    [ $i = 2 ] || printf '*solid*color:0.%d 0.5 0.25 1\n' $i
    printf '}\nTFACE\nVRTX 1 0 0 %d\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nEND\n' $i
  done >"$1/s.ts"
  for i in 1 2; do
    printf 'GOCAD PLine 1\nHEADER {\nname:l%d\n}\nILINE\nVRTX 1 0 0 0\nVRTX 2 %d 1 0\nSEG 1 2\nEND\n' $i $i
  done >"$1/l.pl"
}

# chain <folder> <depth> [<name>]: <depth> nested folders <name> (default
# "d") below <folder>; prints the innermost. Folders are made one step at a
# time inside the last one, so the chain may pass the system's limit on path
# length.
chain() {
  python3 - "$1" "$2" "${3:-d}" <<'PY'
import os, sys
folder, depth, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(folder)
for _ in range(depth):
    os.mkdir(name)
    os.chdir(name)
print(folder + ("/" + name) * depth)
PY
}

# geometry_records <index>: the index's geometry records, one per line, their
# random ids left out.
geometry_records() {
  python3 - "$1" <<'PY'
import json, sys
for record in json.load(open(sys.argv[1]))["data"]:
    if record["classType"] == "feature":
        record.pop("abbr")
        print(json.dumps(record, sort_keys=True))
PY
}

limit=$(getconf PATH_MAX / 2>/dev/null || echo 4096)

# --- the same models one folder deep and at the bottom of a chain -------------
# A thousand folders, or as many as keep the paths below the limit.
depth=$(((limit - ${#WORK} - 200) / 2))
[ "$depth" -gt 1000 ] && depth=1000
fresh shallow in/A
models "$CASE/in/A"
run -i in -o o
expect_status 0 "one folder deep"

fresh deep in
bottom=$(chain "$CASE/in" "$depth")
mkdir "$bottom/A"
models "$bottom/A"
run -i in -o o
expect_status 0 "$depth folders deep"
diff -r "$WORK/shallow/o/featurefiles" "$CASE/o/featurefiles" >/dev/null ||
  fail "deep: output files differ: $(diff -rq "$WORK/shallow/o/featurefiles" "$CASE/o/featurefiles" | head -n 3)"
[ "$(geometry_records "$CASE/o/api/features")" = "$(geometry_records "$WORK/shallow/o/api/features")" ] ||
  fail "deep: geometry records differ"
[ "$(geometry_records "$CASE/o/api/features" | wc -l)" = 5 ] || fail "deep: not 5 geometry records"
folders=$(grep -o '"classType":"model' "$CASE/o/api/features" | wc -l)
[ "$folders" = $((depth + 1)) ] || fail "deep: $folders folder records, expected $((depth + 1))"
grep -q 'Successfully converted 5 geometries' "$CASE/out" || fail "deep: stdout is $(cat "$CASE/out")"

# --- a chain longer than the system's limit on paths ---------------------------
# Folders of 200-byte names pass it in a few steps.
fresh too_deep in/A
models "$CASE/in/A"
long=$(printf 'f%.0s' $(seq 200))
chain "$CASE/in/A" $((limit / 200 + 2)) "$long" >/dev/null
run -i in -o o
expect_status 1 "a chain past the path limit"
grep -q "^Error: Cannot read the folder \`in/A/$long/$long/" "$CASE/err" ||
  fail "too deep: stderr is $(head -c 300 "$CASE/err")"
grep -q 'File name too long' "$CASE/err" || fail "too deep: no system error in $(tail -c 300 "$CASE/err")"
[ -e "$CASE/o/api/features" ] && fail "too deep: an index was written"

finish
