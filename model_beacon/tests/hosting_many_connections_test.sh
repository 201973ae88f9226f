#!/bin/bash
# More clients than the descriptor limit allows at once: with 1024
# descriptors, 1000 HTTP/1.1 clients and 1000 HTTP/2 clients all get their
# files; the ones beyond what the limit allows wait to be accepted.
# usage: hosting_many_connections_test.sh <host_test_driver>
ATTACK_TOOLS=h2load
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

SERVER_DESCRIPTORS=1024 start_server
for protocol in --h1 ""; do
  timeout 120 h2load $protocol -c 1000 -n 3000 -t 4 "$BASE/featurefiles/0/0/small.usda" >"$WORK/h2load.log" 2>&1
  codes=$(grep '^status codes:' "$WORK/h2load.log")
  case "$codes" in
    "status codes: 3000 2xx, 0 3xx, 0 4xx, 0 5xx") ;;
    *) fail "1000 clients ${protocol:-h2c}: $codes"; grep -v "^progress" "$WORK/h2load.log" | head -n 20 ;;
  esac
done
expect_serving "after many clients"
finish
