#!/usr/bin/env bash
# Builds the Debian package of `make package` into a temporary directory and checks what a user
# gets: the stripped binary, the manual page and completion under /usr, Depends naming the
# package of every shared library the binary links directly, the version of project(), and a binary
# that runs from the unpacked tree.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# -B keeps this run's files apart from those of `make package` in the same build directory.
(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/korvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "one package expected: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/korvane ./usr/share/man/man1/korvane.1 \
            ./usr/share/bash-completion/completions/korvane \
            ./usr/share/zsh/vendor-completions/_korvane \
            ./usr/share/fish/vendor_completions.d/korvane.fish; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

built=$("$build/korvane" --version)
[ "$(dpkg-deb -f "$deb" Version)" = "${built#korvane }" ] || fail "Version is not the binary's"
depends=$(dpkg-deb -f "$deb" Depends)
# One package name a line: versions and alternatives dropped.
depends_names=$(sed 's/ ([^)]*)//g; s/, /\n/g; s/ | /\n/g' <<<"$depends")
resolved=$(ldd "$build/korvane")
needed=$(readelf -d "$build/korvane" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "the binary links no shared library"
for name in $needed; do
  lib=$(sed -n "s|^\t$name => \(/[^ ]*\) .*|\1|p" <<<"$resolved")
  [ -n "$lib" ] || fail "ldd does not resolve $name"
  # dpkg knows a library by the path its package shipped: the one ldd found, or its target.
  owner=$({ dpkg -S "$lib" || dpkg -S "$(readlink -f "$lib")"; } 2>/dev/null | head -n1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no package owns $lib"
  grep -Fqx "$owner" <<<"$depends_names" || fail "Depends lacks $owner ($lib): $depends"
done

dpkg-deb -x "$deb" "$work/root"
binary="$work/root/usr/bin/korvane"
[ "$("$binary" --version)" = "$built" ] || fail "unpacked binary does not run"
readelf -S "$binary" | grep -q '\.debug_\|\.symtab' && fail "binary is not stripped"
echo "package ok: $(basename "$deb")"
