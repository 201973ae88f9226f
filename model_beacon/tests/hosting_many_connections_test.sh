#!/bin/bash
# More clients than the descriptor limit allows at once: with 1024
# descriptors, 1000 HTTP/1.1 clients and 1000 HTTP/2 clients all get their
# files; the ones beyond what the limit allows wait to be accepted, and
# HTTP/2 streams beyond what it allows wait for a file.
# usage: hosting_many_connections_test.sh <host_test_driver>
ATTACK_TOOLS=h2load
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

SERVER_DESCRIPTORS=1024 start_server
# load <what> <requests> <h2load options>: every request answered with 2xx.
load() {
  local what=$1 requests=$2
  shift 2
  timeout 120 h2load "$@" -n "$requests" -t 4 "$BASE/featurefiles/0/0/small.usda" >"$WORK/h2load.log" 2>&1
  codes=$(grep '^status codes:' "$WORK/h2load.log")
  case "$codes" in
    "status codes: $requests 2xx, 0 3xx, 0 4xx, 0 5xx") ;;
    *) fail "$what: $codes"; grep -v "^progress" "$WORK/h2load.log" | head -n 20 ;;
  esac
}
load "1000 HTTP/1.1 clients" 3000 --h1 -c 1000
load "1000 h2c clients" 3000 -c 1000
# Streams that each hold a file while they send: 300 connections with 10
# streams at once would need more files than the limit allows.
load "300 h2c clients with 10 streams each" 6000 -c 300 -m 10
expect_serving "after many clients"
finish
