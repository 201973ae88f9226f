#!/bin/bash
# Clients that send half a request head or never read what they asked for:
# they are let go after the timeouts (shortened to 2 s here), the server does
# not spin, and a normal client is answered while they wait.
# usage: hosting_slow_clients_test.sh <host_test_driver>
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

head -c 8000000 /dev/urandom >"$OUT/featurefiles/0/0/big.usda"
SERVER_DESCRIPTORS=1024 start_server 2

# 2000 half-sent request heads, more than the descriptor limit allows.
python3 "$CLIENT" half-sent 127.0.0.1 "$PORT" 2000 6 >"$WORK/half_sent" &
helper=$!
HELPER_PIDS="$HELPER_PIDS $helper"
sleep 1
before=$(cpu_ticks)
sleep 1
used=$(($(cpu_ticks) - before))
[ "$used" -le 50 ] || fail "the server used $used clock ticks in 1 s while half-sent requests waited"
# Answered well before the head timeout frees anything.
code=$(curl -s --max-time 1.5 -o /dev/null -w '%{http_code}' "$BASE/api/features")
[ "$code" = 200 ] || fail "a normal request while half-sent requests wait: '$code'"
wait "$helper"
HELPER_PIDS=""
closed=$(cat "$WORK/half_sent")
[ "${closed:-0}" -ge 1900 ] || fail "half-sent requests closed by the server: '$closed' of 2000"
expect_serving "after half-sent requests"

# Downloads that are never read end after the send timeout.
closed=$(timeout 60 python3 "$CLIENT" no-read-h1 127.0.0.1 "$PORT" 10 /featurefiles/0/0/big.usda 8)
[ "$closed" = 10 ] || fail "unread HTTP/1.1 downloads closed by the server: '$closed' of 10"
closed=$(timeout 60 python3 "$CLIENT" no-read-h2 127.0.0.1 "$PORT" 10 100 /featurefiles/0/0/big.usda 8)
[ "$closed" = 10 ] || fail "unread HTTP/2 connections closed by the server: '$closed' of 10"
expect_serving "after unread downloads"
finish
