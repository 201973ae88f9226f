#!/bin/bash
# Stopping and continuing the serving process (Ctrl+Z and fg, a debugger
# attaching) leaves it serving.
# usage: hosting_stop_continue_test.sh <host_test_driver>
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

start_server
for round in 1 2 3; do
  kill -STOP "$SERVER_PID"
  sleep 0.3
  kill -CONT "$SERVER_PID"
  sleep 0.3
  expect_serving "after stop and continue $round"
done
# A request that waits while the server is stopped is answered once it runs.
kill -STOP "$SERVER_PID"
curl -s --max-time 10 -o "$WORK/late" "$BASE/api/features" &
late=$!
sleep 0.5
kill -CONT "$SERVER_PID"
wait "$late" || fail "a request sent while stopped"
cmp -s "$WORK/late" "$OUT/api/features" || fail "the answer to a request sent while stopped"
expect_serving "at the end"
finish
