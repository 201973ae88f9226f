#!/bin/bash
# A small Range header cannot ask for many times the file: overlapping, too
# many, or ranges beyond the file's size get the whole file once, with 200.
# usage: hosting_range_amplification_test.sh <host_test_driver>
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

head -c 50000000 /dev/zero >"$OUT/featurefiles/0/0/large.usda"
start_server
copies="0-$(printf ',0-%.0s' $(seq 99))"
for protocol in --http1.1 --http2-prior-knowledge; do
  for ranges in "$copies" 0-0,2-2,4-4,6-6,8-8 0-30000000,20000000-; do
    result=$(curl -s --max-time 30 $protocol -H "Range: bytes=$ranges" -o /dev/null -w '%{http_code} %{size_download}' \
      "$BASE/featurefiles/0/0/large.usda")
    [ "$result" = "200 50000000" ] || fail "$protocol ranges ${ranges:0:30}...: '$result'"
  done
  result=$(curl -s --max-time 30 $protocol -H "Range: bytes=0-9,100-109" -o /dev/null -w '%{http_code} %{size_download}' \
    "$BASE/featurefiles/0/0/large.usda")
  case "$result" in "206 "???) ;; *) fail "$protocol two small ranges: '$result'" ;; esac
done
expect_serving "after range requests"
finish
