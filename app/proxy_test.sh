#!/usr/bin/env bash
# The sample collection through a real Squid: with http_proxy every request of a whole run goes
# through it (the descriptor's POST included) and the files are the same as served; with no_proxy
# naming the host nothing does; https goes through a CONNECT tunnel, verified as without a proxy.
#   proxy_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
here=$(dirname "$0")
source "$here/../scripts/sample-server.sh"
source "$here/../scripts/proxy-server.sh"

sample_test_folder proxy
trap 'proxy_server_stop; sample_server_stop; rm -rf "$work"' EXIT
fail() { sample_test_fail "$*" "$PROXY_TMP/access.log" "$PROXY_TMP/cache.log"; }

cd "$work"
sample_test_tls_start "$work/tree"
"$make_sample" --out "$work/tree" --base "http://127.0.0.1:$SAMPLE_PORT" --seed 9 \
  --files 3,2 --points 2000 --images 12
id=$(cat "$work/tree/id")
served="$work/tree/data/$id"
local_copy="$work/run/$id"
proxy_server_start || fail "squid did not start"
proxy="http://127.0.0.1:$PROXY_PORT"

download() {
  (cd "$work/run" && env VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" \
    VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" SSL_CERT_FILE="$work/ca.pem" "$@" "$program" \
    "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/out" 2>"$work/err") ||
    fail "download with $*: exit status $?"
  { echo "Downloading Vantora $id"; cat "$work/tree/summary.txt"; } | cmp -s - "$work/out" ||
    fail "summary with $*"
  [ ! -s "$work/err" ] || fail "errors with $*"
  diff -r "$served/bin" "$local_copy/bin" >/dev/null || fail "bin/ differs with $*"
  diff -r "$served/thumbs" "$local_copy/thumbs" >/dev/null || fail "thumbs/ differs with $*"
  cmp -s "$served/0.json" "$local_copy/0.json" || fail "0.json differs with $*"
}

through_proxy() {  # requests Squid has answered, as "METHOD URL"
  sleep 0.3
  awk '$6 ~ /^(GET|POST|CONNECT)$/ {print $6, $7}' "$PROXY_TMP/access.log" 2>/dev/null || true
}

download http_proxy="$proxy"
files=$((5 + 12))
[ "$(through_proxy | grep -c '^GET ')" -eq $((files + 1)) ] || fail "GETs through squid: $(through_proxy)"
[ "$(through_proxy | grep -c "^POST http://127.0.0.1:$SAMPLE_PORT/vantoraws/VantoraService.asmx$")" -eq 1 ] ||
  fail "the descriptor call did not go through squid: $(through_proxy)"

before=$(through_proxy | wc -l)
rm -rf "$local_copy"
download http_proxy="$proxy" no_proxy="example.test, 127.0.0.1"
[ "$(through_proxy | wc -l)" -eq "$before" ] || fail "no_proxy still went through squid"

# https: the stored descriptor points everything it names at the TLS port.
sed -i "s|http://127.0.0.1:$SAMPLE_PORT/|https://127.0.0.1:$SAMPLE_TLS_PORT/|g" "$local_copy/soap.xml"
rm -f "$local_copy/0.json" "$local_copy"/bin/*
download https_proxy="$proxy"
through_proxy | grep -q "^CONNECT 127.0.0.1:$SAMPLE_TLS_PORT$" || fail "no CONNECT through squid: $(through_proxy)"
echo "proxy: all checks passed"
