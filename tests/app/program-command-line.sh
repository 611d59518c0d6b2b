#!/bin/sh
# program-command-line.sh PROGRAM VERSION: the program's answers to its command line, with no
# display: exit codes, and which stream each text goes to.
set -u
program=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$scratch/out"; echo "--- stderr"; cat "$scratch/err"; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$scratch/out" 2>"$scratch/err"; }

run --version; code=$?
[ $code -eq 0 ] || fail "--version exits with $code"
[ "$(cat "$scratch/out")" = "Meridel2020 $version" ] || fail "--version prints the name and version"
[ ! -s "$scratch/err" ] || fail "--version writes nothing to stderr"

run --help; code=$?
[ $code -eq 0 ] || fail "--help exits with $code"
grep -q '^Usage: ' "$scratch/out" && grep -q -- '--version' "$scratch/out" || fail "--help prints the usage on stdout"

run --bogus; code=$?
[ $code -eq 2 ] || fail "an unknown option exits with $code, not 2"
[ ! -s "$scratch/out" ] || fail "an unknown option writes nothing to stdout"
grep -q "unknown option '--bogus'" "$scratch/err" && grep -q '^Usage: ' "$scratch/err" || fail "an unknown option prints the usage on stderr"

# Without the window: no display needed; an unusable selection is refused (4) before any database.
printf 'not,a,selection\n' >"$scratch/selection.csv"
run --apply --selection "$scratch/selection.csv" --report "$scratch/report.json"; code=$?
[ $code -eq 4 ] || fail "--apply with an unusable selection exits with $code, not 4"
grep -q 'is not a selection file' "$scratch/err" || fail "--apply says why the selection is refused"
grep -q '"outcome": "refused"' "$scratch/report.json" || fail "--apply writes its report"
! grep -q 'needs a display' "$scratch/err" || fail "--apply asks for a display"

run; code=$?
[ $code -eq 1 ] && grep -q 'needs a display' "$scratch/err" || fail "without arguments it starts as before (and says there is no display)"
run --list-plans; code=$?
[ $code -eq 0 ] || fail "--list-plans exits with $code"
grep -q '^  april-2022  *12.5% hospitality back to the standard rate on 1 April 2022$' "$scratch/out" &&
  grep -q '^  october-2021  *5% hospitality to 12.5% on 1 October 2021$' "$scratch/out" || fail "--list-plans lists the shipped plans"

printf 'name = "bad"\nstart = 2022-04-01\n[source]\nid = 10\nlabel = "12.5%%"\nrates = 5\n[target]\nid = 1\nlabel = "20%%"\n' >"$scratch/bad.toml"
run --plan "$scratch/bad.toml"; code=$?
[ $code -eq 2 ] || fail "a bad plan exits with $code, not 2"
grep -q "The changeover plan $scratch/bad.toml, line 6, key \"source.rates\":" "$scratch/err" || fail "a bad plan is named with its line and key"
[ ! -s "$scratch/out" ] || fail "a bad plan writes nothing to stdout"
echo "ok"
