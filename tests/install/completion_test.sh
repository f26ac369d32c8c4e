#!/usr/bin/env bash
# Drives the generated bash completion the way bash does (COMP_WORDS, COMP_CWORD) and checks
# what it offers for each case below; the zsh and fish files must parse.
#   completion_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
bash_file="$build/install/korvane.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir docs "docs two"
touch "my notes.yaml" queries.yaml
failures=0
export LC_ALL=C

# What completing the words offers for the last one, one offer a line, sorted.
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _korvane
           printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$bash_file" "$@"
}

# check EXPECTED WORD... : EXPECTED holds the offers joined by "|".
check() {
  local expected=$1
  shift
  local got
  got=$(offers "$@" | paste -sd '|')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: korvane ${*:2} -> '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

# Subcommands, hidden ones and aliases too, also after global options and their values.
check simulate korvane simu
check self-test korvane --config c.toml self-
check "compare|compare-query|compare-runs|compare-sim" korvane --embedder null compare
# Values: files and directories (names with spaces whole), fixed choices, nothing for text.
check "docs|docs two|my notes.yaml|queries.yaml" korvane --config ""
check "my notes.yaml" korvane simulate docs --queries my
check "my notes.yaml" korvane simulate docs --queries = my
check "docs|docs two" korvane --cache-dir ""
check "docs|docs two" korvane readiness docs --artifacts-dir do
check "null|openai" korvane --embedder ""
check openai korvane --embedder = o
check "json|text" korvane diff --format ""
check "summary|table" korvane compare --format ""
check week korvane answer-audit --data x.csv --period-granularity w
check "" korvane explain docs --query ""
check "" korvane --fail-on-weak ""
# Positionals: the documents directory, the reports of compare-runs, help's subcommands.
check "docs|docs two" korvane simulate ""
check "docs|docs two" korvane --config c.toml --json-out r.json readiness d
check "" korvane simulate docs ""
check "my notes.yaml" korvane compare-runs my
check "my notes.yaml" korvane compare-runs a.json my
check "save-run|self-test|simulate" korvane help s
# Options: the subcommand's own and the global ones, wherever the subcommand is.
check --queries korvane simulate docs --que
check --fail-if-regressed korvane compare a --fail-if-reg
check --json-out korvane chunks docs --json-o
check "--cache-dir|--config" korvane --c

zsh -n "$build/install/_korvane" || { echo "FAIL: zsh -n" >&2; failures=$((failures + 1)); }
fish -n "$build/install/korvane.fish" || { echo "FAIL: fish -n" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "completion ok"
