#!/bin/bash
# Black-box test of the hosting stage: host_test_driver runs host_output_folder
# inside a private network namespace that this script makes (loopback and veth
# pairs with documentation addresses), so that no traffic leaves the machine and
# every port used belongs to this namespace.
#
# usage: hosting_netns_test.sh <program> <qr_render>
#   <program> is host_test_driver (arguments: output folder, port) or the
#   model_beacon executable (run with -o, --skip-conversion, --start-server
#   and --port).
# Exit status: 0 passed, 1 failed, 77 skipped (no root, no namespaces, no tools).

. "$(dirname "$0")/test_lib.sh"
QR_RENDER=$(realpath "$2")

in_network_namespace "ip curl zbarimg timeout" "$@"

# ---- inside the private network namespace ----------------------------------

# launch <output path> <port>: the hosting stage in this (sub)shell's place,
# limited to LAUNCH_TIMEOUT seconds when that is set.
launch() {
  if [ "$(basename "$BIN")" = model_beacon ]; then
    exec ${LAUNCH_TIMEOUT:+timeout "$LAUNCH_TIMEOUT"} "$BIN" -o "$1" --skip-conversion --start-server "--port=$2"
  else
    exec ${LAUNCH_TIMEOUT:+timeout "$LAUNCH_TIMEOUT"} "$BIN" "$1" "$2"
  fi
}

SERVER_PIDS=""

stop_processes() {
  for pid in $SERVER_PIDS; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

expect_eq() {  # actual expected what
  if [ "$1" != "$2" ]; then
    fail "$3"
    echo "  expected: $(printf '%s' "$2" | od -c | head -20)"
    echo "  actual:   $(printf '%s' "$1" | od -c | head -20)"
  fi
}

# Lines of the console text that are not QR drawing lines.
text_lines() {
  LC_ALL=C grep -av $'^[ \xe2\x96\x80\x84\x88]\\+$' "$1"
}

# The payloads of the QR codes drawn in a console text, in order.
qr_payloads() {
  local prefix=$WORK/qr_${RANDOM}_
  "$QR_RENDER" "$prefix" <"$1" | while read -r image; do
    zbarimg --raw -q "$image" 2>/dev/null
    rm -f "$image"
  done
}

# start_server <name> <port> [cwd] [output path]: runs the driver in the
# background; sets SERVER_PID.
start_server() {
  local name=$1 port=$2 dir=${3:-$WORK} out=${4:-$WORK/out}
  (cd "$dir" && launch "$out" "$port") >"$WORK/$name.out" 2>"$WORK/$name.err" &
  SERVER_PID=$!
  SERVER_PIDS="$SERVER_PIDS $SERVER_PID"
}

# wait_until_serving <port>: polls 127.0.0.1 (bounded) until the server answers.
wait_until_serving() {
  local tries=0
  while [ $tries -lt 200 ]; do
    if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/api/features"; then
      return 0
    fi
    kill -0 "$SERVER_PID" 2>/dev/null || return 1
    sleep 0.05
    tries=$((tries + 1))
  done
  return 1
}

stop_server() {
  kill "$SERVER_PID" 2>/dev/null
  wait "$SERVER_PID" 2>/dev/null
}

# run_to_end <name> <port>: runs the driver that is expected to give up; sets STATUS.
run_to_end() {
  (cd "$WORK" && LAUNCH_TIMEOUT=30 launch "$WORK/out" "$2") >"$WORK/$1.out" 2>"$WORK/$1.err"
  STATUS=$?
}

banner() { printf '\nStarting up server and hosting %s ...\n\n' "$1"; }

# ---- the output folder -----------------------------------------------------

OUT=$WORK/out
mkdir -p "$OUT/api" "$OUT/featurefiles/0/0" "$OUT/with_index" "$OUT/without_index"
printf '{"data":[{"abbr":"","classType":"modelElementRoot","name":"m"}],"success":true}' >"$OUT/api/features"
printf '#usda 1.0\n(\n    upAxis = "Y"\n)\n' >"$OUT/featurefiles/0/0/model.usda"
printf 'v 0 0 0\n' >"$OUT/featurefiles/0/0/model.obj"
head -c 8000000 /dev/urandom >"$OUT/featurefiles/0/0/big.usda"
printf '<p>index</p>\n' >"$OUT/with_index/index.html"
printf 'outside the root\n' >"$WORK/secret.txt"
ln -s "$WORK/secret.txt" "$OUT/link_out"

ip link set lo up

# ---- no default route --------------------------------------------------------

run_to_end no_route 8000
expect_eq "$STATUS" 1 "no network: exit status"
expect_eq "$(cat "$WORK/no_route.out"; echo .)" "$(banner "$OUT"; echo .)" "no network: standard output is the banner only"
expect_eq "$(cat "$WORK/no_route.err")" "Cannot host server: System is not connected to a network." \
  "no network: the message on standard error"

# ---- one external IPv4 address ---------------------------------------------

# An adapter with IPv6 link-local addresses only, made first (lower index).
ip link add veth2 type veth peer name veth3
ip link set veth2 up
ip link set veth3 up
# The adapter with the default route.
add_default_route

start_server one 8000
if ! wait_until_serving 8000; then
  fail "one address: server did not start"
  cat "$WORK/one.out" "$WORK/one.err"
else
  expected_text="$(banner "$OUT")

Scan the QR code above or manually add \"http://192.0.2.10:8000\" to your endpoints in ORVEX[AR] to access your models now.

Scan the QR code above to open the first model directly."
  expect_eq "$(text_lines "$WORK/one.out")" "$expected_text" "one address: console text without the QR lines"
  mapfile -t payloads < <(qr_payloads "$WORK/one.out")
  expect_eq "${#payloads[@]}" 2 "one address: two QR codes"
  expect_eq "${payloads[0]:-}" "orvexar://add?ep=http://192.0.2.10:8000" "one address: app link QR code"
  case "${payloads[1]:-}" in
    https://*"?ep=http://192.0.2.10:8000") ;;
    *) fail "one address: web viewer QR code is '${payloads[1]:-}'" ;;
  esac
  expect_eq "$(cat "$WORK/one.err")" "" "one address: nothing on standard error"

  # The index, byte for byte, over HTTP/1.1 and HTTP/2, on both addresses.
  for address in 127.0.0.1 192.0.2.10; do
    for protocol in --http1.1 --http2-prior-knowledge; do
      curl -s --max-time 10 $protocol -o "$WORK/features" "http://$address:8000/api/features"
      cmp -s "$WORK/features" "$OUT/api/features" || fail "GET /api/features $protocol on $address"
    done
  done
  expect_eq "$(curl -s --max-time 10 --http2-prior-knowledge -o /dev/null -w '%{http_version} %{content_type}' \
    http://127.0.0.1:8000/api/features)" "2 application/json" "HTTP/2 prior knowledge and the JSON type"

  for protocol in --http1.1 --http2-prior-knowledge; do
    expect_eq "$(curl -s --max-time 10 $protocol -I -o /dev/null -w '%{http_code} %{size_download}' \
      http://127.0.0.1:8000/api/features)" "200 0" "HEAD $protocol"
    for method in POST PUT DELETE; do
      expect_eq "$(curl -s --max-time 10 $protocol -X $method -d x -o /dev/null -w '%{http_code}' \
        http://127.0.0.1:8000/api/features)" 405 "$method $protocol"
    done
    for path in /../secret.txt /featurefiles/../api/features /%2e%2e/secret.txt /featurefiles/%2E%2e/api/features \
                /link_out /without_index /without_index/ /missing; do
      expect_eq "$(curl -s --max-time 10 $protocol --path-as-is -o /dev/null -w '%{http_code}' \
        "http://127.0.0.1:8000$path")" 404 "GET $path $protocol"
    done
    for path in /with_index /with_index/; do
      expect_eq "$(curl -s --max-time 10 $protocol "http://127.0.0.1:8000$path")" "<p>index</p>" \
        "GET $path $protocol answers index.html"
    done
    expect_eq "$(curl -s --max-time 10 $protocol -o /dev/null -w '%{content_type}' \
      http://127.0.0.1:8000/featurefiles/0/0/model.usda)" "model/vnd.usda" "usda type $protocol"

    # A download dropped half-way, then the next requests are served.
    curl -s --max-time 10 $protocol http://127.0.0.1:8000/featurefiles/0/0/big.usda | head -c 100000 >/dev/null
    curl -s --max-time 20 $protocol -o "$WORK/big" http://127.0.0.1:8000/featurefiles/0/0/big.usda
    cmp -s "$WORK/big" "$OUT/featurefiles/0/0/big.usda" || fail "full download after an aborted one $protocol"
  done
  kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended after an aborted download"

  # A second server cannot share the port.
  run_to_end busy 8000
  expect_eq "$STATUS" 1 "port in use: exit status"
  expect_eq "$(tail -n 1 "$WORK/busy.out")" "Issue starting server: Address already in use (os error 98)" \
    "port in use: the message"
  expect_eq "$(cat "$WORK/busy.err")" "" "port in use: nothing on standard error"
  curl -s --max-time 10 -o /dev/null http://127.0.0.1:8000/api/features || fail "first server still serves"
fi
stop_server

# ---- two adapters, three external IPv4 addresses ------------------------------

ip addr add 198.51.100.7/24 dev veth2
ip addr add 198.51.100.8/24 dev veth2

start_server two 8080 "$WORK" out
if ! wait_until_serving 8080; then
  fail "two adapters: server did not start"
  cat "$WORK/two.out" "$WORK/two.err"
else
  expected_text="$(banner out)

Scan the QR code above or manually add \"http://192.0.2.10:8080\" to your endpoints in ORVEX[AR] to access your models now.

Scan the QR code above to open the first model directly.

The server is listening on multiple IPs:
veth2 : http://198.51.100.7:8080
veth2 : http://198.51.100.8:8080
veth0 : http://192.0.2.10:8080

If the QR codes above are not working, try to manually input one of the URLs listed above."
  expect_eq "$(text_lines "$WORK/two.out")" "$expected_text" "two adapters: relative path banner and address list"
  mapfile -t payloads < <(qr_payloads "$WORK/two.out")
  expect_eq "${payloads[0]:-}" "orvexar://add?ep=http://192.0.2.10:8080" "two adapters: the default route's address"
  curl -s --max-time 10 -o "$WORK/features" http://198.51.100.8:8080/api/features
  cmp -s "$WORK/features" "$OUT/api/features" || fail "two adapters: GET on the second adapter"
fi
stop_server

# ---- port 0: the system picks the port, the texts show 0 -----------------------

if command -v ss >/dev/null 2>&1; then
  start_server zero 0
  chosen=""
  for _ in $(seq 200); do
    chosen=$(ss -Hltn 2>/dev/null | awk '$4 ~ /^0\.0\.0\.0:/ { sub(/^0\.0\.0\.0:/, "", $4); print $4; exit }')
    [ -n "$chosen" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$chosen" ] || [ "$chosen" = 0 ]; then
    fail "port 0: no listener on a chosen port"
  else
    expect_eq "$(curl -s --max-time 10 "http://127.0.0.1:$chosen/api/features")" "$(cat "$OUT/api/features")" \
      "port 0: GET on the chosen port $chosen"
    grep -q "manually add \"http://192.0.2.10:0\"" "$WORK/zero.out" || fail "port 0: links show 0"
    grep -q "^veth0 : http://192.0.2.10:0\$" "$WORK/zero.out" || fail "port 0: address list shows 0"
  fi
  stop_server
fi

# ---- ports that cannot be bound -----------------------------------------------

for port in 70000 -1; do
  run_to_end "port$port" "$port"
  expect_eq "$STATUS" 1 "port $port: exit status"
  expect_eq "$(tail -n 1 "$WORK/port$port.out")" "Issue starting server: invalid port value" "port $port: the message"
  grep -q "manually add \"http://192.0.2.10:$port\"" "$WORK/port$port.out" || fail "port $port: links show the port"
  grep -q "^veth0 : http://192.0.2.10:$port\$" "$WORK/port$port.out" || fail "port $port: address list shows the port"
  mapfile -t payloads < <(qr_payloads "$WORK/port$port.out")
  expect_eq "${payloads[0]:-}" "orvexar://add?ep=http://192.0.2.10:$port" "port $port: app link QR code"
done

finish "all hosting checks passed"
