#!/bin/bash
# Clients that send half a request head, or nothing, or never read what they
# asked for: they are let go after the timeouts (shortened to 2 s here) or to
# make room, the server does not spin, and a normal client is answered while
# they wait.
# usage: hosting_slow_clients_test.sh <host_test_driver>
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

head -c 8000000 /dev/urandom >"$OUT/featurefiles/0/0/big.usda"
SERVER_DESCRIPTORS=1024 start_server 2

# wait_ready <names>: waits (bounded) until every named client has made its
# connections.
wait_ready() {
  local name ready
  for _ in $(seq 300); do
    ready=0
    for name in "$@"; do grep -q connected "$WORK/$name.ready" 2>/dev/null && ready=$((ready + 1)); done
    [ "$ready" = $# ] && return
    sleep 0.1
  done
  fail "only $ready of $# clients connected"
}

# Request heads sent in part, or not at all, by more clients than the
# descriptor limit allows connections: the server neither spins nor keeps a
# normal client waiting until the head timeout frees a connection.
for attack in "half-sent 2000" "silent 1000"; do
  set -- $attack
  timeout 60 python3 "$CLIENT" "$1" 127.0.0.1 "$PORT" "$2" 6 >"$WORK/$1" 2>"$WORK/$1.ready" &
  helper=$!
  HELPER_PIDS="$HELPER_PIDS $helper"
  wait_ready "$1"
  before=$(cpu_ticks)
  sleep 1
  used=$(($(cpu_ticks) - before))
  [ "$used" -le 50 ] || fail "$1: the server used $used clock ticks in 1 s while the clients waited"
  code=$(curl -s --max-time 1.5 -o /dev/null -w '%{http_code}' "$BASE/api/features")
  [ "$code" = 200 ] || fail "$1: a normal request while the clients wait: '$code'"
  wait "$helper"
  HELPER_PIDS=""
  closed=$(cat "$WORK/$1")
  [ "${closed:-0}" -ge $(($2 * 95 / 100)) ] || fail "$1: connections closed by the server: '$closed' of $2"
  expect_serving "after $1 clients"
done

# Downloads whose clients never read, or take a few bytes now and then, or
# keep an HTTP/2 connection busy with pings while its windows stay shut: all
# end after the send timeout, and their sockets and files are let go.
descriptors() { ls "/proc/$SERVER_PID/fd" | wc -l; }
resting=$(descriptors)
BIG=/featurefiles/0/0/big.usda
run_client() {
  local name=$1
  shift
  timeout 60 python3 "$CLIENT" "$@" >"$WORK/$name" 2>"$WORK/$name.ready" &
  HELPER_PIDS="$HELPER_PIDS $!"
}
CLIENTS="no_read_h1 no_read_h2 trickle_h1 trickle_h2 stalled_h2"
run_client no_read_h1 no-read-h1 127.0.0.1 "$PORT" 10 "$BIG" 10
run_client no_read_h2 no-read-h2 127.0.0.1 "$PORT" 10 100 "$BIG" 10
run_client trickle_h1 trickle-h1 127.0.0.1 "$PORT" 10 "$BIG" 10
run_client trickle_h2 trickle-h2 127.0.0.1 "$PORT" 10 20 "$BIG" 10 100
run_client stalled_h2 trickle-h2 127.0.0.1 "$PORT" 10 20 "$BIG" 10 0
# Once every client has sent its requests, the send timeout and a margin
# later nothing may be held.
wait_ready $CLIENTS
sleep 5
held=$(descriptors)
[ "$held" -le $((resting + 2)) ] || fail "$held descriptors held 5 s after the downloads started (resting $resting)"
# Closed by the server: what it had queued may still wait in the kernel
# for the client (the socket is past ESTABLISHED then), but nothing is open.
established=$(ss -Htn state established '( sport = :'"$PORT"' )' | wc -l)
[ "$established" = 0 ] || fail "$established connections still open on the server's side"
for pid in $HELPER_PIDS; do wait "$pid"; done
HELPER_PIDS=""
# The HTTP/2 clients read all that comes, so they see the end themselves.
for name in no_read_h2 trickle_h2 stalled_h2; do
  closed=$(cat "$WORK/$name")
  [ "$closed" = 10 ] || fail "$name: connections closed by the server: '$closed' of 10"
done
expect_serving "after unread downloads"
finish
