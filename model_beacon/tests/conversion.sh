#!/usr/bin/env bash
# Black-box tests of model conversion: numbering of output folders and
# geometry records, target platforms, re-runs into the same output, and a
# smoke run over the real GOCAD files of the shared test data.
# Usage: conversion.sh <path to model_beacon> [<shared folder>]
set -u

BIN=$(realpath "$1")
SHARED=${2:-${ORVEX_SHARED_DIR:-$(dirname "$0")/../../../shared}}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILED=0

fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}

fresh() {
  CASE="$WORK/$1"
  mkdir -p "$CASE"
}

# run <args...>: runs the program in $CASE; status, stdout and stderr land in
# $CASE/{status,out,err}.
run() {
  (cd "$CASE" && "$BIN" "$@" >out 2>err; echo $? >status)
}

expect_status() {
  local got
  got=$(cat "$CASE/status")
  [ "$got" = "$1" ] || fail "$2: exit status $got, expected $1 (stderr: $(cat "$CASE/err"))"
}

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
# A file of three objects takes one output folder and three numbers; the next
# number is free for the next file.
[ "$(files_in "$CASE/o/featurefiles/0")" = "0 1 2 " ] ||
  fail "tree: output folders are $(files_in "$CASE/o/featurefiles/0")"
[ "$(files_in "$CASE/o/featurefiles/0/2")" = "First.mtl First.obj First.usda " ] ||
  fail "tree: folder 2 holds $(files_in "$CASE/o/featurefiles/0/2")"
# The first object's colour reaches the USD scene; a line file keeps its own.
grep -q 'color3f inputs:diffuseColor = (1, 0, 0)' "$CASE/o/featurefiles/0/2/First.usda" ||
  fail "tree: the first object's colour is not in the scene"
grep -q 'color3f inputs:diffuseColor = (0, 0.5, 1)' "$CASE/o/featurefiles/0/0/Top.usda" ||
  fail "tree: Top's colour is not in the scene"
# The Android material shows the same colour as the iOS scene.
grep -qx 'Kd 0 0.5 1' "$CASE/o/featurefiles/0/0/Top.mtl" ||
  fail "tree: Top's colour is not in the material"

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

# A reader failure ends the run with its report and no index.
fresh bad_header
mkdir -p "$CASE/in/A"
printf 'GOCAD TSurf 1\nTFACE\nVRTX 1 0 0 0\nEND\n' >"$CASE/in/A/s.ts"
run -i in -o o
expect_status 1 "bad header"
[ "$(head -n1 "$CASE/err")" = "Error: No Header found" ] || fail "bad header: stderr is $(cat "$CASE/err")"
[ -e "$CASE/o/api/features" ] && fail "bad header: an index was written"

# A writer failure ends the run too: here a file stands where the output
# folders go.
fresh write_failure
mkdir -p "$CASE/in/A" "$CASE/o/featurefiles"
tsurf "S" >"$CASE/in/A/s.ts"
: >"$CASE/o/featurefiles/0"
run -i in -o o
expect_status 1 "write failure"
[ "$(head -n1 "$CASE/err")" = "Error: Not a directory (os error 20)" ] ||
  fail "write failure: stderr is $(cat "$CASE/err")"
[ -e "$CASE/o/api/features" ] && fail "write failure: an index was written"

# Kinds whose reader is not in this build end the run with a report that
# names the file.
for kind in "sg:GOCAD stratigraphic grid" "obj:OBJ"; do
  ext=${kind%%:*}
  fresh "unreadable_$ext"
  mkdir -p "$CASE/in/A"
  printf 'GOCAD SGrid 1\nEND\n' >"$CASE/in/A/m.$ext"
  run -i in -o o
  expect_status 1 "unreadable .$ext"
  [ "$(head -n1 "$CASE/err")" = "Error: Cannot convert in/A/m.$ext: ${kind#*:} files are not readable yet" ] ||
    fail "unreadable .$ext: stderr is $(cat "$CASE/err")"
  [ -e "$CASE/o/api/features" ] && fail "unreadable .$ext: an index was written"
done

# --- smoke run over the real GOCAD files -------------------------------------
# Every .ts, .gp and .pl file of the shared test data, each source in its own
# sub-folder. Files the readers cannot convert yet are run one by one and
# must fail with their known message; one that starts converting is reported
# so that it can leave the list.
REAL="$SHARED/testdata/real"
declare -A known_failures=(
  # An SGrid object ahead of the TSurf; the grid reader is not in this build
  # (and the grid's companion files are not in the test data).
  ["opengeode-gio/sgrid_tsurf.ts"]="Error: Reading GOCAD SGrid objects is not supported yet"
)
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
  # Every file has at least one object, so every file has its own folder
  # with a scene, an OBJ file and its material library.
  folders=$(ls "$CASE/o/featurefiles/0" 2>/dev/null | wc -l)
  [ "$folders" -eq "$count" ] || fail "smoke: $folders output folders for $count files"
  for dir in "$CASE"/o/featurefiles/0/*/; do
    for ext in usda obj mtl; do
      compgen -G "$dir*.$ext" >/dev/null || fail "smoke: no .$ext in $dir"
    done
  done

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

exit $FAILED
