# Shared set-up of the hosting benchmarks, sourced by each of them after it
# has set PROGRAM (model_beacon or host_test_driver), PORT, BENCH_TOOLS (the
# commands it needs) and BENCH_CHILDREN (a function printing the process ids
# to stop at the end).
#
# The script re-runs itself inside a private network namespace (root
# needed): the servers must not listen on the real network. A veth pair with
# a documentation address carries the default route that the hosting stage
# asks for; all load goes to 127.0.0.1 inside the namespace. Makes $WORK with
# an output folder $OUT (api/features and a 20 KB featurefiles/0/0/small.usda)
# and removes it at the end.
#
# Pinning, for measurements on a shared machine: SERVER_CPUS and CLIENT_CPUS
# (taskset lists such as 0,1 and 2-4) put the servers under test and the load
# generators on processors of their own, ATTACK_CPUS a misbehaving client
# (with the load generators when unset); SERVER_PIN, CLIENT_PIN and
# ATTACK_PIN are the command prefixes that do it (empty when unset). The program runs one event
# loop per processor it may use, so nginx is given as many workers as
# SERVER_CPUS names. BENCH_NICE (e.g. -10, root only) runs the servers and
# the clients at that niceness, so that other work on the same processors
# (builds) takes less of their time; the same for both servers.

if [ "${HOST_BENCH_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
    echo "needs root and network namespaces (unshare -n): the servers must not listen on the real network" >&2
    exit 77
  fi
  for tool in curl ip taskset $BENCH_TOOLS; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 77; }
  done
  HOST_BENCH_IN_NAMESPACE=1 exec unshare -n "$0" "$@"
fi

# pin <array name> <processors>: sets the array to the prefix that runs a
# command at $BENCH_NICE on <processors> (on any when empty).
pin() {
  local -n prefix=$1
  prefix=()
  [ -n "${BENCH_NICE:-}" ] && prefix=(nice -n "$BENCH_NICE")
  [ -n "$2" ] && prefix+=(taskset -c "$2")
}
pin SERVER_PIN "${SERVER_CPUS:-}"
pin CLIENT_PIN "${CLIENT_CPUS:-}"
pin ATTACK_PIN "${ATTACK_CPUS:-${CLIENT_CPUS:-}}"
SERVER_PROCESSORS=$("${SERVER_PIN[@]}" nproc)
CLIENT_PROCESSORS=$("${CLIENT_PIN[@]}" nproc)
# pinning_text: one line saying where the servers and the clients run.
pinning_text() {
  echo "servers on processors ${SERVER_CPUS:-any} ($SERVER_PROCESSORS), clients on ${CLIENT_CPUS:-any} ($CLIENT_PROCESSORS), niceness ${BENCH_NICE:-0}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# median_spread <numbers...>: "median min max".
median_spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "0 0 0"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1], v[NR] }'
}

WORK=$(mktemp -d)
chmod 755 "$WORK"
cleanup() {
  local pid
  for pid in $(BENCH_CHILDREN); do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add 192.0.2.10/24 dev veth0
ip link set veth0 up
ip link set veth1 up
ip route add default via 192.0.2.1 dev veth0

OUT=$WORK/out
mkdir -p "$OUT/api" "$OUT/featurefiles/0/0"
printf '{"data":[],"success":true}' >"$OUT/api/features"
head -c 20000 /dev/urandom >"$OUT/featurefiles/0/0/small.usda"

# start_program: the program serving $OUT on $PORT in the background, its
# process id in PROGRAM_PID, with at most $SERVER_DESCRIPTORS open
# descriptors when that is set; ends the script when it does not answer.
start_program() {
  (
    if [ -n "${SERVER_DESCRIPTORS:-}" ]; then ulimit -n "$SERVER_DESCRIPTORS" || exit 1; fi
    case "$(basename "$PROGRAM")" in
      model_beacon) exec "${SERVER_PIN[@]}" "$PROGRAM" -o "$OUT" --skip-conversion --start-server --port "$PORT" ;;
      *) exec "${SERVER_PIN[@]}" "$PROGRAM" "$OUT" "$PORT" ;;
    esac
  ) >"$WORK/server.log" 2>&1 &
  PROGRAM_PID=$!
  wait_for_answer "http://127.0.0.1:$PORT/api/features" || { echo "the program did not start:"; cat "$WORK/server.log"; exit 1; }
}

# start_nginx <url> [curl options]: nginx with $WORK/nginx/nginx.conf (which
# the script writes) on the servers' processors, in the background, its
# process id in NGINX_PID; false, with nothing left running, when <url> does
# not answer.
start_nginx() {
  "${SERVER_PIN[@]}" nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" -g 'daemon off;' 2>"$WORK/nginx/start.log" &
  NGINX_PID=$!
  wait_for_answer "$@" && return 0
  kill "$NGINX_PID" 2>/dev/null
  wait "$NGINX_PID" 2>/dev/null
  NGINX_PID=""
  return 1
}

# cpu_ticks <pid...>: user + system clock ticks of the processes and their
# children (nginx's workers).
cpu_ticks() {
  local total=0 pid
  for pid in "$@" $(for p in "$@"; do pgrep -P "$p"; done); do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

# wait_for_answer <url> [curl options]: true once the url answers (bounded).
wait_for_answer() {
  local url=$1
  shift
  for _ in $(seq 200); do
    curl -s -o /dev/null --max-time 2 "$@" "$url" && return 0
    sleep 0.05
  done
  return 1
}
