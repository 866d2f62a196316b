#!/usr/bin/env bash
# The install as users make it: into a prefix of their choosing, with a manual that renders
# without a warning, and as a Debian package that recommends the CA certificates, that lintian
# finds no error and no lack of hardening in, and that installs, runs and goes again.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d /tmp/vantora-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# scripts/install-deps as an ordinary user of a machine without sudo, nothing installed yet: one
# line saying what to do, instead of "sudo: command not found".
newcomer=$(mktemp -d /tmp/vantora-newcomer-XXXXXX)
trap 'rm -rf "$work" "$newcomer"' EXIT
chmod 755 "$newcomer"
mkdir "$newcomer/bin"
for tool in bash id grep; do ln -s "$(command -v "$tool")" "$newcomer/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$newcomer/bin/dpkg-query"
chmod 755 "$newcomer/bin/dpkg-query"
cp "$(dirname "$0")/../scripts/install-deps" "$newcomer/install-deps"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
if [ "$(id -u)" -eq 0 ] || ! command -v sudo >/dev/null; then
  status=0
  (cd "$newcomer" && "${as_user[@]}" env -i PATH="$newcomer/bin" ./install-deps \
    >"$newcomer/out" 2>"$newcomer/err") || status=$?
  [ "$status" -eq 1 ] || fail "install-deps without sudo: status $status"
  [ ! -s "$newcomer/out" ] && [ "$(wc -l <"$newcomer/err")" -eq 1 ] &&
    grep -q "^./install-deps: cmake .* missing: run this as root, or install sudo$" "$newcomer/err" ||
    fail "install-deps without sudo said: $(cat "$newcomer/out" "$newcomer/err")"
fi

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/vantora-download" ] || fail "no bin/vantora-download"
[ "$("$work/prefix/bin/vantora-download" --version)" = "vantora-download $version" ] ||
  fail "installed program: $("$work/prefix/bin/vantora-download" --version)"
manual="$work/prefix/share/man/man1/vantora-download.1.gz"
[ -f "$manual" ] || fail "no share/man/man1/vantora-download.1.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual renders with warnings: $warnings"
zcat "$manual" >"$work/manual"
MANWIDTH=80 man -l "$manual" 2>/dev/null >"$work/manual.txt"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"\?$section\"\?$" "$work/manual" || fail "the manual has no $section"
done
for variable in VANTORA_CONNECT_HOST VANTORA_HOST VANTORA_NAMESPACE VANTORA_TIMEOUT VANTORA_RETRIES \
  http_proxy https_proxy no_proxy --input --directory --jobs --quiet --shard --timeout --retries \
  --user-agent --wait --failed SHA256SUMS manifest.json view/index.html; do
  grep -q -- "$variable" "$work/manual.txt" || fail "the manual does not name $variable"
done
for doc in copyright changelog.gz; do
  [ -f "$work/prefix/share/doc/vantora-download/$doc" ] || fail "no share/doc/vantora-download/$doc"
done

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null) ||
  fail "cpack"
package=$(ls "$work"/deb/*.deb)
depends=$(dpkg-deb -f "$package" Depends)
case $depends in *libssl*) ;; *) fail "dependencies not read off the binary: $depends" ;; esac
[ "$(dpkg-deb -f "$package" Recommends)" = "ca-certificates" ] ||
  fail "the package does not recommend ca-certificates (https:// verifies against them)"
# Any error fails the test, and so does any hardening tag, pedantic and informational ones too
# (the flags Debian builds with: fortified functions, stack protector, relro, bindnow, PIE); the
# rest is shown.
lintian --allow-root --pedantic -I "$package" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
! grep -q "^E: " "$work/lintian" || fail "lintian finds errors in the package"
# The Debug build (the sanitized one) has no fortified functions: they take optimization.
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$build/CMakeCache.txt"; then
  ! grep -q "hardening-" "$work/lintian" || fail "lintian finds the binary not hardened"
fi
if [ "$(id -u)" -ne 0 ] || [ -e /usr/bin/vantora-download ]; then
  echo "install test: package built ($depends); dpkg -i left out (needs root and a free /usr/bin)"
  exit 0
fi
dpkg -i "$package" >/dev/null || fail "dpkg -i"
installed=$(/usr/bin/vantora-download --version || true)
dpkg -r vantora-download >/dev/null || fail "dpkg -r"
[ "$installed" = "vantora-download $version" ] || fail "the packaged program said: $installed"
echo "install test: all checks passed"
