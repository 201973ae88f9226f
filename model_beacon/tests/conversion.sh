#!/usr/bin/env bash
# Black-box tests of model conversion: numbering of output folders and
# geometry records, target platforms, re-runs into the same output, and a
# smoke run over the real GOCAD files of the test data.
# Usage: conversion.sh <path to model_beacon> <real test data folder>
. "$(dirname "$0")/test_lib.sh"
REAL=$(realpath "$2")

# tsurf <name> [<colour>]: one triangle as a TSurf object.
tsurf() {
  printf 'GOCAD TSurf 1\nHEADER {\nname:%s\n' "$1"
  [ $# -gt 1 ] && printf '*solid*color:%s\n' "$2"
  printf '}\nTFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 2\nTRGL 1 2 3\nEND\n'
}

# pline <name>: two segments as a PLine object without colour.
pline() {
  printf 'GOCAD PLine 1\nHEADER {\nname:%s\n}\nILINE\n' "$1"
  printf 'VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 1 1 0\nSEG 1 2\nSEG 2 3\nEND\n'
}

# records <index file>: the geometry and folder records one a line, each UUID
# abbr checked and replaced by "UUID".
records() {
  local uuid='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'
  sed -e 's/^{"data":\[//' -e 's/\],"success":true}$//' -e 's/},{"abbr"/}\n{"abbr"/g' "$1" |
    sed -E "s/^\\{\"abbr\":\"$uuid\",\"classType\":\"feature\"/{\"abbr\":\"UUID\",\"classType\":\"feature\"/"
}

# geometry <name> <r> <g> <b> <id> <parent> <shape>: the expected record.
geometry() {
  printf '{"abbr":"UUID","classType":"feature","name":"%s","objectProps":[' "$1"
  printf '{"name":"color_red","type":"FLOAT","value":"%s"},' "$2"
  printf '{"name":"color_green","type":"FLOAT","value":"%s"},' "$3"
  printf '{"name":"color_blue","type":"FLOAT","value":"%s"},' "$4"
  printf '{"name":"id","type":"INT","value":"%s"}],"parent":"%s","parentName":"","shapeType":"%s"}\n' \
    "$5" "$6" "$7"
}

folder() {  # folder <name> <parent> <classType>
  printf '{"abbr":"%s","classType":"%s","name":"%s","objectProps":[],"parent":"%s","parentName":"","shapeType":"any"}\n' \
    "$1" "$3" "$1" "$2"
}

# check_objects <case name> <output folder>: every geometry record's folder
# holds one scene with one mesh or curve set and one OBJ file with its
# material, both in the record's colour (a line has no material colour of its
# own, so its colour is not compared).
check_objects() {
  local what=$1 out=$2 id name r g b shape dir
  while IFS=$'\t' read -r id name r g b shape; do
    dir="$out/featurefiles/0/$id"
    [ "$(ls "$dir"/*.usda 2>/dev/null | wc -l)" = 1 ] || fail "$what: $dir holds $(files_in "$dir")"
    [ "$(ls "$dir"/*.obj 2>/dev/null | wc -l)" = 1 ] || fail "$what: $dir holds $(files_in "$dir")"
    [ "$(grep -cE '^ *def (Mesh|BasisCurves) ' "$dir"/*.usda)" = 1 ] ||
      fail "$what: the scene of $name in $dir does not hold exactly one prim"
    [ "$shape" = tin ] || continue
    grep -q "color3f inputs:diffuseColor = ($r, $g, $b)" "$dir"/*.usda ||
      fail "$what: the scene of $name is not in its colour $r $g $b"
    grep -qx "Kd $r $g $b" "$dir"/*.mtl || fail "$what: the material of $name is not in its colour $r $g $b"
  done < <(records "$out/api/features" | grep '"classType":"feature"' |
    sed -E 's/.*"name":"([^"]*)".*"color_red","type":"FLOAT","value":"([^"]*)".*"color_green","type":"FLOAT","value":"([^"]*)".*"color_blue","type":"FLOAT","value":"([^"]*)".*"id","type":"INT","value":"([^"]*)".*"shapeType":"([^"]*)".*/\5\t\1\t\2\t\3\t\4\t\6/')
}

# files_in <folder>: the file names in a folder, sorted, on one line.
files_in() {
  (cd "$1" 2>/dev/null && ls -A | sort | tr '\n' ' ')
}

# --- a tree with folders and models ------------------------------------------
# One model per folder, so the numbering does not depend on listing order: the
# file of A is converted before anything below A, and so on down.
fresh tree
mkdir -p "$CASE/in/A/B/C"
tsurf "Top" "0 0.5 1 1" >"$CASE/in/A/top.ts"
pline "Well" >"$CASE/in/A/B/well.pl"
{ tsurf "First" "#ff0000"; tsurf "Second"; tsurf "Third" "0.25 0.25 0.25 1"; } >"$CASE/in/A/B/C/three.gp"
run -i in -o o
expect_status 0 "tree"
[ "$(cat "$CASE/out")" = $'Starting conversion process ...\nSuccessfully converted 5 geometries and wrote JSON file.' ] ||
  fail "tree: output is $(cat "$CASE/out")"
expected=$(
  folder A 0 modelElementRoot
  folder B A modelElement
  folder C B modelElement
  geometry Top 0 0.5 1 0 A tin
  geometry Well 0.8 0.8 0.8 1 B line
  geometry First 1 0 0 2 C tin
  geometry Second 0.8 0.8 0.8 3 C tin
  geometry "Third" 0.25 0.25 0.25 4 C tin
)
got=$(records "$CASE/o/api/features")
[ "$(sort <<<"$got")" = "$(sort <<<"$expected")" ] || fail "tree: records are
$got
expected (in any order of a folder's entries)
$expected"
[ "$(head -n1 <<<"$got")" = "$(folder A 0 modelElementRoot)" ] || fail "tree: folder A is not first"
# Every object has its own output folder, numbered as its record, holding
# exactly that object in the record's colour.
[ "$(files_in "$CASE/o/featurefiles/0")" = "0 1 2 3 4 " ] ||
  fail "tree: output folders are $(files_in "$CASE/o/featurefiles/0")"
[ "$(files_in "$CASE/o/featurefiles/0/3")" = "Second.mtl Second.obj Second.usda " ] ||
  fail "tree: folder 3 holds $(files_in "$CASE/o/featurefiles/0/3")"
check_objects tree "$CASE/o"

# --- a re-run into the same output -------------------------------------------
# The index is replaced with the same records; files already in an output
# folder stay and the new ones take numbered names.
run -i in -o o
expect_status 0 "re-run"
[ "$(records "$CASE/o/api/features" | sort)" = "$(sort <<<"$expected")" ] ||
  fail "re-run: records are $(records "$CASE/o/api/features")"
[ "$(files_in "$CASE/o/featurefiles/0/2")" = "First.mtl First.obj First.usda First_1.mtl First_1.obj First_1.usda " ] ||
  fail "re-run: folder 2 holds $(files_in "$CASE/o/featurefiles/0/2")"
cmp -s "$CASE/o/featurefiles/0/2/First.usda" "$CASE/o/featurefiles/0/2/First_1.usda" &&
  fail "re-run: the new scene names the old file"
[ "$(ls -A "$CASE/o/api")" = "features" ] || fail "re-run: api/ holds $(ls -A "$CASE/o/api")"

# --- target platforms write only their files ---------------------------------
for platform in ios android both; do
  fresh "platform_$platform"
  mkdir -p "$CASE/in/A"
  tsurf "S" >"$CASE/in/A/s.ts"
  run -i in -o o --target-platform "$platform"
  expect_status 0 "--target-platform $platform"
  case $platform in
    ios) want="S.usda " ;;
    android) want="S.mtl S.obj " ;;
    both) want="S.mtl S.obj S.usda " ;;
  esac
  [ "$(files_in "$CASE/o/featurefiles/0/0")" = "$want" ] ||
    fail "--target-platform $platform wrote $(files_in "$CASE/o/featurefiles/0/0")"
  grep -q '"name":"S"' "$CASE/o/api/features" || fail "--target-platform $platform: no record"
done

# --- objects of other kinds in a surface file --------------------------------
# Only the surface is read: the output is that of the surface alone, its
# extent included.
fresh alone
mkdir -p "$CASE/in/A"
tsurf "S" "#00ff00" >"$CASE/in/A/s.ts"
run -i in -o o
expect_status 0 "surface alone"
ALONE="$CASE/o/featurefiles"
declare -A other=(
  [vset]='GOCAD VSet 1\nHEADER {\nname:P\n}\nVRTX 1 500000 0 0\nVRTX 2 0 600000 -9000\nEND\n'
  [voxet]='GOCAD Voxet 1\nHEADER {\nname:V\n}\nAXIS_O 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\nAXIS_W 0 0 1\nAXIS_N 2 2 2\nEND\n'
  [sgrid]='GOCAD SGrid 1\nHEADER {\nname:G\n}\nAXIS_N 2 2 2\nPROP_ALIGNMENT POINTS\nPOINTS_FILE g__points@@\nEND\n'
)
for mix in "surface+vset" "surface+pline" "voxet+surface" "sgrid+surface"; do
  fresh "mixed_$mix"
  mkdir -p "$CASE/in/A"
  for part in ${mix/+/ }; do
    case $part in
      surface) tsurf "S" "#00ff00" ;;
      pline) pline "L" ;;
      *) printf "${other[$part]}" ;;
    esac
  done >"$CASE/in/A/m.ts"
  run -i in -o o
  expect_status 0 "$mix"
  [ "$(records "$CASE/o/api/features" | grep -c '"classType":"feature"')" = 1 ] ||
    fail "$mix: index is $(cat "$CASE/o/api/features")"
  diff -r "$ALONE" "$CASE/o/featurefiles" >/dev/null ||
    fail "$mix: the output differs from the surface's alone: $(diff -r "$ALONE" "$CASE/o/featurefiles" | head -n 20)"
done

# --- empty parts --------------------------------------------------------------
# Every part has its group in the OBJ file, an empty one too, however many
# come in a row; the scene holds the filled parts alone.
fresh empty_parts
mkdir -p "$CASE/in/A"
{
  printf 'GOCAD TSurf 1\nHEADER {\nname:E\n}\n'
  for _ in 1 2 3; do printf 'TFACE\n#\n'; done
  printf 'TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 2\nTRGL 1 2 3\n'
  for _ in 1 2 3 4; do printf 'TFACE\n#\n'; done
  printf 'TFACE\nTRGL 1 3 2\nTFACE\n#\nTFACE\n#\nEND\n'
} >"$CASE/in/A/e.ts"
run -i in -o o
expect_status 0 "empty parts"
got=$(grep -v '^v ' "$CASE/o/featurefiles/0/0/E.obj" | tr '\n' ' ')
want="mtllib E.mtl usemtl mtl1 o E g group_0 g group_1 g group_2 g group_3 f -3 -2 -1 "
want+="g group_4 g group_5 g group_6 g group_7 g group_8 f -3 -2 -1 g group_9 g group_10 "
[ "$got" = "$want" ] || fail "empty parts: the OBJ file is $got"
grep -q 'int\[\] faceVertexCounts = \[3, 3\]' "$CASE/o/featurefiles/0/0/E.usda" ||
  fail "empty parts: the scene is $(cat "$CASE/o/featurefiles/0/0/E.usda")"

# --- files that convert to nothing, and files that fail ----------------------
# A line file holding only a surface has no object of its class: skipped,
# without an output folder or a number.
fresh no_object
mkdir -p "$CASE/in/A"
tsurf "S" >"$CASE/in/A/s.pl"
run -i in -o o
expect_status 0 "no object"
[ -e "$CASE/o/featurefiles" ] && fail "no object: output written"
[ "$(records "$CASE/o/api/features")" = "$(folder A 0 modelElementRoot)" ] ||
  fail "no object: index is $(cat "$CASE/o/api/features")"

# expect_failure <case name> <model file as the walk finds it> <cause>: the
# run ended with status 1 and no index, naming the model file with the
# failure's own message as the first cause.
expect_failure() {
  expect_status 1 "$1"
  [ "$(sed -n '1,3p' "$CASE/err")" = "Error: Cannot convert $2

Caused by:" ] || fail "$1: stderr is $(cat "$CASE/err")"
  grep -qE "^ *(0: )?$3\$" "$CASE/err" || fail "$1: the cause is not '$3': $(cat "$CASE/err")"
  [ -e "$CASE/o/api/features" ] && fail "$1: an index was written"
}

# A reader failure ends the run with its report and no index.
fresh bad_header
mkdir -p "$CASE/in/A"
printf 'GOCAD TSurf 1\nTFACE\nVRTX 1 0 0 0\nEND\n' >"$CASE/in/A/s.ts"
run -i in -o o
expect_failure "bad header" in/A/s.ts "No Header found"

# A broken file deep in a tree of good ones is named with its whole path.
fresh deep_failure
mkdir -p "$CASE/in/A/B/C/D"
tsurf "Good" >"$CASE/in/A/good.ts"
tsurf "Good" >"$CASE/in/A/B/C/good.ts"
{ tsurf "Fine"; printf 'GOCAD TSurf 1\nHEADER {\nname:Bad\n}\nPROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES -9 -9\nTFACE\nVRTX 1 0 0 0 1\nEND\n'; } \
  >"$CASE/in/A/B/C/D/bad.ts"
run -i in -o o
expect_failure "deep failure" in/A/B/C/D/bad.ts "found VRTX with less properties than PROPERTIES suggests"
# The broken object is the file's second: its line counts from the file's start.
grep -qE "^ *(1: )?at line 19\$" "$CASE/err" || fail "deep failure: not at line 19: $(cat "$CASE/err")"

# Property columns: ESIZES gives a property one column per component, each
# named after it. A surface of two parts whose properties have several
# components converts with every column in place: the parts' columns line up
# by name when they are joined, and the texture columns give the OBJ file its
# texture coordinates.
fresh components
mkdir -p "$CASE/in/A"
{
  printf 'GOCAD TSurf 1\nHEADER {\nname:Parts\n}\n'
  printf 'PROPERTIES tex_u %s tex_v\nESIZES 1 3 1\nNO_DATA_VALUES -9 -9 -9\n' \
    "$(printf 'v%.0s' {1..3000})"
  for part in 0 1; do
    printf 'TFACE\n'
    for k in 1 2 3; do
      printf 'PVRTX %d %d %d 0 0.%d%d 1 2 3 0.%d%d\n' \
        $((3 * part + k)) $((k % 2)) $((k / 2)) $part $k $k $part
    done
    printf 'TRGL %d %d %d\n' $((3 * part + 1)) $((3 * part + 2)) $((3 * part + 3))
  done
  printf 'END\n'
} >"$CASE/in/A/parts.ts"
run -i in -o o
expect_status 0 "components"
obj=$(ls "$CASE"/o/featurefiles/0/0/*.obj 2>/dev/null)
texture='vt 0.01 0.1;vt 0.02 0.2;vt 0.03 0.3;vt 0.11 0.11;vt 0.12 0.21;vt 0.13 0.31;'
[ "$(grep '^vt ' "$obj" 2>/dev/null | tr '\n' ';')" = "$texture" ] ||
  fail "components: texture coordinates are $(grep '^vt ' "$obj" 2>/dev/null | tr '\n' ';')"
[ "$(grep -c '^v ' "$obj" 2>/dev/null)" = 6 ] || fail "components: $(grep -c '^v ' "$obj") vertices"

# Parts that copy wide vertices: 20,000 one-triangle parts on the first
# part's three vertices, each vertex with 250 values besides its texture
# coordinates. Nothing is written from those values, so they are checked and
# not kept: the copies carry the texture coordinates alone, and the file
# converts, where holding every copied value would take far more memory
# than the file's 340 KB.
fresh wide_copies
mkdir -p "$CASE/in/A"
{
  printf 'GOCAD TSurf 1\nHEADER {\nname:Copies\n}\n'
  printf 'PROPERTIES tex_u w tex_v\nESIZES 1 250 1\nNO_DATA_VALUES -9 -9 -9\nTFACE\n'
  for k in 1 2 3; do
    printf 'PVRTX %d %d %d 0 0.%d' $k $((k % 2)) $((k / 2)) $k
    for _ in $(seq 250); do printf ' 7'; done
    printf ' 0.%d%d\n' $k $k
  done
  printf 'TRGL 1 2 3\n'
  for _ in $(seq 20000); do printf 'TFACE\nTRGL 1 2 3\n'; done
  printf 'END\n'
} >"$CASE/in/A/copies.ts"
run -i in -o o
expect_status 0 "wide copies"
obj=$(ls "$CASE"/o/featurefiles/0/0/*.obj 2>/dev/null)
[ "$(grep -c '^g ' "$obj" 2>/dev/null)" = 20001 ] || fail "wide copies: $(grep -c '^g ' "$obj") groups"
[ "$(grep '^vt ' "$obj" 2>/dev/null | sort | uniq -c | tr -s ' ' | tr '\n' ';')" = \
  ' 20001 vt 0.1 0.11; 20001 vt 0.2 0.22; 20001 vt 0.3 0.33;' ] ||
  fail "wide copies: texture lines $(grep '^vt ' "$obj" | sort | uniq -c | head)"

# A header whose columns would take far more memory than the file holds (255
# components of each of 3900 properties in 2 MB) is refused before they are
# made, with the file named and no index written.
fresh wide_columns
mkdir -p "$CASE/in/A"
{
  printf 'GOCAD TSurf 1\nHEADER {\nname:Wide\n}\nPROPERTIES'
  for i in $(seq 3900); do printf ' p%d' "$i"; done
  printf '\nESIZES'
  for i in $(seq 3900); do printf ' 255'; done
  printf '\nNO_DATA_VALUES'
  for i in $(seq 3900); do printf ' 0'; done
  printf '\nTFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n#'
  head -c 2000000 /dev/zero | tr '\0' x
  printf '\nEND\n'
} >"$CASE/in/A/wide.ts"
run -i in -o o
budget='The parts of this GOCAD file would take far more memory than the file holds'
expect_failure "wide columns" in/A/wide.ts "$budget: its property columns"

# A writer failure ends the run too: here a file stands where the output
# folders go.
fresh write_failure
mkdir -p "$CASE/in/A" "$CASE/o/featurefiles"
tsurf "S" >"$CASE/in/A/s.ts"
: >"$CASE/o/featurefiles/0"
run -i in -o o
expect_failure "write failure" in/A/s.ts "Not a directory \\(os error 20\\)"

# --- smoke run over the real GOCAD files -------------------------------------
# Every .ts, .gp and .pl file of the real test data, each source in its own
# sub-folder. Files the readers cannot convert yet are run one by one and
# must fail with their known message; one that starts converting is reported
# so that it can leave the list.
declare -A known_failures=()
# Files without an object of the class their extension asks for: they
# convert to nothing, without an output folder.
declare -A no_objects=(
  # A group whose only member is a PLine, in a file read for surfaces.
  ["earthsci/pline.gp"]=1
)
if [ ! -d "$REAL" ]; then
  fail "smoke: no test data at $REAL"
else
  fresh smoke
  count=0
  while IFS= read -r -d '' file; do
    rel=${file#"$REAL"/}
    if [ -n "${known_failures[$rel]+x}" ]; then
      continue
    fi
    mkdir -p "$CASE/in/${rel%%/*}"
    cp "$file" "$CASE/in/${rel%%/*}/"
    [ -n "${no_objects[$rel]+x}" ] || count=$((count + 1))
  done < <(find "$REAL" -type f \( -name '*.ts' -o -name '*.gp' -o -name '*.pl' \) -print0)
  run -i in -o o
  expect_status 0 "smoke"
  # Every file has at least one object, and every object its own folder with
  # a scene, an OBJ file and its material library.
  folders=$(ls "$CASE/o/featurefiles/0" 2>/dev/null | wc -l)
  objects=$(records "$CASE/o/api/features" | grep -c '"classType":"feature"')
  [ "$folders" -eq "$objects" ] || fail "smoke: $folders output folders for $objects objects"
  [ "$objects" -ge "$count" ] || fail "smoke: $objects objects in $count files"
  for dir in "$CASE"/o/featurefiles/0/*/; do
    for ext in usda obj mtl; do
      compgen -G "$dir*.$ext" >/dev/null || fail "smoke: no .$ext in $dir"
    done
  done
  check_objects smoke "$CASE/o"

  for rel in "${!known_failures[@]}"; do
    fresh "known_failure_${rel//\//_}"
    mkdir -p "$CASE/in/m"
    cp "$REAL/$rel" "$CASE/in/m/"
    run -i in -o o
    if [ "$(cat "$CASE/status")" = 0 ]; then
      fail "known failure $rel now converts; take it off the list"
    elif [ "$(head -n1 "$CASE/err")" != "${known_failures[$rel]}" ]; then
      fail "known failure $rel: stderr is $(cat "$CASE/err")"
    fi
  done
fi

finish
