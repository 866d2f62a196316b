#!/usr/bin/env bash
# The install as users make it: into a prefix of their choosing, with a manual that renders
# without a warning, and as a Debian package that lintian finds no error in and that installs,
# runs and goes again.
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
  http_proxy https_proxy no_proxy --input --directory --jobs --quiet --shard; do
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
# Any error fails the test; the warnings and notes are shown.
lintian --allow-root "$package" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
! grep -q "^E: " "$work/lintian" || fail "lintian finds errors in the package"
if [ "$(id -u)" -ne 0 ] || [ -e /usr/bin/vantora-download ]; then
  echo "install test: package built ($depends); dpkg -i left out (needs root and a free /usr/bin)"
  exit 0
fi
dpkg -i "$package" >/dev/null || fail "dpkg -i"
installed=$(/usr/bin/vantora-download --version || true)
dpkg -r vantora-download >/dev/null || fail "dpkg -r"
[ "$installed" = "vantora-download $version" ] || fail "the packaged program said: $installed"
echo "install test: all checks passed"
