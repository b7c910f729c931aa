# Shared by the shell tests of this folder: a scratch folder that goes when
# the test ends, the failure line, and a log shown indented below it.
# Sourced: `. "$(dirname "$0")/test_lib.sh"`.

scratch=$(mktemp -d "${TMPDIR:-/tmp}/okq-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

show_log() {
  sed 's/^/  | /' "$1" >&2
}
