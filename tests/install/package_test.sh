#!/usr/bin/env bash
# Makes the Debian package of a build, installs it into a scratch dpkg root,
# and checks that the program and its manual page arrive, that the program
# works when linked into a host folder, and that removal takes them away.
set -euo pipefail
build="$1"
for tool in cpack dpkg dpkg-deb man; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "installing into a scratch dpkg root needs root"; exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/mbzap_*.deb)"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root holds no libc6 to depend on; the machine's own is used.
dpkg --root="$root" --force-depends --force-script-chrootless \
     --path-include='/usr/share/man/*' -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }

fail() { echo "$*"; exit 1; }
dpkg --root="$root" -s mbzap | grep -q '^Status: install ok installed$' || fail "mbzap is not installed"
for program in mbzap mblist; do
  [ -x "$root/usr/bin/$program" ] || fail "no $root/usr/bin/$program"
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no $page"
  MANPAGER=cat MANWIDTH=80 man -l "$page" | grep -q '^SYNOPSIS$' || fail "the installed page $page does not render"
done

# Placed in a host folder by a link, the installed program works on that host.
host="$work/host"
mkdir "$host"
"$build/make_sample_host" "$host" >/dev/null
ln -s "$root/usr/bin/mbzap" "$host/mbzap"
before="$(sha256sum <"$host/ID.DAT")"
set +e
out="$(echo n | "$host/mbzap" AB000002 2>&1)"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the installed program ended with $status: $out"
grep -q 'AB000002' <<<"$out" || fail "the installed program did not ask about AB000002: $out"
[ "$(sha256sum <"$host/ID.DAT")" = "$before" ] || fail "answering no changed ID.DAT"
ln -s "$root/usr/bin/mblist" "$host/mblist"
listed="$("$host/mblist" --find kato)" || fail "the installed mblist ended with $?: $listed"
grep -q '^      4  AB000004 ' <<<"$listed" || fail "the installed mblist did not find KATO: $listed"

dpkg --root="$root" --force-script-chrootless -r mbzap >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
for left in usr/bin/mbzap usr/bin/mblist usr/share/man/man1/mbzap.1.gz usr/share/man/man1/mblist.1.gz; do
  [ ! -e "$root/$left" ] || fail "removal left $left behind"
done
echo "package $(basename "$deb") installs, works and is removed"
