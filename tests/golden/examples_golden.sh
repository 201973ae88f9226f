#!/usr/bin/env bash
# End-to-end golden test: the example models converted by the program for
# both platforms give, byte for byte, the committed scenes, OBJ and MTL files
# and index below tests/golden/examples. The index's UUIDs differ from run to
# run: each must be a distinct lower-case version 4 UUID, and is masked as
# "UUID" before the comparison.
# Usage: examples_golden.sh <path to model_beacon> <source root>
# With UPDATE_GOLDEN=1 the committed files are replaced by this run's.
set -u

BIN=$(realpath "$1")
ROOT=$(realpath "$2")
EXPECTED="$ROOT/tests/golden/examples"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

UUID='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'

(cd "$ROOT" && "$BIN" -i examples/models -o "$WORK/out" --target-platform both) \
  >"$WORK/stdout" 2>"$WORK/stderr"
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: the conversion ended with status $status: $(cat "$WORK/stderr")" >&2
  exit 1
fi

index="$WORK/out/api/features"
features=$(grep -o '"classType":"feature"' "$index" | wc -l)
uuids=$(grep -oE "\"abbr\":\"$UUID\"" "$index" | sort -u | wc -l)
if [ "$features" -eq 0 ] || [ "$uuids" -ne "$features" ]; then
  echo "FAIL: $features feature records, $uuids distinct UUIDs among them" >&2
  exit 1
fi
sed -E "s/$UUID/UUID/g" "$index" >"$WORK/features" && mv "$WORK/features" "$index"

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  rm -rf "$EXPECTED"
  cp -r "$WORK/out" "$EXPECTED"
  echo "golden files of $EXPECTED replaced"
  exit 0
fi

FAILED=0
# The index is one line: compared one record a line, so a difference shows
# the record.
records() { sed 's/},{"abbr"/},\n{"abbr"/g' "$1"; }
if ! cmp -s "$EXPECTED/api/features" "$index"; then
  echo "FAIL: the index differs from $EXPECTED/api/features:" >&2
  diff <(records "$EXPECTED/api/features") <(records "$index") >&2
  FAILED=1
fi
if ! diff -r -x features "$EXPECTED" "$WORK/out" >"$WORK/diff"; then
  echo "FAIL: the written files differ from $EXPECTED:" >&2
  head -c 20000 "$WORK/diff" >&2
  FAILED=1
fi
[ $FAILED = 0 ] && echo "the examples convert to the golden files"
exit $FAILED
