# Functions to run nginx on 127.0.0.1 over a sample tree; source this file.
#   sample_server_start ROOT   sets SAMPLE_PORT, SAMPLE_TMP (logs: $SAMPLE_TMP/access.log)
#   sample_server_stop
#   sample_test_folder NAME    for tests: sets $work to a new folder with tree/ and run/ in it,
#                              removed with the server on exit
#   sample_test_certificates   for tests: a test CA and a certificate for 127.0.0.1, here
#   sample_test_tls_start ROOT for tests: those certificates, then nginx over http and https
#   sample_test_run PROGRAM ARGS...  for tests: runs the program against the server, its output
#                              in $work/out and $work/err; its status is the program's
#   sample_test_fail TEXT [LOG...]  for tests: says what failed, shows the program's output
#                              ($work/out, $work/err) and the logs given, and ends the test
#   relay_start TARGET_PORT ROUND_TRIP_MS [OPTIONS]   build/delay-relay (or $RELAY_PROGRAM) in
#                              front of the port; sets RELAY_PORT and RELAY_PID once it listens
# With SAMPLE_TLS_CERT and SAMPLE_TLS_KEY set, the same tree is also served over TLS on
# 127.0.0.1:$SAMPLE_TLS_PORT. SAMPLE_KEEPALIVE_REQUESTS sets how many answers nginx gives on one
# connection before it closes it (1000, nginx's own default, unless set). SAMPLE_EXTRA_ADDRESSES
# (loopback addresses separated by blanks) has the tree served on each of them too, on the same
# port: each is an origin of its own.
# nginx runs as an ordinary foreground process with its configuration, logs and temporary files
# in a temporary folder. Under /slow/ it serves the same tree at 40 KB/s per answer.

sample_server_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

sample_server_start() {
  local root conf user="" attempt
  root=$(cd "$1" && pwd)
  SAMPLE_TMP=$(mktemp -d /tmp/vantora-nginx-XXXXXX)
  chmod 755 "$SAMPLE_TMP"
  # As root, nginx's workers would become "nobody"; keep them as the user who runs the tests.
  [ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    # Below the ephemeral range, as the relay's: no connection of an earlier run, still closing
    # on some loopback address, can hold it there.
    SAMPLE_PORT=$((20000 + RANDOM % 12000))
    sample_server_port_free "$SAMPLE_PORT" || continue
    : >"$SAMPLE_TMP/tls.conf"
    local address
    : >"$SAMPLE_TMP/listen.conf"
    for address in ${SAMPLE_EXTRA_ADDRESSES:-}; do
      printf 'listen %s:%s;\n' "$address" "$SAMPLE_PORT" >>"$SAMPLE_TMP/listen.conf"
    done
    if [ -n "${SAMPLE_TLS_CERT:-}" ]; then
      SAMPLE_TLS_PORT=$((SAMPLE_PORT + 1))
      sample_server_port_free "$SAMPLE_TLS_PORT" || continue
      printf 'server {\n  listen 127.0.0.1:%s ssl;\n  ssl_certificate %s;\n  ssl_certificate_key %s;\n  root %s;\n}\n' \
        "$SAMPLE_TLS_PORT" "$SAMPLE_TLS_CERT" "$SAMPLE_TLS_KEY" "$root" >"$SAMPLE_TMP/tls.conf"
    fi
    conf="$SAMPLE_TMP/nginx.conf"
    sed -e "s|@USER@|$user|" -e "s|@TMP@|$SAMPLE_TMP|g" -e "s|@PORT@|$SAMPLE_PORT|" -e "s|@ROOT@|$root|g" \
        -e "s|@KEEPALIVE_REQUESTS@|${SAMPLE_KEEPALIVE_REQUESTS:-1000}|" \
        "$(dirname "${BASH_SOURCE[0]}")/../tools/nginx/sample.conf.in" > "$conf"
    /usr/sbin/nginx -p "$SAMPLE_TMP" -c "$conf" -e "$SAMPLE_TMP/error.log" -g 'daemon off;' \
        </dev/null >>"$SAMPLE_TMP/nginx.out" 2>&1 &
    SAMPLE_PID=$!
    local i
    for i in $(seq 1 100); do
      if ! sample_server_port_free "$SAMPLE_PORT"; then return 0; fi
      kill -0 "$SAMPLE_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$SAMPLE_PID" 2>/dev/null; wait "$SAMPLE_PID" 2>/dev/null || true  # then the next port
  done
  echo "nginx did not start; see $SAMPLE_TMP" >&2
  cat "$SAMPLE_TMP/error.log" "$SAMPLE_TMP/nginx.out" >&2 2>/dev/null
  return 1
}

# A certificate authority made for the test and a server certificate it signs for 127.0.0.1, in the
# current folder: ca.pem, server.pem, server.key.
sample_test_certificates() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=vantora-download test CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" \
    2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile ext 2>/dev/null
  chmod 644 server.key
}

sample_test_tls_start() {
  sample_test_certificates
  SAMPLE_TLS_CERT="$PWD/server.pem" SAMPLE_TLS_KEY="$PWD/server.key" sample_server_start "$1"
}

sample_test_run() {
  (VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
    exec "$@" >"$work/out" 2>"$work/err")
}

sample_test_fail() {
  local log
  echo "FAILED: $1" >&2
  shift
  echo "--- stdout" >&2; cat "$work/out" >&2 2>/dev/null || true
  echo "--- stderr" >&2; cat "$work/err" >&2 2>/dev/null || true
  for log in "$@"; do
    echo "--- $log" >&2; cat "$log" >&2 2>/dev/null || true
  done
  exit 1
}

sample_test_folder() {
  work=$(mktemp -d "/tmp/vantora-$1-XXXXXX")
  trap 'sample_server_stop; rm -rf "$work"' EXIT
  chmod 755 "$work"
  mkdir -p "$work/tree" "$work/run"
}

sample_server_stop() {
  [ -n "${SAMPLE_PID:-}" ] || return 0
  kill -QUIT "$SAMPLE_PID" 2>/dev/null
  wait "$SAMPLE_PID" 2>/dev/null || true
  SAMPLE_PID=""
  rm -rf "$SAMPLE_TMP"
}

# The relay's port is taken below the ephemeral range: there no connection of the run (to nginx,
# through a relay) can hold it as its own end, which would make the relay's bind fail.
relay_start() {
  local address=127.0.0.1 attempt i
  local options=("$@")
  for ((i = 2; i < ${#options[@]}; i++)); do
    [ "${options[i]}" = --listen ] && address=${options[i + 1]}
  done
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    RELAY_PORT=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/$address/$RELAY_PORT") 2>/dev/null && continue
    "${RELAY_PROGRAM:-build/delay-relay}" "$RELAY_PORT" "$@" &
    RELAY_PID=$!
    for i in $(seq 1 100); do
      (exec 3<>"/dev/tcp/$address/$RELAY_PORT") 2>/dev/null && return 0
      kill -0 "$RELAY_PID" 2>/dev/null || break
      sleep 0.02
    done
    kill "$RELAY_PID" 2>/dev/null
    wait "$RELAY_PID" 2>/dev/null
  done
  echo "delay-relay did not start" >&2
  return 1
}
