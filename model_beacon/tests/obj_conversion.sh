#!/usr/bin/env bash
# Black-box runs of the program over the real OBJ and MTL files of
# tests/data/real/: each file, with the material libraries it names, alone in
# a model folder. A file either converts, into one geometry record per model
# and as many vertices as its models hold, or ends the run with the reader's
# message.
# Usage: obj_conversion.sh <path to model_beacon> <repository root>
. "$(dirname "$0")/test_lib.sh"
DATA=$(realpath "$2")/tests/data/real

# case <source>/<file.obj> <models> <vertices> <first model name>: converts.
# case <source>/<file.obj> fails <message>: ends the run with the message.
case_of() {
  local file=$1 source name input out
  source=$(dirname "$file")
  name=$(basename "$file")
  input="$WORK/${NOLIB:+nolib_}${name%.obj}/in"
  out="$WORK/${NOLIB:+nolib_}${name%.obj}/out"
  mkdir -p "$input/models"
  cp "$DATA/$file" "$input/models/"
  # Every library of the source folder, so that each file finds those it
  # names; none with NOLIB set.
  [ -n "${NOLIB:-}" ] || cp "$DATA/$source"/*.mtl "$input/models/" 2>/dev/null
  "$BIN" -i "$input" -o "$out" >"$out.stdout" 2>"$out.stderr"
  local status=$?
  if [ "$2" = fails ]; then
    [ $status -eq 1 ] || fail "$file: exit status $status, expected 1"
    grep -qF "$3" "$out.stderr" || fail "$file: no '$3' in: $(head -c 300 "$out.stderr")"
    [ -e "$out/api/features" ] && fail "$file: an index was written after a failure"
    return
  fi
  [ $status -eq 0 ] || { fail "$file: exit status $status: $(head -c 300 "$out.stderr")"; return; }
  local records vertices first
  records=$(grep -o '"classType":"feature"' "$out/api/features" | wc -l)
  [ "$records" -eq "$2" ] || fail "$file: $records geometry records, expected $2"
  vertices=$(cat "$out"/featurefiles/0/*/*.obj | grep -c '^v ')
  [ "$vertices" -eq "$3" ] || fail "$file: $vertices vertices written, expected $3"
  first=$(grep -o '"classType":"feature","name":"[^"]*"' "$out/api/features" | head -1)
  [ "$first" = "\"classType\":\"feature\",\"name\":\"$4\"" ] || fail "$file: first record $first"
  [ "$(ls "$out/featurefiles/0" | wc -l)" -eq "$2" ] || fail "$file: not one folder per model"
}

# Models and vertices as the files' statements give them: every o or g line
# followed by faces, and every material change within them, starts a model;
# each distinct (position, texture, normal) reference of a model is a vertex.
case_of tinyobjloader/cornell_box.obj 8 72 floor              # front_wall has no faces
case_of tinyobjloader/cornell_box_multimaterial.obj 9 72 floor  # a usemtl switch in tall_block
case_of tinyobjloader/missing_material_file.obj 8 72 floor    # usemtl of undefined materials
case_of tinyobjloader/cube-vertexcol.obj 6 24 "front cube"    # v x y z r g b
case_of tinyobjloader/catmark_torus_creases0.obj 1 128 catmark_torus_creases0_0
case_of tinyobjloader/issue-246-usemtl-whitespace.obj 1 3 Plane.001
case_of tinyobjloader/mtllib-multiple-files-issue-112.obj 1 3 Test  # three names, two missing
case_of tinyobjloader/tr-and-d-issue-43.obj 2 676 Cube
case_of tinyobjloader/usemtl-issue-68.obj 2 676 Cube
case_of tinyobjloader/issue-356-leading-spaces-newmtl.obj fails "TIN with missing diffuse color."
NOLIB=1 case_of tinyobjloader/cube-vertexcol.obj fails "open file failed"
case_of assimp/box_mat_with_spaces.obj 1 8 1
case_of assimp/space_in_material_name.obj 1 64 default
case_of assimp/cube_usemtl.obj 4 28 cube
case_of assimp/spider.obj 19 974 HLeib01
case_of assimp/regr01.obj 56 2552 Base  # Latin-1 material name, vt u v w

# The model's material colour reaches both outputs and its record: the third
# model of cube-vertexcol.obj ("right cube") uses the material red.
right="$WORK/cube-vertexcol/out/featurefiles/0/2"
grep -q '^Kd 1 0 0$' "$right"/*.mtl || fail "right cube: $(cat "$right"/*.mtl)"
grep -q 'diffuseColor = (1, 0, 0)' "$right"/*.usda || fail "right cube: USD colour"

# A file whose records would repeat one long "o" name far past what the
# file holds (a name of 100,000 bytes over 500 models that material switches
# close) ends the run with the reader's message naming the file, before any
# index is written.
long="$WORK/long_name"
mkdir -p "$long/in/models"
printf 'newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n' >"$long/in/models/ab.mtl"
{
  printf 'mtllib ab.mtl\nv 0 0 0\no %s\n' "$(head -c 100000 /dev/zero | tr '\0' n)"
  for i in $(seq 250); do printf 'usemtl a\nf 1 1 1\nusemtl b\nf 1 1 1\n'; done
} >"$long/in/models/long.obj"
"$BIN" -i "$long/in" -o "$long/out" >"$long/stdout" 2>"$long/stderr"
status=$?
[ $status -eq 1 ] || fail "long name: exit status $status, expected 1"
grep -qF "Cannot convert $long/in/models/long.obj" "$long/stderr" ||
  fail "long name: the file is not named: $(head -c 300 "$long/stderr")"
grep -qF "The models of this OBJ file would take far more memory than the file holds" \
  "$long/stderr" || fail "long name: $(head -c 300 "$long/stderr")"
[ -e "$long/out/api/features" ] && fail "long name: an index was written after the failure"

finish
