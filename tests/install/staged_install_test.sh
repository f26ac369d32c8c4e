#!/usr/bin/env bash
# Stages `cmake --install --strip`, as `make install` runs it, below a temporary DESTDIR and
# checks what a user gets: a stripped binary, a manual page groff renders without a warning,
# with every section, and bash, zsh and fish completion where each shell looks for it. What
# the completion offers is tested case by case in completion_test.sh.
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

manual="$prefix/share/man/man1/korvane.1"
warnings=$(groff -ww -man -z "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
page=$(MANWIDTH=80 man -l "$manual" 2>/dev/null)
grep -q 'korvane - debug retrieval before you blame the model' <<<"$page" || fail "man page NAME"
for section in 'GLOBAL OPTIONS' SUBCOMMANDS 'EXIT STATUS' FILES ENVIRONMENT EXAMPLES; do
  grep -q "^$section" <<<"$page" || fail "man page lacks $section"
done
grep -q 'compare-runs, compare, compare-sim' <<<"$page" || fail "man page lists aliases"
grep -q 'not listed in --help' <<<"$page" || fail "man page lists hidden subcommands"
# Each subcommand's own options, and the global ones once.
grep -q -- '--queries QUERIES' <<<"$page" || fail "man page subcommand options"
grep -q -- '--period-granularity PERIOD_GRANULARITY' <<<"$page" || fail "man page hidden options"
[ "$(grep -c -- '^ *--fail-on-weak FAIL_ON_WEAK$' <<<"$page")" = 1 ] || fail "global options once"
for word in quilmot.toml .quilmot-cache OPENAI_API_KEY KORVANE_THREADS; do
  grep -q -- "$word" <<<"$page" || fail "man page lacks $word"
done

completion="$prefix/share/bash-completion/completions/korvane"
bash -c "source '$completion'; complete -p korvane" | grep -q '_korvane' || fail "complete -p"
bash -c "source '$completion'; COMP_WORDS=(korvane simu); COMP_CWORD=1; _korvane; echo \${COMPREPLY[*]}" |
  grep -qx simulate || fail "installed bash completion"
zsh -n "$prefix/share/zsh/vendor-completions/_korvane" || fail "installed zsh completion"
fish -n "$prefix/share/fish/vendor_completions.d/korvane.fish" || fail "installed fish completion"
echo "staged install ok"
