#!/usr/bin/env bash
# Stages `cmake --install --strip`, as `make install` runs it, below a temporary DESTDIR and
# checks what a user gets: a stripped binary, a manual page man can render, and bash
# completion that completes subcommands and options.
#   staged_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr/local --strip >/dev/null
prefix="$stage/usr/local"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$prefix/bin/korvane" --version | grep -q '^korvane ' || fail "installed binary does not run"
readelf -S "$prefix/bin/korvane" | grep -q '\.debug_' && fail "installed binary is not stripped"

page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/korvane.1" 2>/dev/null)
grep -q 'korvane - debug retrieval before you blame the model' <<<"$page" || fail "man page NAME"
grep -q 'compare-runs, compare, compare-sim' <<<"$page" || fail "man page lists aliases"
grep -q 'not listed in --help' <<<"$page" || fail "man page lists hidden subcommands"
grep -q 'EXIT STATUS' <<<"$page" || fail "man page exit statuses"

completion="$prefix/share/bash-completion/completions/korvane"
# Prints what completing the given words offers for the last one.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _korvane
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
bash -c "source '$completion'; complete -p korvane" | grep -q '_korvane' || fail "complete -p"
[ "$(complete_words korvane simu)" = simulate ] || fail "subcommand completion"
[ "$(complete_words korvane --cache-dir c self- )" = self-test ] || fail "hidden subcommand"
[ "$(complete_words korvane simulate docs --que)" = --queries ] || fail "option completion"
[ "$(complete_words korvane compare a --fail-if-reg)" = --fail-if-regressed ] || fail "alias"
[ "$(complete_words korvane chunks docs --json-o)" = --json-out ] || fail "global option"
echo "staged install ok"
