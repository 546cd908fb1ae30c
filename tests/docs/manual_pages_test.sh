#!/usr/bin/env bash
# Usage: manual_pages_test.sh GROFF BOARDSIM PAGE...
# Each page renders with every groff warning on and prints nothing; a page of
# a program has the sections a user looks for; boardsim's page has an entry
# for every command `boardsim --help` lists.
set -euo pipefail
groff="$1" boardsim="$2"
shift 2
status=0
fail() { echo "manual_pages: $*" >&2; status=1; }

for page in "$@"; do
  name=$(basename "$page")
  output=$("$groff" -ww -z -man -Tutf8 "$page" 2>&1) || fail "$name: groff failed"
  [ -z "$output" ] || fail "$name: $output"
  sections=(NAME SYNOPSIS DESCRIPTION "SEE ALSO")
  case "$name" in
    *.1) sections+=(OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES) ;;
  esac
  case "$name" in
    trimin.1 | trimout.1) sections+=(SIGNALS) ;;
  esac
  for section in "${sections[@]}"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$name has no $section section"
  done
done

boardsim_page=""
for page in "$@"; do [ "$(basename "$page")" = boardsim.1 ] && boardsim_page="$page"; done
if [ -z "$boardsim_page" ]; then
  fail "no boardsim.1 among the pages"
  exit $status
fi
commands=$("$boardsim" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || fail "boardsim --help lists no commands"
for command in $commands; do
  grep -qE "^\.BI? \"?$command( |\"|$)" "$boardsim_page" || fail "boardsim.1 does not describe '$command'"
done
exit $status
