# Functions to run Squid on 127.0.0.1 as a plain forwarding proxy for the tests; source this file.
#   proxy_server_start   sets PROXY_PORT and PROXY_TMP (requests: $PROXY_TMP/access.log)
#   proxy_server_stop
# Squid runs in the foreground of a background job, from a configuration in a temporary folder,
# with no cache; as root it drops to its own user, so that folder is made readable and its own.

proxy_server_start() {
  local attempt user=""
  PROXY_TMP=$(mktemp -d /tmp/vantora-squid-XXXXXX)
  chmod 755 "$PROXY_TMP"
  if [ "$(id -u)" -eq 0 ]; then
    user=proxy
    id proxy >/dev/null 2>&1 || user=nobody
    chown "$user" "$PROXY_TMP"
  fi
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    PROXY_PORT=$((20000 + RANDOM % 40000))
    ! (exec 3<>"/dev/tcp/127.0.0.1/$PROXY_PORT") 2>/dev/null || continue
    cat >"$PROXY_TMP/squid.conf" <<CONF
http_port 127.0.0.1:$PROXY_PORT
acl to_loopback dst 127.0.0.0/8 ::1
http_access allow localhost to_loopback
http_access deny all
cache deny all
cache_mem 8 MB
access_log stdio:$PROXY_TMP/access.log
cache_log $PROXY_TMP/cache.log
cache_store_log none
pid_filename $PROXY_TMP/squid.pid
coredump_dir $PROXY_TMP
shutdown_lifetime 0 seconds
dns_nameservers 127.0.0.1
${user:+cache_effective_user $user}
CONF
    squid -N -f "$PROXY_TMP/squid.conf" >"$PROXY_TMP/squid.out" 2>&1 &
    PROXY_PID=$!
    local i
    for i in $(seq 1 200); do
      (exec 3<>"/dev/tcp/127.0.0.1/$PROXY_PORT") 2>/dev/null && return 0
      kill -0 "$PROXY_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$PROXY_PID" 2>/dev/null || true
    wait "$PROXY_PID" 2>/dev/null || true
  done
  echo "squid did not start:" >&2
  cat "$PROXY_TMP/squid.out" "$PROXY_TMP/cache.log" >&2 2>/dev/null || true
  return 1
}

proxy_server_stop() {
  [ -n "${PROXY_PID:-}" ] || return 0
  kill "$PROXY_PID" 2>/dev/null || true
  wait "$PROXY_PID" 2>/dev/null || true
  PROXY_PID=""
  rm -rf "$PROXY_TMP"
}

# Requests Squid has logged, as "METHOD URL" lines.
proxy_requests() {
  sleep 0.2
  awk '{print $6, $7}' "$PROXY_TMP/access.log" 2>/dev/null || true
}
