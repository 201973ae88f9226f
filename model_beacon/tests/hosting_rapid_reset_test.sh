#!/bin/bash
# HTTP/2 rapid reset: connections that open streams and cancel them at once
# are ended by the server, which keeps serving others and gives the memory
# back.
# usage: hosting_rapid_reset_test.sh <host_test_driver>
source "$(dirname "$(realpath "$0")")/hosting_attack_common.sh"

start_server
expect_serving "before the attack"
resting=$(resident_kb)
ended=$(timeout 60 python3 "$CLIENT" rapid-reset 127.0.0.1 "$PORT" 4 10)
[ "$ended" = 4 ] || fail "connections ended by the server: '$ended' of 4"
sleep 1
expect_serving "after the attack"
after=$(resident_kb)
[ $((after - resting)) -le 20000 ] || fail "memory grew from $resting kB to $after kB"
finish
