#!/usr/bin/env bash
# End-to-end golden test: the example models converted by the program for
# both platforms give, byte for byte, the committed scenes, OBJ and MTL files
# and index below tests/golden/examples. The index's UUIDs differ from run to
# run: each must be a distinct lower-case version 4 UUID, and is masked as
# "UUID" before the comparison.
# Usage: examples_golden.sh <path to model_beacon> <source root>
# With UPDATE_GOLDEN=1 the committed files are replaced by this run's.
. "$(dirname "$0")/../../model_beacon/tests/test_lib.sh"
ROOT=$(realpath "$2")
EXPECTED="$ROOT/tests/golden/examples"

UUID='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'

(cd "$ROOT" && "$BIN" -i examples/models -o "$WORK/out" --target-platform both) \
  >"$WORK/stdout" 2>"$WORK/stderr"
status=$?
if [ $status -ne 0 ]; then
  fail "the conversion ended with status $status: $(cat "$WORK/stderr")"
  finish
fi

index="$WORK/out/api/features"
features=$(grep -o '"classType":"feature"' "$index" | wc -l)
uuids=$(grep -oE "\"abbr\":\"$UUID\"" "$index" | sort -u | wc -l)
if [ "$features" -eq 0 ] || [ "$uuids" -ne "$features" ]; then
  fail "$features feature records, $uuids distinct UUIDs among them"
  finish
fi
sed -E "s/$UUID/UUID/g" "$index" >"$WORK/features" && mv "$WORK/features" "$index"

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  rm -rf "$EXPECTED"
  cp -r "$WORK/out" "$EXPECTED"
  echo "golden files of $EXPECTED replaced"
  exit 0
fi

# The index is one line: compared one record a line, so a difference shows
# the record.
records() { sed 's/},{"abbr"/},\n{"abbr"/g' "$1"; }
if ! cmp -s "$EXPECTED/api/features" "$index"; then
  fail "the index differs from $EXPECTED/api/features:"
  diff <(records "$EXPECTED/api/features") <(records "$index") >&2
fi
if ! diff -r -x features "$EXPECTED" "$WORK/out" >"$WORK/diff"; then
  fail "the written files differ from $EXPECTED:"
  head -c 20000 "$WORK/diff" >&2
fi
finish "the examples convert to the golden files"
