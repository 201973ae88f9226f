# Shared set-up of the black-box test scripts, sourced first thing by each:
#   . "$(dirname "$0")/test_lib.sh"
# Every script takes the program under test as its first argument; this sets
#   BIN    that program, as an absolute path (the scripts change folders),
#   WORK   a scratch folder of the script's own, removed when it ends,
# and gives the checks below. A check that fails says so and the script goes
# on; `finish` ends it with status 1 when any failed, else 0.

set -u

BIN=$(realpath "$1")
WORK=$(mktemp -d)
FAILURES=0

# stop_processes: what a script started in the background and must end
# before its scratch folder goes; a script that starts servers or clients
# defines its own.
stop_processes() { :; }
trap 'stop_processes; rm -rf "$WORK"' EXIT

# fail <what>: a failed check.
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# finish [<line>]: ends the script, with status 1 and the count of failed
# checks, or with status 0 and <line> ("all checks passed" by default).
finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "${1:-all checks passed}"
  exit 0
}

# skip <why>: ends the script as skipped (CTest's SKIP_RETURN_CODE 77).
skip() {
  echo "skipped: $*"
  exit 77
}

# fresh <name> [<folder>...]: a new case folder $CASE in the scratch folder,
# with the given folders inside it.
fresh() {
  CASE="$WORK/$1"
  mkdir -p "$CASE"
  shift
  local folder
  for folder in "$@"; do mkdir -p "$CASE/$folder"; done
}

# run <args...>: runs the program in $CASE; status, stdout and stderr land in
# $CASE/{status,out,err}.
run() {
  (cd "$CASE" && "$BIN" "$@" >out 2>err; echo $? >status)
}

# expect_status <status> <what>: the last run in $CASE ended with <status>.
expect_status() {
  local got
  got=$(cat "$CASE/status")
  [ "$got" = "$1" ] || fail "$2: exit status $got, expected $1 (stderr: $(cat "$CASE/err"))"
}

# in_network_namespace "<tools>" "$@": runs the script again, with the same
# arguments, inside a private network namespace (root needed) and ends with
# its status there; inside it, returns at once. Skipped without root, without
# namespaces or without one of the space-separated <tools>.
in_network_namespace() {
  [ "${TEST_IN_NETWORK_NAMESPACE:-}" = 1 ] && return 0
  local tools=$1 tool
  shift
  [ "$(id -u)" = 0 ] || skip "needs root for a private network namespace"
  for tool in unshare $tools; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  unshare -n true 2>/dev/null || skip "cannot create a network namespace here"
  # exec runs no exit trap: the run inside makes a scratch folder of its own.
  rm -rf "$WORK"
  TEST_IN_NETWORK_NAMESPACE=1 exec unshare -n "$0" "$@"
}

# add_default_route: inside the namespace, the veth pair veth0/veth1 with the
# documentation address 192.0.2.10/24 on veth0 and the default route through
# it, the external adapter that the hosting stage looks for.
add_default_route() {
  ip link add veth0 type veth peer name veth1
  ip addr add 192.0.2.10/24 dev veth0
  ip link set veth0 up
  ip link set veth1 up
  ip route add default via 192.0.2.1 dev veth0
}
