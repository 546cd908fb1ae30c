# Sourced by the program tests: SIGKILL to each process in "$@" that is still
# a child of this shell. A child the test has already waited for has given
# its number back, and on a busy machine the number soon belongs to another
# test's process: killing it by number alone would end that test.
kill_ours() {
  local p parent
  for p in "$@"; do
    parent=$(awk '/^PPid:/ { print $2 }' "/proc/$p/status" 2>/dev/null) || continue
    [ "$parent" = "$$" ] && kill -9 "$p" 2>/dev/null || true
  done
}
