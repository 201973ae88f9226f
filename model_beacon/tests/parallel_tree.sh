#!/usr/bin/env bash
# Black-box test of converting many files at once: the same tree converted
# on one core (taskset) and on every core gives the same printed lines, the
# same files byte for byte and the same index (UUIDs masked); with broken
# files in the tree, both report the first broken file in walk order, exit 1
# and write no index.
# Usage: parallel_tree.sh <path to model_beacon> <repository root>
. "$(dirname "$0")/test_lib.sh"
ROOT=$(realpath "$2")

# The first processor this process may run on.
CPU=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
command -v taskset >/dev/null || { echo "taskset missing" >&2; exit 1; }

# A TSurf of side x side vertices named $2 (two triangles per cell), and a
# second object after it when $4 is set.
tsurf() {
  awk -v side="$3" -v name="$2" -v second="${4:-}" 'BEGIN {
    printf "GOCAD TSurf 1\nHEADER {\nname:%s\n*solid*color:0.2 0.4 0.6 1\n}\nTFACE\n", name
    for (r = 0; r < side; ++r) for (c = 0; c < side; ++c)
      printf "VRTX %d %.2f %.3f %.4f\n", r * side + c + 1, 1000 + c * 2.5, 2000 + r / 3, (r * c) % 97 / 7
    for (r = 0; r + 1 < side; ++r) for (c = 0; c + 1 < side; ++c) {
      a = r * side + c + 1
      printf "TRGL %d %d %d\nTRGL %d %d %d\n", a, a + 1, a + side, a + 1, a + side + 1, a + side
    }
    print "END"
    if (second != "") printf "GOCAD TSurf 1\nHEADER {\nname:%s\n}\nTFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0.5\nTRGL 1 2 3\nEND\n", second
  }' >"$1"
}

pline() {
  printf 'GOCAD PLine 1\nHEADER {\nname:%s\n}\nILINE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 1 1 2.5\nSEG 1 2\nSEG 2 3\nEND\n' "$2" >"$1"
}

make_tree() {
  local in=$1
  mkdir -p "$in/North/Faults" "$in/North/Horizons" "$in/South" "$in/Empty"
  # One surface large enough to be written in chunks (more than 16384 lines).
  tsurf "$in/North/Horizons/big.ts" Big 140 Small
  for i in 1 2 3 4 5 6; do
    tsurf "$in/North/Faults/fault_$i.ts" "Fault $i" $((5 + i * 7))
    pline "$in/South/line_$i.pl" "Line $i"
  done
  tsurf "$in/South/two.gp" Upper 12 Lower
  printf 'notes\n' >"$in/South/README"
  cp "$ROOT/tests/data/real/tinyobjloader/cornell_box.obj" "$ROOT/tests/data/real/tinyobjloader/cornell_box.mtl" "$in/North/"
}

# Runs the program; $1 is "one" (one core) or "all".
convert() {
  local cores=$1 case=$2
  shift 2
  if [ "$cores" = one ]; then
    (cd "$WORK/$case" && taskset -c "$CPU" "$BIN" "$@" >"out.$cores" 2>"err.$cores"; echo $? >"status.$cores")
  else
    (cd "$WORK/$case" && "$BIN" "$@" >"out.$cores" 2>"err.$cores"; echo $? >"status.$cores")
  fi
}

masked_index() {
  sed -E 's/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/UUID/g' "$1"
}

# --- A tree that converts.
mkdir -p "$WORK/good"
make_tree "$WORK/good/in"
for cores in one all; do
  convert $cores good -i in -o "o.$cores" --target-platform both
  [ "$(cat "$WORK/good/status.$cores")" = 0 ] || fail "good tree ($cores): status $(cat "$WORK/good/status.$cores"): $(cat "$WORK/good/err.$cores")"
done
cmp -s "$WORK/good/out.one" "$WORK/good/out.all" || fail "good tree: printed lines differ"
grep -q "Can't identify file without extension: in/South/README" "$WORK/good/out.all" || fail "good tree: the README line is missing"
diff -r "$WORK/good/o.one/featurefiles" "$WORK/good/o.all/featurefiles" >/dev/null || fail "good tree: output files differ"
[ "$(masked_index "$WORK/good/o.one/api/features")" = "$(masked_index "$WORK/good/o.all/api/features")" ] ||
  fail "good tree: the indexes differ beyond their UUIDs"
[ "$(grep -o '"abbr":"[0-9a-f-]*"' "$WORK/good/o.all/api/features" | sort | uniq -d)" = "" ] ||
  fail "good tree: a UUID appears twice"
big=$(grep -l '^o Big$' "$WORK"/good/o.all/featurefiles/0/*/*.obj)
[ "$(grep -c '^v ' "$big")" = 19600 ] || fail "good tree: Big has $(grep -c '^v ' "$big") vertex lines"

# --- Broken files: the first in walk order is the one reported.
mkdir -p "$WORK/bad"
make_tree "$WORK/bad/in"
printf 'GOCAD TSurf 1\nHEADER {\nname:broken\n}\nTFACE\nVRTX 1 0 0 0\nTRGL 1 2 3\nEND\n' >"$WORK/bad/in/North/Faults/fault_3.ts"
printf 'GOCAD TSurf 1\nHEADER {\nname:cut\n}\nTFACE\nVRTX 1 0 0 0\n' >"$WORK/bad/in/South/line_0.pl"
printf 'GOCAD PLine 1\nHEADER {\nname:cut\n}\nILINE\nVRTX 1 0 0 0\n' >"$WORK/bad/in/South/line_2.pl"
for cores in one all; do
  convert $cores bad -i in -o "o.$cores"
  [ "$(cat "$WORK/bad/status.$cores")" = 1 ] || fail "bad tree ($cores): status $(cat "$WORK/bad/status.$cores")"
  [ -e "$WORK/bad/o.$cores/api/features" ] && fail "bad tree ($cores): an index was written"
  grep -q '^Error: Cannot convert in/' "$WORK/bad/err.$cores" || fail "bad tree ($cores): $(cat "$WORK/bad/err.$cores")"
done
cmp -s "$WORK/bad/out.one" "$WORK/bad/out.all" || fail "bad tree: printed lines differ"
[ "$(head -n1 "$WORK/bad/err.one")" = "$(head -n1 "$WORK/bad/err.all")" ] ||
  fail "bad tree: one core reports '$(head -n1 "$WORK/bad/err.one")', all cores '$(head -n1 "$WORK/bad/err.all")'"

finish "parallel tree: all cases passed"
