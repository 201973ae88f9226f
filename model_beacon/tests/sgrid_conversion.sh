#!/usr/bin/env bash
# Black-box tests of stratigraphic grid files (".sg"): a grid with its binary
# companion files converts into a scene, an OBJ file and an index record of
# shape type "sgrid"; broken companions end the run with their report.
# Usage: sgrid_conversion.sh <path to model_beacon> [<real test data folder>]
. "$(dirname "$0")/test_lib.sh"
REAL=${2:-}

# A 2 x 2 x 2 grid "g": node (i, j, k) at (i, j, k); the four nodes of k = 0
# flag their horizontal face, so the one cell gives one quad.
grid_files() {
  local dir=$1
  printf 'GOCAD SGrid 1\nHEADER {\nname:g\n}\nZPOSITIVE Elevation\nAXIS_N 2 2 2\n' >"$dir/g.sg"
  printf 'PROP_ALIGNMENT CELLS\nPOINTS_FILE g__points@@\nFLAGS_FILE g__flags@@\n' >>"$dir/g.sg"
  printf 'PROPERTY 1 layer\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 g__layer@@\n' >>"$dir/g.sg"
  printf 'SPLIT 1 1 1 1 1 1.5 0 1 1 1 1 1 1 1 1\nEND\n' >>"$dir/g.sg"
  local zero='\x00\x00\x00\x00' one='\x3f\x80\x00\x00'
  : >"$dir/g__points@@"
  for k in 0 1; do for j in 0 1; do for i in 0 1; do
    local x=$zero y=$zero z=$zero
    [ $i = 1 ] && x=$one
    [ $j = 1 ] && y=$one
    [ $k = 1 ] && z=$one
    printf "$x$y$z" >>"$dir/g__points@@"
  done; done; done
  printf '\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x40\x00' >"$dir/g__flags@@"
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$dir/g__flags@@"
  printf "$one" >"$dir/g__layer@@"
}

# --- a grid converts -----------------------------------------------------------
fresh converts in/A
grid_files "$CASE/in/A"
run -i in -o o
expect_status 0 "grid"
out="$CASE/o/featurefiles/0/0"
for f in g.usda g.obj g.mtl; do [ -s "$out/$f" ] || fail "grid: no $f"; done
[ "$(grep -c '^f ' "$out/g.obj")" = 2 ] || fail "grid: $(grep -c '^f ' "$out/g.obj") triangles in g.obj"
grep -q '"name":"g"' "$CASE/o/api/features" || fail "grid: no record named g"
grep -q '"shapeType":"sgrid"' "$CASE/o/api/features" || fail "grid: no sgrid record"

# --- both platforms at once write what each platform writes alone -------------
# The two writers share one mesh made from the grid; the files must be those
# of the runs for iOS and for Android, byte for byte.
same_as_alone() {  # same_as_alone <case>
  local p
  for p in ios android both; do
    run -i in -o "o_$p" --target-platform "$p"
    expect_status 0 "$1 ($p)"
  done
  mkdir "$CASE/alone"
  cp -r "$CASE/o_ios/featurefiles" "$CASE/o_android/featurefiles" "$CASE/alone/"
  diff -r "$CASE/alone/featurefiles" "$CASE/o_both/featurefiles" >/dev/null ||
    fail "$1: both platforms differ from each alone: $(diff -rq "$CASE/alone/featurefiles" "$CASE/o_both/featurefiles" | head -n 5)"
}
fresh both_small in/A
grid_files "$CASE/in/A"
same_as_alone "small grid"
if [ -d "$REAL/earthsci/sgrid" ]; then
  fresh both_real in/A
  cp "$REAL"/earthsci/sgrid/test_sgrid_binary* "$CASE/in/A/"
  same_as_alone "real binary grid"
fi

# --- broken companions end the run with their report ---------------------------
expect_error() {  # expect_error <case> <message>
  run -i in -o o
  expect_status 1 "$1"
  grep -qF -- "$2" "$CASE/err" || fail "$1: stderr is $(cat "$CASE/err")"
  [ -e "$CASE/o/api/features" ] && fail "$1: an index was written"
}

fresh short_points in/A
grid_files "$CASE/in/A"
head -c 95 "$CASE/in/A/g__points@@" >"$CASE/p" && mv "$CASE/p" "$CASE/in/A/g__points@@"
expect_error short_points "Corrupt point file."

fresh short_flags in/A
grid_files "$CASE/in/A"
head -c 28 "$CASE/in/A/g__flags@@" >"$CASE/f" && mv "$CASE/f" "$CASE/in/A/g__flags@@"
expect_error short_flags "Corrupt node flags file."

# Node-flag words past the grid's nodes change nothing; a partial word past
# them is refused as one among them is.
fresh extra_flags in/A
grid_files "$CASE/in/A"
run -i in -o plain
printf '\x00\x00\x40\x00\x01\x02\x03\x04' >>"$CASE/in/A/g__flags@@"
run -i in -o o
expect_status 0 "extra flag words"
cmp -s "$CASE/plain/featurefiles/0/0/g.obj" "$CASE/o/featurefiles/0/0/g.obj" ||
  fail "extra flag words: another mesh"
printf '\x00' >>"$CASE/in/A/g__flags@@"
rm -rf "$CASE/o"
expect_error extra_flags "Corrupt node flags file."

# A companion name that leads out of the model's folder is refused.
fresh outside in/A
grid_files "$CASE/in/A"
cp "$CASE/in/A/g__points@@" "$CASE/in/points@@"
sed -i 's/^POINTS_FILE .*/POINTS_FILE ..\/points@@/' "$CASE/in/A/g.sg"
expect_error outside "Requested a non-local path"

# --- many property descriptors, few descriptors of the system -----------------
# 400 properties naming one data file, or each its own, convert under a
# limit of 128 open files: the files are opened and closed one at a time.
many_properties() {  # many_properties <case> <one|many>
  fresh "$1" in/A
  grid_files "$CASE/in/A"
  sed -i '/^END$/d' "$CASE/in/A/g.sg"
  local n file
  for n in $(seq 2 401); do
    file=g__layer@@
    if [ "$2" = many ]; then
      file=g__layer$n@@
      cp "$CASE/in/A/g__layer@@" "$CASE/in/A/$file"
    fi
    printf 'PROPERTY %d p%d\nPROP_ESIZE %d 4\nPROP_ETYPE %d IEEE\nPROP_FILE %d %s\n' \
      "$n" "$n" "$n" "$n" "$n" "$file" >>"$CASE/in/A/g.sg"
  done
  echo END >>"$CASE/in/A/g.sg"
  (ulimit -Sn 128 && run -i in -o o)
  expect_status 0 "$1"
  [ "$(grep -c '^f ' "$CASE/o/featurefiles/0/0/g.obj")" = 2 ] || fail "$1: not the grid's mesh"
}
many_properties one_data_file one
many_properties many_data_files many

# Deep in a chain of folders, a grid's companions are found as one folder
# deep, and a companion that is a link leading out of its folder is refused.
deep_folder() {  # deep_folder <case>: in/d/d/.../d/A, 300 folders deep
  local path="$CASE/in" i
  for ((i = 0; i < 300; ++i)); do path="$path/d"; done
  mkdir -p "$path/A"
  echo "$path/A"
}
fresh deep
bottom=$(deep_folder)
grid_files "$bottom"
run -i in -o o
expect_status 0 "deep grid"
diff -r "$WORK/converts/o/featurefiles" "$CASE/o/featurefiles" >/dev/null ||
  fail "deep grid: output differs from one folder deep"

fresh deep_link_out
bottom=$(deep_folder)
grid_files "$bottom"
mv "$bottom/g__points@@" "$CASE/points@@"
ln -s "$CASE/points@@" "$bottom/g__points@@"
expect_error deep_link_out "Requested a non-local path"

# --- grids of one file naming the same data files ------------------------------
# Grids of one file that name one points and node-flags file (under other
# names too: through "." and a hard link), between grids naming a copy of
# them, and one decoding them another way (z down), read those files once
# for all of them; each grid's files are those of the grid converted alone.
# shared_data_files <case> <folder> <model file>: the grid of <model file> in
# <folder>, its POINTS_FILE and FLAGS_FILE lines rewritten for each object.
shared_data_files() {
  fresh "$1" in/A
  local from=$2 model=$3 points flags
  cp "$from"/* "$CASE/in/A/"
  points=$(sed -n 's/^POINTS_FILE \([^ ]*\).*/\1/p' "$from/$model" | tr -d '\r')
  flags=$(sed -n 's/^FLAGS_FILE \([^ ]*\).*/\1/p' "$from/$model" | tr -d '\r')
  rm "$CASE/in/A/$model"
  cp "$from/$points" "$CASE/in/A/copy_points@@"
  cp "$from/$flags" "$CASE/in/A/copy_flags@@"
  ln "$CASE/in/A/$points" "$CASE/in/A/link_points@@"
  local variants=("$points $flags" "copy_points@@ copy_flags@@" "./$points $flags"
    "link_points@@ ./$flags" "$points $flags depth" "copy_points@@ copy_flags@@"
    "$points $flags")
  local i=0 v p f z
  for v in "${variants[@]}"; do
    read -r p f z <<<"$v"
    sed -e "s|^POINTS_FILE .*|POINTS_FILE $p|" -e "s|^FLAGS_FILE .*|FLAGS_FILE $f|" \
      "$from/$model" >"$CASE/one_$i.sg"
    [ -n "$z" ] && sed -i 's/^ZPOSITIVE Elevation/ZPOSITIVE Depth/' "$CASE/one_$i.sg"
    cat "$CASE/one_$i.sg" >>"$CASE/in/A/$model"
    i=$((i + 1))
  done
  run -i in -o o
  expect_status 0 "$1"
  for ((i = 0; i < ${#variants[@]}; ++i)); do
    rm -rf "$CASE/alone" "$CASE/in_alone"
    mkdir -p "$CASE/in_alone"
    cp -r "$CASE/in/A" "$CASE/in_alone/A"
    cp "$CASE/one_$i.sg" "$CASE/in_alone/A/$model"
    (cd "$CASE" && "$BIN" -i in_alone -o alone >/dev/null 2>&1) || fail "$1: object $i alone"
    compgen -G "$CASE/alone/featurefiles/0/0/*.obj" >/dev/null || fail "$1: object $i: no mesh"
    diff -r "$CASE/alone/featurefiles/0/0" "$CASE/o/featurefiles/0/$i" >/dev/null ||
      fail "$1: object $i differs from the grid read alone"
  done
  diff -r "$CASE/o/featurefiles/0/0" "$CASE/o/featurefiles/0/4" >/dev/null &&
    fail "$1: the grid with z down has the points of the grid with z up"
}
fresh small_grid A
grid_files "$WORK/small_grid/A"
shared_data_files shared_small "$WORK/small_grid/A" g.sg
if [ -d "$REAL/earthsci/sgrid" ]; then
  fresh real_grid A
  cp "$REAL"/earthsci/sgrid/test_sgrid_binary* "$WORK/real_grid/A/"
  shared_data_files shared_real "$WORK/real_grid/A" test_sgrid_binary.sg
fi

# --- real grids ------------------------------------------------------------------
if [ -d "$REAL/earthsci/sgrid" ]; then
  fresh real_binary in/A
  cp "$REAL"/earthsci/sgrid/test_sgrid_binary* "$CASE/in/A/"
  run -i in -o o
  expect_status 0 "real binary grid"
  [ -s "$CASE/o/featurefiles/0/0/testsg.usda" ] || fail "real binary grid: no scene"
  grep -q '"shapeType":"sgrid"' "$CASE/o/api/features" || fail "real binary grid: no record"

  fresh real_ascii in/A
  cp "$REAL"/earthsci/sgrid/test_sgrid_ascii* "$CASE/in/A/"
  expect_error real_ascii "No points file/AXIS_N found for SGrid"

  # The grid's companion files are not there: its folder names the first.
  fresh real_missing in/A
  cp "$REAL"/opengeode-gio/sgrid_tsurf.ts "$CASE/in/A/grid.sg"
  expect_error real_missing "FRACT_SET_1fractmodel_A1_box__region_flags@@"
fi

finish
