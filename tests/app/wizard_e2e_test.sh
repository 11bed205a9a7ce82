#!/bin/sh
# The wizard as a user runs it: mess2rc.exe started under Wine as its own
# process, with no console, on a display, driven from outside through its
# window by wizard_driver.exe. Each case checks the data file against
# mess2rc-cli.exe's for the same listing, that nothing of the run is left
# running and that no run folder is left in the temporary folder.
#   wizard_e2e_test.sh CASE WIZARD.exe DRIVER.exe CLI.exe STANDIN.exe LISTING RUNNER
# CASE: windows-standin (the Windows stand-in emulator), linux-standin (a
# Linux program behind a name ending in .exe), real-emulator
# (/usr/games/mame behind such a name; skipped where it is missing), close-yes
# (closing during a run and answering Yes, with either stand-in: the
# emulator is gone and the earlier data file is kept; and Stop, which
# leaves the wizard at step one), end-step (what the end
# step says, type-ahead in the list, and screenshots of both where
# ImageMagick's import is installed), run-ends-behind-the-question (the close
# question goes when the run ends, and the outcome shows alone), long-paths
# (error boxes for very long paths fit the screen), software-lists (Options,
# "Software lists too": the lists' data files equal mess2rc-cli.exe's, with a
# broken list, a second list of one name, two lists compressed under their
# plain names and a file that is no list; the
# option is kept; one list's earlier data file lacks a row: the end step and
# "Show changes" tell it as mess2rc-cli.exe does), software-lists-close-yes (closing with Yes while a big
# list is read: it keeps its earlier data file, no temporary file stays),
# software-lists-real (Debian's whole hash folder; slow), changes (a run over
# an earlier data file: the end step tells the changes as mess2rc-cli.exe
# does, and "Show changes" shows its --changes list).
set -eu
case_name=$1 wizard=$2 driver=$3 cli=$4 standin=$5 listing=$6 runner=$7
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: no display and no xvfb-run"; exit 77; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
if [ "$case_name" = real-emulator ] && [ ! -x /usr/games/mame ]; then
  echo "SKIP: /usr/games/mame is not installed"
  exit 77
fi
: "${WINEPREFIX:=${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}"
export WINEPREFIX

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-wizard-e2e.XXXXXX")
wizard_pid=
# What the wizard keeps in the registry would reach the next test: it goes
# before and after.
forget_settings() { wine reg delete 'HKCU\Software\mess2rc' /f >/dev/null 2>&1 || true; }
cleanup() {
  [ -n "$wizard_pid" ] && kill -KILL "$wizard_pid" 2>/dev/null
  case $case_name in software-lists*) forget_settings ;; esac
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
. "$(dirname "$0")/../support/wine_test.sh"

# Every process of a run names the scratch folder in its command line: the
# wizard and its watchdog (copies of mess2rc.exe in it), the emulators and
# the stand-in's child.
ours() { ours_in "$tmp"; }
emulators() { ours | grep -v -e 'mess2rc\.exe' || true; }
nothing_of_ours() { [ -z "$(ours)" ]; }
no_emulator() { [ -z "$(emulators)" ]; }
emulator_runs() { [ -n "$(emulators)" ]; }
run_folders() { find "$WINEPREFIX/drive_c/users" -maxdepth 6 -name 'mess2rc-run-*' 2>/dev/null | sort; }
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" | head -c 3000
  failures=$((failures + 1))
}

mkdir -p "$tmp/app" "$tmp/RomCenter/datas" "$tmp/mess-windows" "$tmp/mess-linux" "$tmp/mess-real"
cp "$wizard" "$tmp/app/mess2rc.exe"
cp "$standin" "$tmp/mess-windows/messgui.exe"
cp "$listing" "$tmp/listing.xml"
# The Linux stand-in prints the listing; with STANDIN_HANG=1 it writes its
# first line, starts a child and never ends.
cat > "$tmp/standin.sh" <<'EOF'
#!/bin/sh
[ -n "${STANDIN_DELAY:-}" ] && sleep "$STANDIN_DELAY"
if [ -n "${STANDIN_FAIL:-}" ]; then
  i=1
  while [ "$i" -lt "${STANDIN_ERROR_LINES:-1}" ]; do
    echo "standin: error $i: cannot open roms/game$i.zip, which the listing names" >&2
    i=$((i + 1))
  done
  echo "standin: cannot open roms/abc.zip" >&2
  exit 3
fi
[ -n "${STANDIN_SILENT:-}" ] && exit 0
if [ -n "${STANDIN_HANG:-}" ]; then
  head -n 1 "$STANDIN_LISTING"
  "$STANDIN_CHILD" &
  while :; do sleep 1; done
fi
cat "$STANDIN_LISTING"
EOF
printf '#!/bin/sh\nwhile :; do sleep 1; done\n' > "$tmp/child.sh"
chmod +x "$tmp/standin.sh" "$tmp/child.sh"
export STANDIN_CHILD="$tmp/child.sh"
ln -s "$tmp/standin.sh" "$tmp/mess-linux/messgui.exe"
ln -s /usr/games/mame "$tmp/mess-real/messgui.exe"
export STANDIN_LISTING="$tmp/listing.xml"
export MESS2RC_STANDIN_FIXTURE="$(windows_path "$tmp/listing.xml")"
data="$tmp/RomCenter/datas/Mess bios v0.88.dat"
folders_before=$(run_folders)

start_wizard() {
  "$runner" "$(windows_path "$tmp/app/mess2rc.exe")" > "$tmp/wizard.out" 2>&1 &
  wizard_pid=$!
}
wizard_ended() { ! kill -0 "$wizard_pid" 2>/dev/null; }
# The driver's output without the CR that Wine's C runtime puts before each
# line end.
drive() {
  drive_status=0
  "$runner" "$driver" "$@" > "$tmp/drive.raw" || drive_status=$?
  tr -d '\r' < "$tmp/drive.raw"
  return "$drive_status"
}

# After the wizard has gone: nothing of ours runs, no run folder stays.
check_left_over() {  # what
  if ! within 300 wizard_ended; then
    fail "$1: the wizard still runs"
    kill -KILL "$wizard_pid" 2>/dev/null || true
  fi
  wizard_pid=
  within 100 nothing_of_ours || fail "$1: left running: $(ours)"
  [ "$(run_folders)" = "$folders_before" ] || fail "$1: a run folder stays: $(run_folders)"
}

# A whole run with emulator $2; the data file must equal mess2rc-cli.exe's
# for the same listing (its arguments: $3...).
whole_run() {  # what emulator cli-arguments...
  what=$1 emulator=$2
  shift 2
  rm -f "$data"
  "$runner" "$cli" --quiet "$@" --output "$(windows_path "$tmp/expected.dat")" > "$tmp/cli.out" 2>&1 ||
    { fail "$what: mess2rc-cli.exe failed: $(cat "$tmp/cli.out")"; return; }
  start_wizard
  if drive run "$(windows_path "$tmp/RomCenter")" "$(windows_path "$emulator")" 900 > "$tmp/driver.out"; then
    if cmp -s "$data" "$tmp/expected.dat"; then
      echo "ok: $what: the same data file as mess2rc-cli.exe"
    else
      fail "$what: the data file differs from mess2rc-cli.exe's"
    fi
    drive exit 60 || fail "$what: Exit did not close the wizard"
  else
    fail "$what: the run did not end well: $(cat "$tmp/driver.out")"
    drive exit 5 || true
  fi
  check_left_over "$what"
}

# Closing during a run and answering Yes, or pressing Stop, stops the
# emulator and what it started, keeps the earlier data file and leaves
# nothing; after Stop the wizard is at step one again.
close_yes() {  # what emulator [stop]
  what=$1
  printf 'earlier\r\n' > "$data"
  start_wizard
  if ! drive start "$(windows_path "$tmp/RomCenter")" "$(windows_path "$2")" 120 > "$tmp/driver.out"; then
    fail "$what: the run did not start: $(cat "$tmp/driver.out")"
  elif ! within 300 emulator_runs; then
    fail "$what: no emulator ran"
  else
    before=$failures
    asked=$(date +%s)
    if [ "${3:-}" = stop ]; then
      screenshot wizard-e2e-before-stop
      drive stop 60 > "$tmp/driver.out" || fail "$what: Stop did not stop the run"
      grep -qx "step one" "$tmp/driver.out" || fail "$what: after Stop: $(cat "$tmp/driver.out")"
      wizard_ended && fail "$what: the wizard ended on Stop"
      screenshot wizard-e2e-after-stop
    else
      drive close-yes 60 > "$tmp/driver.out" || fail "$what: the close question was not answered"
      grep -q "Stop it and close" "$tmp/driver.out" || fail "$what: the question was: $(cat "$tmp/driver.out")"
    fi
    # Within 3 s on an idle machine; the wait allows for a loaded one.
    within 100 no_emulator || fail "$what: the emulator runs on: $(emulators)"
    echo "$what: the emulator was gone $(($(date +%s) - asked)) s after it was stopped"
    [ "$(cat "$data")" = "$(printf 'earlier\r\n')" ] || fail "$what: the earlier data file changed"
    [ "$failures" -eq "$before" ] && echo "ok: $what: the emulator is stopped"
  fi
  [ "${3:-}" = stop ] && { drive close 60 || fail "$what: the wizard did not close after Stop"; }
  check_left_over "$what"
}

# What the end step says, read from the real window, and type-ahead in the
# list; screenshots of the screen at both moments.
shots=$(pwd)/screenshots
screenshot() {  # name
  command -v import >/dev/null 2>&1 || return 0
  mkdir -p "$shots"
  import -window root "$shots/$1.png" 2>/dev/null || echo "(no screenshot $1)"
}
end_step() {
  rc="$tmp/RC 2"
  mkdir -p "$rc/datas"
  start_wizard
  if ! drive run "$(windows_path "$rc")" "$(windows_path "$tmp/mess-windows/messgui.exe")" 300 > "$tmp/driver.out"; then
    fail "end step: the run did not end well: $(cat "$tmp/driver.out")"
  else
    drive end-texts 30 > "$tmp/end.txt" || fail "end step: its texts could not be read"
    rows=$(tail -n +11 "$rc/datas/Mess bios v0.88.dat" | wc -l)
    for line in "RomCenter setup complet." \
                "The Mess data file was added to default RomCenter's scans. " \
                "$rows rows written, one for each ROM image."; do
      grep -qxF -- "$line" "$tmp/end.txt" || fail "end step: no line [$line] in: $(cat "$tmp/end.txt")"
    done
    # The data file's path, whole or with its first folders shortened to
    # fit; its RomCenter folder stays.
    grep -q '^( Data file : "Z:\\.*\\RC 2\\datas\\Mess bios v0\.88\.dat" )$' "$tmp/end.txt" ||
      fail "end step: the data file's label is: $(grep -F 'Data file' "$tmp/end.txt")"
    screenshot wizard-e2e-end-step
    # ti99_4a's first row, counted from 0 among the data file's rows.
    first=$(tail -n +11 "$rc/datas/Mess bios v0.88.dat" | grep -a -n -m 1 -F "$(printf '\254ti99_4a\254')" | cut -d: -f1)
    selected=$(drive type ti 30)
    [ "$selected" = "$((first - 1))" ] || fail "type-ahead: row $selected selected, not $((first - 1))"
    screenshot wizard-e2e-type-ahead
    [ "$failures" -eq 0 ] && echo "ok: end step and type-ahead"
  fi
  drive exit 60 || fail "end step: Exit did not close the wizard"
  check_left_over "end step"
}

# The close question, left unanswered while the run ends, goes by itself;
# what the run did shows alone (an error box never stacks on the question),
# and the program still ends when closed.
run_ends_behind_the_question() {  # what expected-outcome
  what=$1 expected=$2
  printf 'earlier\r\n' > "$data"
  start_wizard
  if ! drive start "$(windows_path "$tmp/RomCenter")" "$(windows_path "$tmp/mess-linux/messgui.exe")" 120 > "$tmp/driver.out"; then
    fail "$what: the run did not start: $(cat "$tmp/driver.out")"
  elif ! drive close-while-running 60 > "$tmp/driver.out"; then
    fail "$what: $(cat "$tmp/driver.out")"
  else
    grep -q "^question: A run is in progress" "$tmp/driver.out" || fail "$what: no question: $(cat "$tmp/driver.out")"
    case $expected in
      end) grep -qx "end step" "$tmp/driver.out" || fail "$what: $(cat "$tmp/driver.out")"
           [ "$(cat "$data")" != "$(printf 'earlier\r\n')" ] || fail "$what: the data file was not written" ;;
      error) grep -q "^error: The emulator" "$tmp/driver.out" && grep -q "cannot open roms/abc.zip" "$tmp/driver.out" ||
               fail "$what: $(cat "$tmp/driver.out")"
             grep -qx "1 boxes open" "$tmp/driver.out" || fail "$what: the error box stacked: $(cat "$tmp/driver.out")"
             [ "$(cat "$data")" = "$(printf 'earlier\r\n')" ] || fail "$what: the earlier data file changed" ;;
    esac
    [ "$failures" -eq 0 ] && echo "ok: $what: $(tail -n 1 "$tmp/driver.out")"
  fi
  drive close 60 || fail "$what: the wizard did not close"
  check_left_over "$what"
}

# An error box about a very long path, or with a long quote of the
# emulator's errors, keeps to the screen and shows its whole text.
long_path_box() {  # what emulator-path expected-text
  what=$1
  start_wizard
  if drive run "$(windows_path "$tmp/RomCenter")" "$2" 120 > "$tmp/driver.out"; then
    fail "$what: the run succeeded"
  else
    grep -q -- "$3" "$tmp/driver.out" || fail "$what: the message was: $(cat "$tmp/driver.out")"
    grep -q ": on the screen$" "$tmp/driver.out" || fail "$what: $(cat "$tmp/driver.out")"
    grep -q ": the text shows whole$" "$tmp/driver.out" || fail "$what: $(cat "$tmp/driver.out")"
    box_shots=$((${box_shots:-0} + 1))
    screenshot "wizard-e2e-error-box-$box_shots"
    [ "$failures" -eq 0 ] && echo "ok: $what: $(tail -n 2 "$tmp/driver.out" | tr '\n' ' ')"
  fi
  drive close-box 30 >/dev/null || fail "$what: the error box did not close"
  drive close 60 || fail "$what: the wizard did not close"
  check_left_over "$what"
}

# The software lists' data files of the wizard and of mess2rc-cli.exe, byte
# for byte, and the same files.
softlist_files() { (cd "$1" && ls | grep '^Mess softlist ' | sort); }
same_softlist_files() {  # what wizard-datas cli-datas
  if [ "$(softlist_files "$2")" != "$(softlist_files "$3")" ]; then
    fail "$1: other data files than mess2rc-cli.exe's: $(softlist_files "$2" | head -20)"
    return
  fi
  softlist_files "$3" | while IFS= read -r name; do
    cmp -s "$2/$name" "$3/$name" || echo "$name"
  done > "$tmp/differ.txt"
  [ -s "$tmp/differ.txt" ] && fail "$1: differ from mess2rc-cli.exe's: $(head -5 "$tmp/differ.txt")"
  return 0
}

software_lists() {  # what hash-folder expected-end-lines...
  what=$1 hash=$2
  shift 2
  emu="$tmp/mess-lists"
  rm -rf "$emu" "$tmp/RC-cli" "$tmp/RomCenter/datas"
  mkdir -p "$emu" "$tmp/RC-cli/datas" "$tmp/RomCenter/datas"
  cp "$standin" "$emu/messgui.exe"
  ln -s "$hash" "$emu/hash"
  forget_settings
  # With $earlier_list: that list has an earlier data file, its own less its
  # last row, for both programs.
  changes_option=
  if [ -n "${earlier_list:-}" ]; then
    "$runner" "$cli" --quiet --softlist "$(windows_path "$hash/$earlier_list.xml")" \
      --romcenter "$(windows_path "$tmp/RC-cli")" > "$tmp/cli.out" 2>&1 ||
      fail "$what: mess2rc-cli.exe failed on $earlier_list: $(cat "$tmp/cli.out")"
    earlier_file="$tmp/RC-cli/datas/Mess softlist $earlier_list.dat"
    head -n -1 "$earlier_file" > "$tmp/earlier.dat"
    cp "$tmp/earlier.dat" "$earlier_file"
    cp "$tmp/earlier.dat" "$tmp/RomCenter/datas/"
    mv "$tmp/RomCenter/datas/earlier.dat" "$tmp/RomCenter/datas/Mess softlist $earlier_list.dat"
    changes_option="--changes"
    # The folder's run fails (it holds broken lists), so it writes no list of
    # changes: the one list's own run, over the same earlier file, says what
    # the wizard must show.
    rm -rf "$tmp/RC-one" && mkdir -p "$tmp/RC-one/datas"
    cp "$tmp/earlier.dat" "$tmp/RC-one/datas/Mess softlist $earlier_list.dat"
    "$runner" "$cli" --quiet --softlist "$(windows_path "$hash/$earlier_list.xml")" \
      --romcenter "$(windows_path "$tmp/RC-one")" --changes "$(windows_path "$tmp/cli-changes.txt")" \
      > "$tmp/cli-one.out" 2>&1 || fail "$what: mess2rc-cli.exe failed on $earlier_list: $(cat "$tmp/cli-one.out")"
  fi
  cli_status=0
  cli_started=$(date +%s%N)
  "$runner" "$cli" --softlist "$(windows_path "$emu/hash")" --romcenter "$(windows_path "$tmp/RC-cli")" \
    ${changes_option:+"$changes_option" "$(windows_path "$tmp/cli-folder-changes.txt")"} \
    > "$tmp/cli.out" 2>&1 || cli_status=$?
  # A run with a failed list leaves the list of changes unwritten, and says so.
  if [ -n "$changes_option" ] && [ "$cli_status" -ne 0 ]; then
    [ ! -e "$tmp/cli-folder-changes.txt" ] ||
      fail "$what: a failed run wrote its list of changes: $(cat "$tmp/cli-folder-changes.txt")"
    grep -q "the list of changes was not written to .*: a list failed" "$tmp/cli.out" ||
      fail "$what: a failed run does not say that its list of changes was not written: $(cat "$tmp/cli.out")"
  fi
  cli_ms=$((($(date +%s%N) - cli_started) / 1000000))
  start_wizard
  drive option software-lists 60 || fail "$what: the option could not be chosen"
  started=$(date +%s%N)
  if ! drive run "$(windows_path "$tmp/RomCenter")" "$(windows_path "$emu/messgui.exe")" 900 > "$tmp/driver.out"; then
    fail "$what: the run did not end well: $(cat "$tmp/driver.out")"
  else
    echo "$what: the wizard's run took $((($(date +%s%N) - started) / 1000000)) ms (the main data file and the lists); mess2rc-cli.exe --softlist took $cli_ms ms (status $cli_status)"
    same_softlist_files "$what" "$tmp/RomCenter/datas" "$tmp/RC-cli/datas"
    drive end-texts 30 > "$tmp/end.txt" || fail "$what: the end step could not be read"
    for part in "$@"; do
      grep -qF -- "$part" "$tmp/end.txt" || fail "$what: the end step lacks [$part]: $(cat "$tmp/end.txt")"
    done
    if [ -n "${earlier_list:-}" ]; then
      said=$(tr -d '\r' < "$tmp/cli.out" | grep "^$earlier_list: " | paste -sd '#' - | sed 's/#/\\n/')
      [ -n "$said" ] || fail "$what: mess2rc-cli.exe told no change of $earlier_list: $(cat "$tmp/cli.out")"
      grep -qF -- "$said" "$tmp/end.txt" || fail "$what: the end step lacks [$said]: $(cat "$tmp/end.txt")"
      if drive show-changes 30 > "$tmp/shown.txt"; then
        grep -v '^== ' "$tmp/shown.txt" > "$tmp/shown-list.txt" || true
        tr -d '\r' < "$tmp/cli-changes.txt" | cmp -s "$tmp/shown-list.txt" - ||
          fail "$what: the window shows [$(cat "$tmp/shown-list.txt")], mess2rc-cli.exe wrote [$(cat "$tmp/cli-changes.txt")]"
        drive close-changes 30 || fail "$what: the changes window did not close"
      else
        fail "$what: the changes window: $(cat "$tmp/shown.txt")"
      fi
    fi
    wine reg query 'HKCU\Software\mess2rc' /v SoftwareLists 2>/dev/null | grep -q 0x1 ||
      fail "$what: the option was not kept"
    screenshot "wizard-e2e-$case_name"
    [ "$failures" -eq 0 ] && echo "ok: $what: the same data files as mess2rc-cli.exe; $(grep -o '[0-9,]* data files written to [^;]*; [0-9,]* rows' "$tmp/end.txt")"
  fi
  drive exit 60 || fail "$what: Exit did not close the wizard"
  check_left_over "$what"
}

# Closing with Yes while the lists are read stops them at once: the list
# being read keeps its earlier data file and no temporary file stays.
software_lists_close_yes() {
  emu="$tmp/mess-big"
  mkdir -p "$emu/hash"
  cp "$standin" "$emu/messgui.exe"
  awk 'BEGIN {
    print "<?xml version=\"1.0\"?>"; print "<softwarelist name=\"big\" description=\"Big\">"
    for (i = 0; i < 600000; i++)
      printf "\t<software name=\"s%d\">\n\t\t<description>Software %d</description>\n\t\t<part name=\"cart\" interface=\"x\"><dataarea name=\"rom\" size=\"16\"><rom name=\"s%d.bin\" size=\"16\" crc=\"%08x\"/></dataarea></part>\n\t</software>\n", i, i, i, i
    print "</softwarelist>" }' > "$emu/hash/big.xml"
  printf 'earlier\r\n' > "$tmp/RomCenter/datas/Mess softlist big.dat"
  forget_settings
  start_wizard
  drive option software-lists 60 || fail "software lists, close: the option could not be chosen"
  if ! drive start "$(windows_path "$tmp/RomCenter")" "$(windows_path "$emu/messgui.exe")" 120 > "$tmp/driver.out"; then
    fail "software lists, close: the run did not start: $(cat "$tmp/driver.out")"
  elif ! drive wait-status "Software lists:" 120 > "$tmp/driver.out"; then
    fail "software lists, close: the lists did not begin: $(cat "$tmp/driver.out")"
  else
    asked=$(date +%s%N)
    drive close-yes 60 > "$tmp/driver.out" || fail "software lists, close: the question was not answered"
    within 300 wizard_ended || fail "software lists, close: the wizard did not end"
    echo "software lists, close: the wizard ended $((($(date +%s%N) - asked) / 1000000)) ms after the close"
    [ "$(cat "$tmp/RomCenter/datas/Mess softlist big.dat")" = "$(printf 'earlier\r\n')" ] ||
      fail "software lists, close: the list being read lost its earlier data file"
    left=$(cd "$tmp/RomCenter/datas" && ls -A | grep -v -x -e 'Mess bios v0.88.dat' -e 'Mess softlist big.dat' || true)
    [ -z "$left" ] || fail "software lists, close: left in datas: $left"
    [ "$failures" -eq 0 ] && echo "ok: software lists, close: stopped, the earlier data file kept, nothing left"
  fi
  check_left_over "software lists, close"
}

# A run over an earlier data file from another listing: one system gone
# (ti99_4a, added now), one with another description (coco), one with a
# control byte in its name that is no more (removed). The end step says
# what mess2rc-cli.exe says, and "Show changes" shows the list its
# --changes writes, the control byte escaped.
changes() {
  rc="$tmp/RC changes"
  mkdir -p "$rc/datas"
  esc=$(printf '\033')
  awk -v esc="$esc" '/<machine name="ti99_4a"/ { skip = 1 }
    skip { if (/<\/machine>/) skip = 0; next }
    /<\/mess>/ { print "\t<machine name=\"old" esc "sys\">"; print "\t\t<description>Old</description>"
                 print "\t\t<rom name=\"old.bin\" size=\"16\" crc=\"0000abcd\"/>"; print "\t</machine>" }
    { sub(/<description>Color Computer</, "<description>Color Computer 1<"); print }' \
    "$tmp/listing.xml" > "$tmp/earlier.xml"
  "$runner" "$cli" --quiet --listing "$(windows_path "$tmp/earlier.xml")" --output "$(windows_path "$tmp/cli.dat")" > "$tmp/cli.out" 2>&1 ||
    fail "changes: mess2rc-cli.exe failed on the earlier listing: $(cat "$tmp/cli.out")"
  cp "$tmp/cli.dat" "$rc/datas/Mess bios v0.88.dat"
  "$runner" "$cli" --listing "$(windows_path "$tmp/listing.xml")" --output "$(windows_path "$tmp/cli.dat")" \
    --changes "$(windows_path "$tmp/cli-changes.raw")" > "$tmp/cli.out" 2>&1 ||
    fail "changes: mess2rc-cli.exe failed: $(cat "$tmp/cli.out")"
  tr -d '\r' < "$tmp/cli-changes.raw" | sed "s/$esc/\\\\x1b/g" > "$tmp/expected-changes.txt"
  grep -q '^- old\\x1bsys	Old$' "$tmp/expected-changes.txt" ||
    fail "changes: the fixture lacks its removed system: $(cat "$tmp/expected-changes.txt")"
  start_wizard
  if ! drive run "$(windows_path "$rc")" "$(windows_path "$tmp/mess-windows/messgui.exe")" 300 > "$tmp/driver.out"; then
    fail "changes: the run did not end well: $(cat "$tmp/driver.out")"
  else
    drive end-texts 30 > "$tmp/end.txt" || fail "changes: the end step could not be read"
    summary=$(tr -d '\r' < "$tmp/cli.out" | grep -e 'since the earlier data file' -A 1 | sed -n '1p;2p' | paste -sd '#' - | sed 's/#/\\n/')
    grep -qF -- "$summary" "$tmp/end.txt" || fail "changes: the end step lacks [$summary]: $(cat "$tmp/end.txt")"
    grep -qx "Show changes" "$tmp/end.txt" || fail "changes: no Show changes button: $(cat "$tmp/end.txt")"
    screenshot wizard-e2e-changes-end-step
    if drive show-changes 30 > "$tmp/shown.txt"; then
      grep -v '^== ' "$tmp/shown.txt" > "$tmp/shown-list.txt" || true
      cmp -s "$tmp/shown-list.txt" "$tmp/expected-changes.txt" ||
        fail "changes: the window shows [$(cat "$tmp/shown-list.txt")], mess2rc-cli.exe wrote [$(cat "$tmp/expected-changes.txt")]"
      grep -qx '== resizable: yes' "$tmp/shown.txt" || fail "changes: the window cannot be resized"
      grep -qx '== fixed width: yes' "$tmp/shown.txt" || fail "changes: the window's font is not of fixed width"
      screenshot wizard-e2e-changes-window
      drive close-changes 30 || fail "changes: the changes window did not close"
    else
      fail "changes: the changes window: $(cat "$tmp/shown.txt")"
    fi
    [ "$failures" -eq 0 ] && echo "ok: changes: [$summary] and the list of mess2rc-cli.exe --changes -"
  fi
  drive exit 60 || fail "changes: Exit did not close the wizard"
  check_left_over "changes"
  # No earlier file: no line, no button.
  rm -f "$rc/datas/Mess bios v0.88.dat"
  start_wizard
  if drive run "$(windows_path "$rc")" "$(windows_path "$tmp/mess-windows/messgui.exe")" 300 > "$tmp/driver.out"; then
    drive end-texts 30 > "$tmp/end.txt" || fail "changes: the end step could not be read"
    ! grep -q -e 'earlier data file' -e '^Show changes$' "$tmp/end.txt" ||
      fail "changes: with no earlier file: $(cat "$tmp/end.txt")"
  else
    fail "changes: the run with no earlier file did not end well: $(cat "$tmp/driver.out")"
  fi
  drive exit 60 || fail "changes: Exit did not close the wizard"
  check_left_over "changes, no earlier file"
}

case $case_name in
  changes)
    changes ;;
  windows-standin)
    whole_run "Windows stand-in" "$tmp/mess-windows/messgui.exe" --listing "$(windows_path "$tmp/listing.xml")" ;;
  linux-standin)
    whole_run "Linux stand-in" "$tmp/mess-linux/messgui.exe" --listing "$(windows_path "$tmp/listing.xml")" ;;
  real-emulator)
    whole_run "real emulator" "$tmp/mess-real/messgui.exe" --emulator "$(windows_path "$tmp/mess-real/messgui.exe")" ;;
  close-yes)
    export STANDIN_HANG=1 MESS2RC_STANDIN_SLEEP_FOREVER=1
    close_yes "close with Yes, Linux stand-in" "$tmp/mess-linux/messgui.exe"
    close_yes "close with Yes, Windows stand-in" "$tmp/mess-windows/messgui.exe"
    close_yes "Stop, Linux stand-in" "$tmp/mess-linux/messgui.exe" stop
    close_yes "Stop, Windows stand-in" "$tmp/mess-windows/messgui.exe" stop ;;
  end-step)
    end_step ;;
  run-ends-behind-the-question)
    export STANDIN_DELAY=4
    run_ends_behind_the_question "the run ends well behind the question" end
    STANDIN_FAIL=1 run_ends_behind_the_question "the run fails behind the question" error ;;
  long-paths)
    deep="$tmp/$(printf 'folder%03d/' $(seq 1 25))"
    mkdir -p "$deep"
    ln -s "$tmp/standin.sh" "$deep/messgui.exe"
    STANDIN_SILENT=1 long_path_box "a deep emulator that writes nothing" "$(windows_path "$deep/messgui.exe")" "-listxml"
    # Longer than a command line may be: the driver reads it from a file.
    printf 'C:\\%s\\messgui.exe' "$(head -c 40000 /dev/zero | tr '\0' a)" > "$tmp/huge-path.txt"
    long_path_box "an emulator path of 40,000 characters" "@$(windows_path "$tmp/huge-path.txt")" "messgui.exe"
    STANDIN_FAIL=1 STANDIN_ERROR_LINES=300 long_path_box "an emulator that writes 300 lines of errors" \
      "$(windows_path "$deep/messgui.exe")" "cannot open roms/abc.zip" ;;
  software-lists)
    [ -d /usr/share/games/mame/hash ] || { echo "SKIP: no /usr/share/games/mame/hash"; exit 77; }
    lists="$tmp/lists"
    mkdir -p "$lists"
    for name in spc1500_cass ti74_cart samcoupe_cass mk14_quik sbrain; do
      cp "/usr/share/games/mame/hash/$name.xml" "$lists/"
    done
    # Two lists compressed (xz, gzip) under their plain names: told by
    # their content.
    xz -c "$lists/mk14_quik.xml" > "$lists/mk14_quik.xz" && mv "$lists/mk14_quik.xz" "$lists/mk14_quik.xml"
    gzip -c "$lists/samcoupe_cass.xml" > "$lists/samcoupe_cass.gz" &&
      mv "$lists/samcoupe_cass.gz" "$lists/samcoupe_cass.xml"
    # Not well-formed; a second list named sbrain; a file that is no list.
    printf '<?xml version="1.0"?>\n<softwarelist name="broken">\n\t<software name="a">\n\t\t<rom name="a.bin" size="1" crc="00000001"/>\n\t</softwar>\n' > "$lists/broken.xml"
    cp "$lists/sbrain.xml" "$lists/zz_sbrain_again.xml"
    printf '<?xml version="1.0"?>\n<mame build="x"/>\n' > "$lists/notalist.xml"
    earlier_list=ti74_cart software_lists "software lists" "$lists" "5 data files written to " \
      "; 2 lists failed" "broken.xml: " "zz_sbrain_again.xml: " "; its data file was not changed." \
      "notalist.xml" ;;
  software-lists-close-yes)
    software_lists_close_yes ;;
  software-lists-real)
    [ -d /usr/share/games/mame/hash ] || { echo "SKIP: no /usr/share/games/mame/hash"; exit 77; }
    software_lists "Debian's software lists" /usr/share/games/mame/hash " data files written to " ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ]
