#!/usr/bin/env bash
# Makes the Debian packages of a build (mbzap: the programs; libkx-dev: the
# library's development files), installs both into a scratch dpkg root, and
# checks what each brings: the stripped programs and their manual pages, the
# headers, libkx.a, the CMake package and kx.pc, the copyright and the
# changelog of each package. Then that the program works when linked into a
# host folder, and that removal takes everything away.
#
#   package_test.sh BUILD [PROGRAMS [PAGES]]
#
# PROGRAMS and PAGES are space-separated lists (by default mbzap and mbzap.1).
set -euo pipefail
build="$1"
read -r -a programs <<<"${2:-mbzap}"
read -r -a pages <<<"${3:-mbzap.1}"
for tool in cpack dpkg dpkg-deb dpkg-parsechangelog man readelf gzip; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "installing into a scratch dpkg root needs root"; exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
made="$(cd "$work/out" && ls -- *.deb)"
deb="$work/out/$(grep '^mbzap_' <<<"$made")" || fail "no mbzap package among: $made"
dev_deb="$work/out/$(grep '^libkx-dev_' <<<"$made")" || fail "no libkx-dev package among: $made"
[ "$(wc -l <<<"$made")" -eq 2 ] || fail "cpack made other packages too: $made"
version="$(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$dev_deb" Version)" = "$version" ] || fail "the two packages have other versions"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root holds no libc6 to depend on; the machine's own is used.
dpkg --root="$root" --force-depends --force-script-chrootless \
     --path-include='/usr/share/man/*' --path-include='/usr/share/doc/*' \
     -i "$deb" "$dev_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
for package in mbzap libkx-dev; do
  dpkg --root="$root" -s "$package" | grep -q '^Status: install ok installed$' || fail "$package is not installed"
  dpkg --root="$root" -L "$package" | sort >"$work/$package.files"
done
unstripped() { readelf -SW "$1" | { grep -Eo '\.(symtab|debug_[a-z]+)' || true; } | sort -u | tr '\n' ' '; }

# mbzap: the programs, stripped, and their pages; none of the library's files.
for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "no $root/usr/bin/$p"
  left="$(unstripped "$root/usr/bin/$p")"
  [ -z "$left" ] || fail "/usr/bin/$p is not stripped: $left"
done
for page in "${pages[@]}"; do
  page="$root/usr/share/man/man${page##*.}/${page##*/}.gz"
  [ -f "$page" ] || fail "no $page"
  MANPAGER=cat MANWIDTH=80 man -l "$page" | grep -q '^SYNOPSIS$' || fail "$page does not render"
done
! grep -Eq '^/usr/(include|lib)/' "$work/mbzap.files" || fail "mbzap holds development files"

# libkx-dev: the headers of the library without the front end, libkx.a
# without its debugging sections, the CMake package, kx.pc naming /usr.
[ -f "$root/usr/include/kx/member/member_file.h" ] || fail "no /usr/include/kx/member/member_file.h"
[ ! -e "$root/usr/include/kx/front" ] || fail "libkx-dev holds the front end's headers"
! grep -Eq '^/usr/(bin|share/man)/' "$work/libkx-dev.files" || fail "libkx-dev holds programs or pages"
for file in libkx.a cmake/kx/kxConfig.cmake cmake/kx/kxConfigVersion.cmake pkgconfig/kx.pc; do
  grep -q "^/usr/lib.*/$file\$" "$work/libkx-dev.files" || fail "libkx-dev has no $file"
done
archive="$root$(grep '/libkx\.a$' "$work/libkx-dev.files")"
left="$(unstripped "$archive")"
! grep -q debug <<<"$left" || fail "libkx.a keeps debugging sections: $left"
pc="$root$(grep '/kx\.pc$' "$work/libkx-dev.files")"
grep -qx 'prefix=/usr' "$pc" || fail "kx.pc does not name the prefix /usr: $(head -1 "$pc")"

# Each package's copyright (machine-readable) and changelog, compressed with
# gzip -9n (no name, no time stamp) and naming the packages' version.
for package in mbzap libkx-dev; do
  doc="$root/usr/share/doc/$package"
  head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package's copyright is not in the machine-readable format"
  changelog="$doc/changelog.Debian.gz"
  gzip -t "$changelog" || fail "$package's changelog.Debian.gz is not gzip"
  read -r -a header < <(od -An -tu1 -N8 "$changelog")
  [ $(( header[3] & 8 )) -eq 0 ] && [ "${header[*]:4:4}" = "0 0 0 0" ] ||
    fail "$package's changelog.Debian.gz keeps a name or a time stamp (not gzip -n)"
  gzip -dc "$changelog" >"$work/changelog"
  logged="$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
  [ "$logged" = "$version" ] || fail "$package's changelog names $logged, the package is $version"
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

dpkg --root="$root" --force-script-chrootless -r mbzap libkx-dev >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
while read -r file; do
  [ -d "$root$file" ] || [ ! -e "$root$file" ] || fail "removal left $file behind"
done < <(cat "$work/mbzap.files" "$work/libkx-dev.files")
echo "packages $(tr '\n' ' ' <<<"$made")install, work and are removed"
