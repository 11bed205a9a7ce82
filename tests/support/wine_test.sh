# Sourced by the shell tests that run the Windows build under Wine.

# wine_scratch NAME: ends the test as skipped (status 77) where Wine is not
# installed; otherwise makes $tmp, a scratch folder named after NAME that is
# removed when the script ends.
wine_scratch() {
  command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-wine-$1.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT INT TERM
}

# A Unix path as Wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# within TENTHS COMMAND...: polls for up to TENTHS tenths of a second until
# the command succeeds.
within() {
  tenths=$1
  shift
  while ! "$@"; do
    [ "$tenths" -gt 0 ] || return 1
    tenths=$((tenths - 1))
    sleep 0.1
  done
}

# ours_in FOLDER: "pid: command line" of every process whose command line
# names the folder (by its last part, as a pattern that matches the name
# without holding it, so that grep does not find itself).
ours_in() {
  ours_pattern=$(basename "$1" | sed 's/[.]/[.]/')
  for cmdline in $(grep -l -a -e "$ours_pattern" /proc/[0-9]*/cmdline 2>/dev/null); do
    printf "%s: %s\n" "${cmdline%/cmdline}" "$(tr '\0' ' ' < "$cmdline" 2>/dev/null)"
  done
  return 0
}

# check_timeout LABEL COMMAND...: the command runs mess2rc-cli.exe with a
# 3-second timeout on an emulator that hangs, its messages in $tmp/err. It
# must fail, say why, and leave nothing the emulator started running (the
# script's own `gone` tells); `fail` counts what does not hold.
check_timeout() {
  label=$1
  shift
  if ("$@"); then
    fail "$label: success reported"
  elif ! grep -q "still running after 3 seconds" "$tmp/err"; then
    fail "$label: $(cat "$tmp/err")"
  elif ! within 100 gone; then
    fail "$label: left running"
  else
    echo "ok: $label stops what the emulator started"
  fi
}
