#!/usr/bin/env bash
# The Debian package, for real: builds it, installs it with apt, checks the
# installed files and runs the validators, starts the installed program under
# Xvfb inside the private network lab, and removes it with purge.
#
#   tests/app/package.sh BUILD_DIR RESPONDER E2E_TONES
#
# Root only; exit 77 (skipped) elsewhere or when a tool is missing. Whatever
# happens, the package is purged again at the end.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
say() { printf '%s\n' "$*" >&2; }
skip() { say "package: SKIP: $*"; exit 77; }

[ $# -eq 3 ] || { say "usage: package.sh BUILD_DIR RESPONDER E2E_TONES"; exit 2; }
build_dir=$1 responder=$2 tones=$3
[ "$(id -u)" -eq 0 ] || skip "needs root (installs the package for real)"
for tool in apt-get dpkg dpkg-deb lintian desktop-file-validate appstreamcli man getcap identify; do
    command -v "$tool" >/dev/null 2>&1 || skip "'$tool' is not installed (scripts/deps.sh --test)"
done

fails=0 passes=0
check() {
    local what=$1; shift
    if "$@"; then
        passes=$((passes + 1)); say "  ok   $what"
    else
        fails=$((fails + 1)); say "  FAIL $what"
        return 1
    fi
}
equals() { [ "$1" = "$2" ] || { say "       expected: $2"; say "       got:      $1"; return 1; }; }
installed() { dpkg-query -W -f='${Status}' sondrix2 2>/dev/null | grep -q 'install ok installed'; }
# Other apt runs on the machine are waited for.
apt_opts=(-y -qq -o DPkg::Lock::Timeout=300)
purge() { DEBIAN_FRONTEND=noninteractive apt-get remove "${apt_opts[@]}" --purge sondrix2 >/dev/null 2>&1; }
trap 'installed && purge' EXIT

work=$(mktemp -d /tmp/sondrix-package.XXXXXX)
say "== build"
deb=$("$root/scripts/package.sh" "$build_dir" | tail -1)
check "package built" test -f "$deb" || exit 1
say "       $deb"

say "== lintian"
lintian --pedantic -I -E "$deb" > "$work/lintian.txt" 2>&1
sed 's/^/       /' "$work/lintian.txt" >&2
check "lintian --pedantic: no tags" eval '! grep -qE "^[EWIPX]: " "$work/lintian.txt"'

# The package's paths, and which of them this machine had before.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | grep -vx '/' > "$work/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done < "$work/paths" > "$work/before"

# Installed inside the lab, whose kernel settings are its own: first where ping
# sockets are not allowed (the capability is given), then where they are.
apt_install() {
    "$root/tests/lab/lab.sh" run package "$@" -- \
        env DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" --reinstall "$deb" > "$work/apt.log" 2>&1
}
say "== install where ping sockets are not allowed"
installed && purge
check "apt installs the package" apt_install --no-ping-sockets || { tail -20 "$work/apt.log" >&2; exit 1; }
check "installed" installed
check "cap_net_raw given" equals "$(getcap /usr/bin/sondrix2 | awk '{print $2}')" "cap_net_raw=ep"
check "not setuid or setgid" equals "$(find /usr/bin/sondrix2 -perm /6000)" ""
say "== reinstall where ping sockets are allowed"
check "apt reinstalls the package" apt_install || tail -20 "$work/apt.log" >&2
check "no capability needed" equals "$(getcap /usr/bin/sondrix2)" ""

say "== installed files"
dpkg -L sondrix2 > "$work/list"
for f in /usr/bin/sondrix2 /usr/share/applications/sondrix2.desktop \
         /usr/share/icons/hicolor/scalable/apps/sondrix2.svg \
         /usr/share/metainfo/org.example.sondrix2.metainfo.xml /usr/share/man/man1/sondrix2.1.gz \
         /usr/share/doc/sondrix2/copyright /usr/share/doc/sondrix2/changelog.gz \
         /usr/share/bash-completion/completions/sondrix2 /usr/share/zsh/vendor-completions/_sondrix2; do
    check "$f" eval 'grep -qx "$f" "$work/list" && test -s "$f"'
done
for size in 16 32 48 64 128 256; do
    f=/usr/share/icons/hicolor/${size}x${size}/apps/sondrix2.png
    check "icon $size x $size" eval 'grep -qx "$f" "$work/list" && [ "$(identify -format "%m %wx%h" "$f")" = "PNG ${size}x$size" ]'
done
check "program on the PATH" equals "$(command -v sondrix2)" /usr/bin/sondrix2
check "all of the package's files installed" eval 'while read -r p; do [ -e "$p" ] || exit 1; done < "$work/paths"'
depends=$(dpkg-query -W -f='${Depends}' sondrix2)
for d in libqt6widgets6 libqt6gui6 libqt6core6 libpulse0 fonts-liberation qt6-qpa-plugins; do
    check "depends on $d" grep -q "\b$d\b" <<<"$depends"
done
check "recommends qt6-wayland" grep -q '\bqt6-wayland\b' <<<"$(dpkg-query -W -f='${Recommends}' sondrix2)"

say "== validators"
check "desktop-file-validate" desktop-file-validate /usr/share/applications/sondrix2.desktop
check "appstreamcli validate" appstreamcli validate --no-net /usr/share/metainfo/org.example.sondrix2.metainfo.xml
check "metainfo release is the package version" \
    grep -q "<release version=\"$(dpkg-query -W -f='${Version}' sondrix2)\"" /usr/share/metainfo/org.example.sondrix2.metainfo.xml
MANWIDTH=80 man --warnings -l /usr/share/man/man1/sondrix2.1.gz > "$work/man.txt" 2> "$work/man.err"
check "man -l renders without warnings" eval '[ -s "$work/man.txt" ] && [ ! -s "$work/man.err" ]' || cat "$work/man.err" >&2
for word in NAME SYNOPSIS OPTIONS "EXIT STATUS" FILES ENVIRONMENT pingapp XDG_CONFIG_HOME ping_group_range cap_net_raw; do
    check "manual page names $word" grep -q "$word" "$work/man.txt"
done

say "== the installed program under Xvfb, inside the lab"
E2E_TONES=$tones E2E_ARTIFACTS=$work/e2e "$root/tests/lab/lab.sh" run package-start --responder "$responder" -- \
    "$root/tests/e2e/run.sh" /usr/bin/sondrix2 installed
check "the installed program starts and closes" equals "$?" 0

say "== remove with purge"
check "apt removes the package with purge" purge
check "no longer known to dpkg" eval '! dpkg-query -W sondrix2 >/dev/null 2>&1'
while read -r p; do [ -e "$p" ] && echo "$p"; done < "$work/paths" > "$work/after"
check "nothing left behind" equals "$(comm -13 <(sort "$work/before") <(sort "$work/after") | tr '\n' ' ')" ""

rm -rf "$work"
say "package: $passes passed, $fails failed"
[ "$fails" -eq 0 ]
