#!/usr/bin/env bash
# Writes generated seeds into <folder>/<fuzz target>/: inputs that byte
# mutations rarely grow into on their own (many parts, many property
# columns, many objects in one file, files well above 64 KB with lines above
# 64 KB), and the repository's several-file models packed the way the
# targets split their input (fuzz_support.hpp: split_parts).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: make_seeds.sh <folder>}
gocad="$out/gocad_model_fuzzer"
mkdir -p "$gocad"

# A 4-byte little-endian number.
le32() {
  local n=$1
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) \
    $((n >> 16 & 255)) $((n >> 24 & 255)))"
}

# pack <file>...: the lengths of all files but the last, then the files.
pack() {
  local i=0 n=$#
  for f in "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$n" ] && le32 "$(wc -c <"$f")"
  done
  cat "$@"
}

# A surface of <parts> TFACE parts of <triangles> triangles each.
awk -v parts=400 -v triangles=4 'BEGIN {
  print "GOCAD TSurf 1"; print "HEADER {"; print "name:many_parts"; print "*solid*color:0.2 0.4 0.6 1"; print "}"
  v = 0
  for (p = 0; p < parts; p++) {
    print "TFACE"
    first = v + 1
    for (t = 0; t < triangles + 2; t++) { v++; printf "VRTX %d %d.5 %d.25 %d\n", v, p, t, -t }
    for (t = 0; t < triangles; t++) printf "TRGL %d %d %d\n", first + t, first + t + 1, first + t + 2
  }
  print "END" }' > "$gocad/many_parts.ts"

# A surface with 64 property columns on every vertex.
awk -v columns=64 -v vertices=300 'BEGIN {
  print "GOCAD TSurf 1"; print "HEADER {"; print "name:many_properties"; print "}"
  printf "PROPERTIES"; for (c = 0; c < columns; c++) printf " p%d", c; print ""
  printf "ESIZES"; for (c = 0; c < columns; c++) printf " 1"; print ""
  printf "NO_DATA_VALUES"; for (c = 0; c < columns; c++) printf " -99999"; print ""
  print "TFACE"
  for (v = 1; v <= vertices; v++) {
    printf "PVRTX %d %d %d %d", v, v, v * v % 97, -v
    for (c = 0; c < columns; c++) printf " %d.%d", c, v
    print ""
  }
  for (v = 1; v + 2 <= vertices; v++) printf "TRGL %d %d %d\n", v, v + 1, v + 2
  print "END" }' > "$gocad/many_properties.ts"

# Every object type the readers know, each a few times, with a group.
awk 'BEGIN {
  for (r = 0; r < 20; r++) {
    print "GOCAD TSurf 1"; print "HEADER {"; printf "name:surface_%d\n", r; print "}"
    print "TFACE"; print "VRTX 1 0 0 0"; print "VRTX 2 1 0 0"; print "VRTX 3 0 1 0"; print "TRGL 1 2 3"; print "END"
    print "GOCAD PLine 1"; print "HEADER {"; printf "name:line_%d\n", r; print "*line*color:#ff8000"; print "}"
    print "ILINE"; print "VRTX 1 0 0 0"; print "VRTX 2 1 0 0"; print "VRTX 3 1 1 0"; print "SEG 1 2"; print "SEG 2 3"; print "END"
    print "GOCAD TSolid 1"; print "HEADER {"; printf "name:solid_%d\n", r; print "}"
    print "TVOLUME"; print "VRTX 1 0 0 0"; print "VRTX 2 1 0 0"; print "VRTX 3 0 1 0"; print "VRTX 4 0 0 1"
    print "VRTX 5 1 1 1"; print "TETRA 1 2 3 4"; print "TETRA 2 3 4 5"; print "END"
    print "GOCAD VSet 1"; print "HEADER {"; printf "name:points_%d\n", r; print "}"
    print "VRTX 1 0 0 0"; print "VRTX 2 1 2 3"; print "END"
    print "GOCAD HomogeneousGroup 1"; print "HEADER {"; printf "name:group_%d\n", r; print "}"; print "BEGIN_MEMBERS"
    print "GOCAD PLine 1"; print "HEADER {"; printf "name:member_%d\n", r; print "}"
    print "ILINE"; print "VRTX 1 0 0 0"; print "VRTX 2 0 0 1"; print "SEG 1 2"; print "END"
    print "END_MEMBERS"; print "END"
  } }' > "$gocad/many_objects.ts"

# A header line longer than 64 KB ahead of a small surface.
awk 'BEGIN {
  print "GOCAD TSurf 1"; print "HEADER {"; printf "name:"
  for (i = 0; i < 9000; i++) printf "long_name"; print ""; print "}"
  print "TFACE"; print "VRTX 1 0 0 0"; print "VRTX 2 1 0 0"; print "VRTX 3 0 1 0"; print "TRGL 1 2 3"; print "END" }' \
  > "$gocad/long_line.ts"

# OBJ files with their material library (the same name with .mtl, else none)
# behind one options byte; and a generated one with many models, groups and
# materials, well above 64 KB.
loader="$out/obj_loader_fuzzer"
mkdir -p "$loader"
empty="$out/empty"
: >"$empty"
# The reader target takes no options byte and names the library "model.mtl".
reader="$out/obj_reader_fuzzer"
mkdir -p "$reader"
while read -r obj; do
  mtl="${obj%.obj}.mtl"
  [ -f "$mtl" ] || mtl="$empty"
  seed=$(echo "$obj" | tr '/' '_')
  { printf '\x00'; pack "$obj" "$mtl"; } >"$loader/$seed"
  sed -E 's/^mtllib .*/mtllib model.mtl/' "$obj" >"$out/renamed.obj"
  pack "$out/renamed.obj" "$mtl" >"$reader/$seed"
done < <(find tests/data examples -name '*.obj' 2>/dev/null || true)

awk -v models=300 'BEGIN {
  print "mtllib model.mtl"
  for (m = 0; m < models; m++) {
    printf "o model_%d\ng group_%d\nusemtl material_%d\n", m, m, m % 17
    for (v = 0; v < 4; v++) printf "v %d.5 %d %d.25 0.%d 0.5 1\nvt 0.%d 0.%d\nvn 0 0 1\n", m, v, -v, v, v, m % 10
    printf "f -4/-4/-4 -3/-3/-3 -2/-2/-2 -1/-1/-1\nl -4 -3 -2\np -1\n"
  } }' >"$out/many_models.obj"
awk 'BEGIN {
  for (m = 0; m < 17; m++) {
    printf "newmtl material_%d\nKa 0.1 0.1 0.1\nKd 0.%d 0.5 0.5\nKs 1 1 1\nNs 10\nd 0.%d\nillum 2\nmap_Kd texture_%d.png\n", m, m % 10, m % 10, m
  } }' >"$out/many_models.mtl"
{ printf '\x00'; pack "$out/many_models.obj" "$out/many_models.mtl"; } >"$loader/many_models"
pack "$out/many_models.obj" "$out/many_models.mtl" >"$reader/many_models"
{ printf '\x1f'; pack "$out/many_models.obj" "$out/many_models.mtl"; } >"$loader/many_models_all_options"
# One library named on every line (in several spellings, and in lists) that
# fails at its last line: it must be read once, not once per line.
awk 'BEGIN {
  for (i = 0; i < 1000; i++) print (i % 3 == 0 ? "mtllib model.mtl" : i % 3 == 1 ? "mtllib ./model.mtl" : "mtllib none.mtl model.mtl")
  print "usemtl material_7\nv 0 0 0\nf 1 1 1" }' >"$out/named_often.obj"
awk 'BEGIN {
  for (m = 0; m < 500; m++) printf "newmtl material_%d\nKd 0.5 0.5 0.5\nNs 10\nmap_Kd texture_%d.png\n", m, m
  print "Kd 1" }' >"$out/named_often.mtl"
{ printf '\x01'; pack "$out/named_often.obj" "$out/named_often.mtl"; } >"$loader/library_named_often"
pack "$out/named_often.obj" "$out/named_often.mtl" >"$reader/library_named_often"
rm -f "$empty" "$out/renamed.obj" "$out/many_models.obj" "$out/many_models.mtl" \
  "$out/named_often.obj" "$out/named_often.mtl"

# The reader on its own reads the same texts as the whole conversion.
cp -r "$gocad" "$out/gocad_text_fuzzer"

# Grids: the text with its companion files renamed to the names the target
# writes, then points, node flags, region flags and one property file.
grid="$out/grid_fuzzer"
mkdir -p "$grid"
rename_companions() {
  sed -E -e 's/^POINTS_FILE .*/POINTS_FILE points@@/' -e 's/^FLAGS_FILE .*/FLAGS_FILE flags@@/' \
    -e 's/^REGION_FLAGS_FILE .*/REGION_FLAGS_FILE region_flags@@/' \
    -e 's/^PROP_FILE ([0-9]+) .*/PROP_FILE \1 property@@/' "$1"
}
grid_seed() {  # <name> <text> <points> <flags> <region flags> <property>
  local name=$1 text=$2 points=$3 flags=$4 region=$5 property=$6
  rename_companions "$text" >"$out/text"
  pack "$out/text" "$points" "$flags" "$region" "$property" >"$grid/$name"
}
: >"$out/none"
for sg in tests/data/real/earthsci/sgrid/test_sgrid_binary.sg; do
  [ -f "$sg" ] || continue
  base=${sg%.sg}
  grid_seed sgrid_binary "$sg" "${base}__points@@" "${base}__flags@@" "$out/none" "${base}__layer@@"
done
for vo in tests/data/real/earthsci/voxet/test_voxet_5_5_5.vo; do
  [ -f "$vo" ] || continue
  base=${vo%.vo}
  grid_seed voxet "$vo" "$out/none" "${base}__flags@@" "$out/none" "${base}__layer@@"
done

# A 24 x 24 x 24 grid, every file filled with zeros (points at the origin,
# no flags set, property values 0), 166 KB of points, with split nodes.
n=24
nodes=$((n * n * n))
{
  printf 'GOCAD SGrid 1\nHEADER {\nname:generated\nascii:off\ndouble_precision_binary:off\n}\n'
  printf 'AXIS_N %d %d %d\nPROP_ALIGNMENT POINTS\nPOINTS_OFFSET 0\nPOINTS_FILE points@@\n' $n $n $n
  printf 'FLAGS_OFFSET 0\nFLAGS_FILE flags@@\nREGION_FLAGS_FILE region_flags@@\n'
  printf 'REGION_FLAGS_ESIZE 4\nREGION_FLAGS_ARRAY_LENGTH %d\nREGION_FLAGS_BIT_LENGTH 32\nREGION_FLAGS_OFFSET 0\n' $nodes
  printf 'REGION all 0\nREGION top 1\n'
  for i in 1 2 3 4; do printf 'SPLIT %d %d %d %d.5 %d %d 1 1 0 1 0 1 0 1 0\n' $i $i $i $i $i $i; done
  printf 'FACE_SET faults 3\n 1 0 2 1 3 2\nSIDED_FACE_SET sided 2\n 4 0+ 5 2-\n'
  printf 'PROPERTY 1 "value"\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FORMAT 1 RAW\nPROP_OFFSET 1 0\nPROP_FILE 1 property@@\nEND\n'
} >"$out/text"
head -c $((nodes * 12)) /dev/zero >"$out/points"
head -c $((nodes * 4)) /dev/zero >"$out/flags"
pack "$out/text" "$out/points" "$out/flags" "$out/flags" "$out/flags" >"$grid/generated_sgrid"
rm -f "$out/text" "$out/points" "$out/flags" "$out/none"
