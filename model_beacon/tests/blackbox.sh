#!/usr/bin/env bash
# Black-box tests of the model_beacon program: command line, run messages,
# input walk and JSON index. Usage: blackbox.sh <path to model_beacon>
. "$(dirname "$0")/test_lib.sh"

expect_file() {  # expect_file <file> <exact content> <case name>
  if [ ! -f "$1" ]; then
    fail "$3: $1 missing"
  elif [ "$(cat "$1"; echo x)" != "$2"x ]; then
    fail "$3: $1 is '$(cat "$1")', expected '$2'"
  fi
}

# --- version and help -------------------------------------------------------
fresh version
for flag in -V --version; do
  run "$flag"
  expect_status 0 "$flag"
  expect_file "$CASE/out" $'model_beacon 3.18.1\n' "$flag"
  [ -s "$CASE/err" ] && fail "$flag wrote to standard error"
done

fresh help
run -h && cp "$CASE/out" "$CASE/short"
expect_status 0 "-h"
run --help
expect_status 0 "--help"
cmp -s "$CASE/short" "$CASE/out" || fail "-h and --help differ"
grep -q 'A standalone tool to convert and host ORVEX\[AR\] compatible 3D models.' "$CASE/out" ||
  fail "help lacks the about text"
[ -s "$CASE/err" ] && fail "--help wrote to standard error"

# --- command-line errors: status 2, message on stderr, nothing created ------
errors=(
  "-o o"
  "-i in"
  "-i in -o o --skip-conversion"
  "-i in -o o --port 80"
  "-i in -o o --start-server true"
  "-i in -o o --start-server=true"
  "-i in -o o --start-server --start-server"
  "-i in -o o -o o"
  "-i in -o o --target-platform iOS"
  "-i in -o o --target-platform andriod"
  "-i in -o o --start-server --port -1"
  "-i in -o o --start-server --port 8a"
  "-i in -o o --start-server --port 9223372036854775808"
  "-i in --input o"
  "-i in -o o stray"
)
i=0
for args in "${errors[@]}"; do
  fresh "error$i"
  mkdir -p "$CASE/in/A"
  # shellcheck disable=SC2086
  run $args
  expect_status 2 "[$args]"
  [ -s "$CASE/out" ] && fail "[$args] wrote to standard output"
  [ -s "$CASE/err" ] || fail "[$args] printed no error"
  [ -e "$CASE/o" ] && fail "[$args] created the output folder"
  i=$((i + 1))
done
grep -q "android" "$WORK/error9/err" || fail "no suggestion for andriod"
fresh error_empty_output
mkdir -p "$CASE/in"
run -i in -o ""
expect_status 2 "empty output path"
[ -e "$CASE/api" ] && fail "empty output path created api/"

# --- skip conversion leaves an existing index untouched ---------------------
fresh skip
mkdir -p "$CASE/o/api"
printf 'previous index' >"$CASE/o/api/features"
run -o o --skip-conversion
expect_status 0 "--skip-conversion"
expect_file "$CASE/o/api/features" "previous index" "--skip-conversion"
[ -s "$CASE/out" ] && fail "--skip-conversion printed: $(cat "$CASE/out")"
fresh skip_new
run -o o --skip-conversion
[ -d "$CASE/o/api" ] || fail "--skip-conversion did not create api/"
[ -e "$CASE/o/api/features" ] && fail "--skip-conversion wrote an index"

# --- a missing input folder -------------------------------------------------
fresh missing
run -i nowhere -o o
expect_status 1 "missing input"
[ -d "$CASE/o/api" ] || fail "missing input: api/ not created first"
[ -e "$CASE/o/api/features" ] && fail "missing input: an index was written"
[ -s "$CASE/out" ] && fail "missing input printed on standard output: $(cat "$CASE/out")"
head -n1 "$CASE/err" | grep -qx 'Error: No such file or directory (os error 2)' ||
  fail "missing input: stderr is $(cat "$CASE/err")"
grep -q '^Location:$' "$CASE/err" || fail "missing input: no Location section"
grep -q 'Caused by' "$CASE/err" && fail "missing input: unexpected Caused by"

# --- a file standing where api/ should be -----------------------------------
fresh api_file
mkdir -p "$CASE/in" "$CASE/o"
: >"$CASE/o/api"
run -i in -o o
expect_status 1 "file in place of api/"
head -n1 "$CASE/err" | grep -qx 'Error: File exists (os error 17)' || fail "file in place of api/: $(cat "$CASE/err")"
grep -q 'Starting conversion' "$CASE/out" && fail "file in place of api/: the walk started"

# --- an empty input tree ----------------------------------------------------
fresh empty
mkdir -p "$CASE/in"
run -i in -o o
expect_status 0 "empty input"
expect_file "$CASE/out" $'Starting conversion process ...\nSuccessfully converted 0 geometries and wrote JSON file.\n' "empty input"
expect_file "$CASE/o/api/features" '{"data":[],"success":true}' "empty input"
[ "$(wc -c <"$CASE/o/api/features")" -eq 26 ] || fail "empty input: index is not 26 bytes"
[ -s "$CASE/err" ] && fail "empty input wrote to standard error"

# --- folders, stray files, links --------------------------------------------
fresh tree
mkdir -p "$CASE/in/A/B"
echo "GOCAD TSurf 1" >"$CASE/in/top.ts"           # directly in the input folder
echo "notes" >"$CASE/in/A/README"                  # no extension
echo "notes" >"$CASE/in/A/notes.txt"               # not a model file
echo "x" >"$CASE/in/A/model.TS"                    # extensions are case-sensitive
ln -s "$CASE/in/A" "$CASE/in/link"                 # a link to a folder
ln -s "$CASE/in/top.ts" "$CASE/in/A/B/alias.ts"    # a link to a model file
mkfifo "$CASE/in/A/B/pipe.ts" 2>/dev/null || true  # not a regular file
expected_index='{"data":[{"abbr":"A","classType":"modelElementRoot","name":"A","objectProps":[],"parent":"0","parentName":"","shapeType":"any"},{"abbr":"B","classType":"modelElement","name":"B","objectProps":[],"parent":"A","parentName":"","shapeType":"any"}],"success":true}'
run -i in -o o
expect_status 0 "tree"
expect_file "$CASE/out" $'Starting conversion process ...\nCan\'t identify file without extension: in/A/README\nSuccessfully converted 0 geometries and wrote JSON file.\n' "tree"
expect_file "$CASE/o/api/features" "$expected_index" "tree"
# A second run into the same output replaces the index with the same bytes.
run -i in -o o
expect_status 0 "tree re-run"
expect_file "$CASE/o/api/features" "$expected_index" "tree re-run"
[ -z "$(ls -A "$CASE/o/api" | grep -vx features)" ] || fail "tree: stray files in api/: $(ls -A "$CASE/o/api")"

# --- a deep tree needs no more open files than a shallow one -----------------
fresh deep
deep_path=in
for _ in $(seq 1 200); do deep_path=$deep_path/d; done
mkdir -p "$CASE/$deep_path"
(ulimit -n 32 && run -i in -o o)
expect_status 0 "deep tree with few file descriptors"
[ "$(grep -o '"classType":"modelElement"' "$CASE/o/api/features" | wc -l)" -eq 199 ] ||
  fail "deep tree: expected 199 nested folder records"

# --- the output folder inside the input tree is not walked ------------------
fresh nested_output
mkdir -p "$CASE/in/A/out/featurefiles/0/0"
echo "GOCAD TSurf 1" >"$CASE/in/A/out/featurefiles/0/0/old.ts"
for output in in/A/out "$CASE/in/A/out" "in//A/./out"; do
  run -i in -o "$output"
  expect_status 0 "output inside input ($output)"
  grep -q '"name":"out"' "$CASE/in/A/out/api/features" && fail "output inside input was walked ($output)"
done

finish
