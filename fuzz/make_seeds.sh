#!/usr/bin/env bash
# Writes generated seeds into <folder>/<kind>/: inputs that byte mutations
# rarely grow into on their own: many parts, many property columns, many
# objects in one file, and files well above 64 KB with lines above 64 KB.
set -euo pipefail
out=${1:?usage: make_seeds.sh <folder>}
mkdir -p "$out/gocad"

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
  print "END" }' > "$out/gocad/many_parts.ts"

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
  print "END" }' > "$out/gocad/many_properties.ts"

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
  } }' > "$out/gocad/many_objects.ts"

# A header line longer than 64 KB ahead of a small surface.
awk 'BEGIN {
  print "GOCAD TSurf 1"; print "HEADER {"; printf "name:"
  for (i = 0; i < 9000; i++) printf "long_name"; print ""; print "}"
  print "TFACE"; print "VRTX 1 0 0 0"; print "VRTX 2 1 0 0"; print "VRTX 3 0 1 0"; print "TRGL 1 2 3"; print "END" }' \
  > "$out/gocad/long_line.ts"
