#!/usr/bin/env bash
# The sample collection over https from nginx with a certificate authority made for the test: the
# download fails with a clear error while the authority is not trusted, or when the certificate
# does not name the host, and succeeds, byte for byte, once it is trusted (SSL_CERT_FILE).
#   tls_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder tls
fail() { sample_test_fail "$*"; }

cd "$work"
sample_test_tls_start "$work/tree"
"$make_sample" --out "$work/tree" --base "https://127.0.0.1:$SAMPLE_TLS_PORT" --seed 5 \
  --files 3,2 --points 2000 --images 12
id=$(cat "$work/tree/id")
served="$work/tree/data/$id"

download() {  # the descriptor call stays plain http; everything it names is https
  (cd "$work/run" && env VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" "$@" "$program" \
    "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/out" 2>"$work/err")
}

if download SSL_CERT_FILE=/nonexistent; then fail "succeeded without trusting the authority"; fi
grep -q "^cannot connect to 127.0.0.1:$SAMPLE_TLS_PORT: TLS: certificate verify failed" "$work/err" ||
  fail "no clear error without the authority"
grep -q "^Error while downloading JSON file$" "$work/err" || fail "no JSON error line"
[ ! -e "$work/run/$id/0.json" ] || fail "0.json stored without a verified server"

download SSL_CERT_FILE="$work/ca.pem" || fail "download over https"
{ echo "Downloading Vantora $id"; cat "$work/tree/summary.txt"; } | cmp -s - "$work/out" || fail "summary"
diff -r "$served/bin" "$work/run/$id/bin" >/dev/null || fail "bin/ differs"
diff -r "$served/thumbs" "$work/run/$id/thumbs" >/dev/null || fail "thumbs/ differs"
cmp -s "$served/0.json" "$work/run/$id/0.json" || fail "0.json differs"

# A trusted certificate that does not name the host asked for is refused too.
sed -i "s|https://127.0.0.1:$SAMPLE_TLS_PORT/|https://localhost:$SAMPLE_TLS_PORT/|" "$work/run/$id/soap.xml"
rm "$work/run/$id/0.json"
if download SSL_CERT_FILE="$work/ca.pem"; then fail "accepted a certificate for another name"; fi
grep -q "^cannot connect to localhost:$SAMPLE_TLS_PORT: TLS: certificate verify failed" "$work/err" ||
  fail "no clear error for the wrong name"
echo "tls: all checks passed"
