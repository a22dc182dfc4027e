# shellcheck shell=bash
# Shared by the runner scripts' tests (sourced): a work folder kept only when a
# check failed, checks that count failures, and the unsharded reference run.
# The sourcing test sets arena (the arena program) first.
: "${arena:?the test sets the arena program first}"

skip() {
  echo "SKIPPED: $*"
  exit 77
}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

work="$(mktemp -d "${TMPDIR:-/tmp}/script-test.XXXXXX")"
finish() {
  if ((failures == 0)); then
    rm -rf "$work"
  else
    echo "$failures checks failed; files kept in $work" >&2
  fi
}
trap finish EXIT

# expect_status WANT LABEL COMMAND...: runs COMMAND with its output in
# $work/LABEL.out and .err, and checks its exit status.
expect_status() {
  local want="$1" label="$2"
  shift 2
  local status=0
  "$@" >"$work/$label.out" 2>"$work/$label.err" || status=$?
  if ((status != want)); then
    fail "$label: exit status $status, expected $want; stderr:"
    sed 's/^/    /' "$work/$label.err" >&2 || true
  fi
}

# expect_text FILE TEXT LABEL: FILE holds TEXT (fixed string).
expect_text() {
  if ! grep -qsF -- "$2" "$1"; then
    fail "$3: '$2' not in $1:"
    sed 's/^/    /' "$1" >&2 || true
  fi
}

# expect_same_file A B LABEL: byte for byte.
expect_same_file() {
  if ! cmp -s "$1" "$2"; then
    fail "$3: $1 and $2 differ"
    diff "$1" "$2" | head -n 20 | sed 's/^/    /' >&2 || true
  fi
}

# unsharded DIR OPTIONS...: the reference, the whole tournament in one run.
unsharded() {
  local out="$1"
  shift
  "$arena" tournament "$@" --out "$out" >"$out.log" 2>&1 || fail "the unsharded run failed: $out.log"
}
