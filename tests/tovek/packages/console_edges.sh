#!/bin/bash
# The operator's console at its edges, through the real "tovek -execute" against the test
# cluster, checked from psql and in the log archives:
#   closed     descriptors 0, 1, 2 closed by the caller (each alone and all three): a normal
#              run, a log target in a missing folder and a SIGTERM inside an item end with the
#              README's exit codes (0, 5, 255) and, where one is due, a log archive
#   reasons    with standard output sent to /dev/null, standard error tells why each run ended
#              short or was refused
#   together   two runs released by one barrier: one runs (0), the other is refused (3), three
#              times in a row
#   temp       a TEMP through a link of another user is refused before anything is made; one
#              through a link of this user is used
#   names      log names of 240 and 255 bytes, and one that is not valid UTF-8, are written
#              under those very names
#   noexec     a TEMP on a volume mounted noexec is refused with what TEMP must allow; a TEMP
#              too small for the verification library is told as the file error it is
#   early      a stop signal while the program still connects ends it as a run that never began
#   terminals  two starts on pseudo-terminals released together, ten times: one runs (0), the
#              refused one (3) leaves its session before it waits for Enter; a SIGTERM at that
#              prompt ends the refused start at once with its 3
#   arguments  -help, --help and -h show the help of execute and run nothing; an unknown option,
#              a log name of 300 bytes and a stop item the package lacks are refused (2) before
#              anything runs; a stop at a folder's end ends with 6, and the next run goes on
#   signal     a SIGTERM as soon as the program can take one ends it with 1 and its line once;
#              later ones with 1 or 255, the line once either way; one during the wait for a
#              leaving start's session ends that wait at once
#   console_edges.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

rows() { super -c "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM edge_items"; }
setting() { super -c "SELECT coalesce(max(setting_value), '') FROM dict_setting WHERE setting_id = '$1'"; }
super -c "DROP TABLE IF EXISTS edge_items; CREATE TABLE edge_items (id integer PRIMARY KEY);
          ALTER TABLE edge_items OWNER TO tovek_owner"
# told <text> <file>: the file holds the text, as the console's charset spells it (a console
# without "і" gives it as "i"), the Latin letters of a folder's name in any case.
told() { grep -qi -- "$(sed 's/[][\.*^$]/\\&/g; s/і/./g' <<<"$1")" "$2"; }
# isZip <file>: the file is a whole ZIP archive.
isZip() { [[ -f "$1" ]] && unzip -tq "$1" >/dev/null 2>&1; }
# waitMarked: returns once a run has marked its folder (at most 10 s).
waitMarked() {
  for _ in $(seq 100); do
    [[ -n "$(setting UPDATE_VERSION_QRV)" ]] && return 0
    sleep 0.1
  done
  return 1
}

printf 'insert into edge_items values (1);\n' | item plain Upd1.0.1.0.0/010_a.sql
package plain
printf 'insert into edge_items values (2);\nselect pg_sleep(20) from dual;\ninsert into edge_items values (3);\n' |
  item sleepy Upd1.0.1.0.0/010_sleep.sql
package sleepy

# --- Closed standard descriptors.
# launch <how> <package> <log> <rc file>: starts the package in the background with the
# descriptors <how> names closed (none, 0, 1, 2, all); its pid in $launched.
launch() {
  local how="$1" exe="$work/$2/tovek-$2" log="$3" rcFile="$4"
  (
    rc=0
    case "$how" in
      0) TEMP="$work/tmp" "$exe" -execute "$log" <&- >/dev/null 2>&1 || rc=$? ;;
      1) TEMP="$work/tmp" "$exe" -execute "$log" </dev/null >&- 2>/dev/null || rc=$? ;;
      2) TEMP="$work/tmp" "$exe" -execute "$log" </dev/null >/dev/null 2>&- || rc=$? ;;
      all) TEMP="$work/tmp" "$exe" -execute "$log" <&- >&- 2>&- || rc=$? ;;
    esac
    echo "$rc" >"$rcFile"
  ) &
  launched=$!
}
for how in 0 1 2 all; do
  # A normal run.
  resetVersions
  super -c "DELETE FROM edge_items"
  rm -f "$work/plain/closed.zip"
  launch "$how" plain "$work/plain/closed.zip" "$work/plain/rc"
  wait "$launched"
  [[ "$(cat "$work/plain/rc")" == 0 ]] || fail "closed $how: a normal run's exit code $(cat "$work/plain/rc")"
  isZip "$work/plain/closed.zip" || fail "closed $how: no log archive"
  [[ "$(rows)" == 1 && "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 ]] ||
    fail "closed $how: the run's result: $(rows) $(setting PROGRAM_VERSION_QRV)"
  # A log target in a folder that does not exist: refused before anything ran.
  resetVersions
  super -c "DELETE FROM edge_items"
  launch "$how" plain "$work/missing/closed.zip" "$work/plain/rc"
  wait "$launched"
  [[ "$(cat "$work/plain/rc")" == 2 ]] || fail "closed $how: a bad log target's exit code $(cat "$work/plain/rc")"
  [[ -z "$(rows)" ]] || fail "closed $how: the run behind a bad log target went on: $(rows)"
  # A SIGTERM inside an item: stopped in order, its log archive copied, the folder left marked.
  resetVersions
  super -c "DELETE FROM edge_items"
  rm -f "$work/sleepy/closed.zip"
  launch "$how" sleepy "$work/sleepy/closed.zip" "$work/sleepy/rc"
  waitMarked || fail "closed $how: the run never marked its folder"
  sleep 1
  pkill -TERM -P "$launched" -x "tovek-sleepy" || fail "closed $how: no program to stop"
  wait "$launched"
  [[ "$(cat "$work/sleepy/rc")" == 255 ]] || fail "closed $how: a stopped run's exit code $(cat "$work/sleepy/rc")"
  isZip "$work/sleepy/closed.zip" || fail "closed $how: the stopped run left no log archive"
  [[ "$(setting UPDATE_VERSION_QRV)" == 1.0.1.0.0 && -z "$(rows)" ]] ||
    fail "closed $how: after the stop: '$(setting UPDATE_VERSION_QRV)' '$(rows)'"
done

# --- Every reason on standard error, standard output sent to /dev/null.
# quiet <name> [TEMP]: runs the package with standard output to /dev/null; standard error in
# $work/<name>/stderr; prints the exit code.
quiet() {
  local rc=0
  rm -f "$work/$1/quiet.zip"
  TEMP="${2:-$work/tmp}" "$work/$1/tovek-$1" -execute "$work/$1/quiet.zip" </dev/null >/dev/null \
    2>"$work/$1/stderr" || rc=$?
  echo "$rc"
}
marked="Каталог Upd1.0.1.0.0 (версія 1.0.1.0.0) встановлено не повністю"
printf 'insert into edge_missing values (1);\n' | item failing Upd1.0.1.0.0/010_a.sql
package failing
printf 'insert into edge_items values (7);\nselect pg_terminate_backend(pg_backend_pid()) from dual;\n' |
  item lost Upd1.0.1.0.0/010_a.sql
package lost
for c in "failing|255|$marked" "failing|255|Елемент \"Upd1.0.1.0.0\\010_a.sql\", рядок 1: ORA-00942" "lost|255|ORA-03113" "lost|255|$marked" "rerun|4|каталогу Upd1.0.1.0.0 (версія 1.0.1.0.0)"; do
  IFS='|' read -r name want says <<<"$c"
  if [[ "$name" == rerun ]]; then
    # The folder the lost run left marked refuses the next run.
    name=lost
  else
    resetVersions
    super -c "DELETE FROM edge_items"
  fi
  rc="$(quiet $name)"
  [[ "$rc" == "$want" ]] || fail "reasons $name: exit code $rc, not $want"
  told "$says" "$work/$name/stderr" || fail "reasons $name: [$says] not on standard error: $(cat "$work/$name/stderr")"
done
# A stop signal inside the item.
resetVersions
super -c "DELETE FROM edge_items"
( quiet sleepy >"$work/sleepy/rc" ) &
runner=$!
waitMarked || fail "reasons sleepy: the run never marked its folder"
sleep 1
pkill -TERM -x tovek-sleepy
wait "$runner"
[[ "$(cat "$work/sleepy/rc")" == 255 ]] || fail "reasons sleepy: exit code $(cat "$work/sleepy/rc")"
for says in "Модифікацію перервано сигналом SIGTERM" "$marked"; do
  told "$says" "$work/sleepy/stderr" || fail "reasons sleepy: [$says] not on standard error: $(cat "$work/sleepy/stderr")"
done
# A machine whose registry has no store: told as such, in Ukrainian, without the program's
# insides; nothing applied.
resetVersions
super -c "DELETE FROM edge_items"
rc="$(TOVEK_REGISTRY_DIR="$work/no-registry" quiet plain)"
[[ "$rc" != 0 ]] || fail "registry: exit code 0"
told "Каталог сервера БД невідомо: сховища реєстру комп'ютера немає (файл $work/no-registry/HKEY_LOCAL_MACHINE.json не знайдено" \
  "$work/plain/stderr" || fail "registry: the reason: $(cat "$work/plain/stderr")"
grep -q "Assert\|\.cpp\|PATH\|SERVER" "$work/plain/stderr" && fail "registry: the program's insides: $(cat "$work/plain/stderr")"
[[ -z "$(rows)" && "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 ]] || fail "registry: the database changed: $(rows)"

# --- Two runs released together, three times.
printf 'insert into edge_items values (1);\nselect pg_sleep(2) from dual;\n' | item pair Upd1.0.1.0.0/010_a.sql
package pair
for trial in 1 2 3; do
  resetVersions
  super -c "DELETE FROM edge_items"
  rm -f "$work/gate"
  mkfifo "$work/gate"
  for side in a b; do
    (
      # Both wait on the barrier; one writer's close releases them at the same moment.
      read -r _ <"$work/gate" || true
      rc=0
      TEMP="$work/tmp" "$work/pair/tovek-pair" -execute "$work/pair/$side.zip" </dev/null \
        >"$work/pair/$side.out" 2>&1 || rc=$?
      echo "$rc" >"$work/pair/$side.rc"
    ) &
    bg="$bg $!"
  done
  sleep 0.5
  exec 3>"$work/gate"
  exec 3>&-
  wait
  bg=""
  codes="$(sort <<<"$(cat "$work/pair/a.rc" "$work/pair/b.rc")" | tr '\n' ' ')"
  [[ "$codes" == "0 3 " ]] ||
    fail "together $trial: exit codes $codes: $(cat "$work/pair/a.out" "$work/pair/b.out")"
  [[ "$(rows)" == 1 && "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
    fail "together $trial: the database: $(rows) $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"
done

# --- TEMP through a link.
mkdir -m 0700 "$work/realtmp"
ln -s "$work/realtmp" "$work/tmplink"
resetVersions
super -c "DELETE FROM edge_items"
rc="$(quiet plain "$work/tmplink")"
[[ "$rc" == 0 ]] || fail "temp: through this user's link: exit code $rc: $(cat "$work/plain/stderr")"
if [[ "$(id -u)" == 0 ]] && chown -h nobody "$work/tmplink"; then
  resetVersions
  super -c "DELETE FROM edge_items"
  rc="$(quiet plain "$work/tmplink")"
  [[ "$rc" == 1 ]] || fail "temp: through another user's link: exit code $rc"
  told "Тимчасовий каталог \"$work/tmplink\" (змінна TEMP) не захищений від інших користувачів: посилання \"$work/tmplink\" належить іншому користувачеві" \
    "$work/plain/stderr" || fail "temp: the reason: $(cat "$work/plain/stderr")"
  [[ -z "$(ls -A "$work/realtmp")" ]] || fail "temp: something was made behind the link: $(ls -A "$work/realtmp")"
  [[ -z "$(rows)" ]] || fail "temp: the run went on: $(rows)"
else
  echo "not run as root: a link of another user cannot be made here"
fi

# --- A TEMP from which no library may be loaded, in a run that loads the verification library.
mkdir -m 0700 "$work/noexec"
if mount -t tmpfs -o size=64m,noexec,mode=0700 tmpfs "$work/noexec" 2>/dev/null; then
  mounts="$mounts $work/noexec"
  printf 'insert into edge_items values (1);\n' | item verified Upd1.0.1.0.0/010_a.sql
  needVerify=1 package verified
  resetVersions
  super -c "DELETE FROM edge_items"
  rc="$(quiet verified "$work/noexec")"
  [[ "$rc" == 3 ]] || fail "noexec: exit code $rc: $(cat "$work/verified/stderr")"
  told "TEMP має дозволяти завантаження бібліотек" "$work/verified/stderr" ||
    fail "noexec: the reason: $(cat "$work/verified/stderr")"
  [[ -z "$(rows)" ]] || fail "noexec: the run went on: $(rows)"
else
  echo "no volume can be mounted noexec here: the loading TEMP is not tried"
fi
# A TEMP too small for the verification library: told as the full disk it is, not as an
# installed version that does not meet the package's requirements; nothing applied.
mkdir -m 0700 "$work/tiny"
if mount -t tmpfs -o size=1m,mode=0700 tmpfs "$work/tiny" 2>/dev/null; then
  mounts="$mounts $work/tiny"
  [[ -x "$work/verified/tovek-verified" ]] || {
    printf 'insert into edge_items values (1);\n' | item verified Upd1.0.1.0.0/010_a.sql
    needVerify=1 package verified
  }
  resetVersions
  super -c "DELETE FROM edge_items"
  rc="$(quiet verified "$work/tiny")"
  [[ "$rc" == 1 ]] || fail "tiny TEMP: exit code $rc: $(cat "$work/verified/stderr")"
  told "Неможливо записати файл $work/tiny/" "$work/verified/stderr" ||
    fail "tiny TEMP: the reason: $(cat "$work/verified/stderr")"
  ! told "не задовольняє вимогам модифікації" "$work/verified/stderr" ||
    fail "tiny TEMP: told as the installed version's fault: $(cat "$work/verified/stderr")"
  [[ -z "$(rows)" ]] || fail "tiny TEMP: the run went on: $(rows)"
else
  echo "no volume can be mounted here: the tiny TEMP is not tried"
fi

# --- Log names at the length limit, and one that is not valid UTF-8.
for length in 240 255; do
  name="$(head -c "$length" /dev/zero | tr '\0' 'l')"
  resetVersions
  super -c "DELETE FROM edge_items"
  rc=0
  TEMP="$work/tmp" "$work/plain/tovek-plain" -execute "$work/$name" </dev/null >/dev/null 2>"$work/names.err" || rc=$?
  [[ "$rc" == 0 ]] || fail "names: $length bytes: exit code $rc: $(cat "$work/names.err")"
  isZip "$work/$name" || fail "names: $length bytes: no log archive"
  rm -f "$work/$name"
done
odd=$'log-\xff\xfe.zip'
resetVersions
super -c "DELETE FROM edge_items"
rc=0
TEMP="$work/tmp" "$work/plain/tovek-plain" -execute "$work/$odd" </dev/null >/dev/null 2>"$work/names.err" || rc=$?
[[ "$rc" == 0 ]] || fail "names: not UTF-8: exit code $rc: $(cat "$work/names.err")"
isZip "$work/$odd" || fail "names: not UTF-8: not written under its own name: $(ls "$work" | od -c | head -5)"
[[ "$(find "$work" -maxdepth 1 -name 'log-*' | wc -l)" == 1 ]] || fail "names: not UTF-8: another name was written too"

# --- A stop signal while the program still connects (a server that never answers).
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(5)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)
' "$work/.s.PGSQL.5999" &
bg="$bg $!"
for _ in $(seq 50); do [[ -S "$work/.s.PGSQL.5999" ]] && break; sleep 0.1; done
resetVersions
rc=0
PGHOST="$work" PGPORT=5999 TEMP="$work/tmp" "$work/plain/tovek-plain" -execute "$work/early.zip" \
  </dev/null >/dev/null 2>"$work/early.err" &
early=$!
sleep 1
kill -TERM "$early"
wait "$early" || rc=$?
[[ "$rc" == 1 ]] || fail "early: exit code $rc: $(cat "$work/early.err")"
told "Модифікацію перервано сигналом SIGTERM до її початку: нічого не виконано." "$work/early.err" ||
  fail "early: the reason: $(cat "$work/early.err")"

# --- Two starts on terminals of their own, released together, ten times. The refused start
# waits for Enter, which is pressed only once the other start has ended: its session must not
# keep the other from running.
for trial in $(seq 10); do
  resetVersions
  super -c "DELETE FROM edge_items"
  codes="$(python3 "$(dirname "$0")/pty_pair.py" "$work/pair/tovek-pair" "$work/pair")"
  [[ "$(tr ' ' '\n' <<<"$codes" | sort | tr '\n' ' ')" == "0 3 " ]] ||
    fail "terminals $trial: exit codes $codes: $(cat "$work/pair/a.out" "$work/pair/b.out")"
  [[ "$(rows)" == 1 && "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 ]] ||
    fail "terminals $trial: the database: $(rows) $(setting PROGRAM_VERSION_QRV)"
done

# A refused start on a terminal, stopped by SIGTERM at its Enter prompt: it ends at once, with
# the refusal's exit code.
resetVersions
super -c "DELETE FROM edge_items"
( quiet sleepy >"$work/sleepy/rc" ) &
runner=$!
waitMarked || fail "prompt: the first run never marked its folder"
rc="$(TEMP="$work/tmp" python3 "$(dirname "$0")/pty_prompt_stop.py" "$work/pair/tovek-pair" "$work/pair/prompt.zip")"
[[ "$rc" == 3 ]] || fail "prompt: exit code $rc: $(cat "$work/pair/prompt.zip.out")"
pkill -TERM -x tovek-sleepy
wait "$runner"

# A start of the program that never took the run lock counts as leaving, and the run waits up to
# 10 s for it to go; a SIGTERM during that wait ends the run at once, as one that never began.
resetVersions
super -c "DELETE FROM edge_items"
PGAPPNAME=tovek PGOPTIONS="-c client_min_messages=warning" psql -X -q -U tovek_owner -d tovek \
  -c "SELECT pg_sleep(30)" >/dev/null 2>&1 &
leaving=$!
bg="$bg $leaving"
for _ in $(seq 50); do
  [[ "$(super -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tovek'")" == 1 ]] && break
  sleep 0.1
done
started=$(date +%s%N)
TEMP="$work/tmp" "$work/plain/tovek-plain" -execute "$work/wait.zip" </dev/null >/dev/null 2>"$work/wait.err" &
waiting=$!
sleep 3
kill -TERM "$waiting"
rc=0
wait "$waiting" || rc=$?
took=$((($(date +%s%N) - started) / 1000000))
kill "$leaving" 2>/dev/null || true
# The server notices a gone client only when its sleep ends: end that session here, or the
# later cases would meet it as another session of the owner.
super -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'tovek' AND query LIKE '%pg_sleep(30)%'" >/dev/null
for _ in $(seq 50); do
  [[ "$(super -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tovek'")" == 0 ]] && break
  sleep 0.1
done
[[ "$rc" == 1 && $took -lt 8000 ]] || fail "wait: exit code $rc after $took ms: $(cat "$work/wait.err")"
told "Модифікацію перервано сигналом SIGTERM до її початку: нічого не виконано." "$work/wait.err" ||
  fail "wait: the reason: $(cat "$work/wait.err")"
[[ -z "$(rows)" ]] || fail "wait: the run went on: $(rows)"

# --- Arguments refused, or answered with the help, before anything runs.
printf 'insert into edge_items values (1);\n' | item twofold Upd1.0.1.0.0/010_a.sql
printf 'insert into edge_items values (2);\n' | item twofold Upd1.0.1.0.0/020_b.sql
printf 'insert into edge_items values (3);\n' | item twofold Upd1.0.2.0.0/010_c.sql
package twofold
long="$work/$(head -c 300 /dev/zero | tr '\0' 'l')"
# <log file>|<stop item>|<exit code>|<standard output or error says>
while IFS='|' read -r log stop want says; do
  resetVersions
  super -c "DELETE FROM edge_items"
  rc=0
  (cd "$work" && TEMP="$work/tmp" "$work/twofold/tovek-twofold" -execute "$log" ${stop:+"$stop"} \
    </dev/null >"$work/args.out" 2>"$work/args.err") || rc=$?
  [[ "$rc" == "$want" ]] || fail "arguments [$log] [$stop]: exit code $rc: $(cat "$work/args.err")"
  told "$says" <(cat "$work/args.out" "$work/args.err") ||
    fail "arguments [$log] [$stop]: [$says] not said: $(cat "$work/args.out" "$work/args.err")"
  [[ -z "$(rows)" && "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 ]] ||
    fail "arguments [$log] [$stop]: something ran: $(rows)"
  [[ ! -e "$work/$log" ]] || fail "arguments [$log] [$stop]: a file of that name was made"
done <<ROWS
-help||0|Команда виконання апдейту.
--help||0|скрипта пишуть так, як його показує рядок етапу
-h||0|TOVEK-TWOFOLD -EXECUTE [-PARAMS]
-x||2|Невідомий параметр "-x"
$long||2|Файл помилок неможливо створити: виконання апдейту не розпочато.
log.zip|Upd1.0.1.0.0/010_a.sql|2|Елемента "Upd1.0.1.0.0/010_a.sql" (другий параметр)
log.zip|upd1.0.1.0.0\\010_a.sql|2|каталог, "\\" та ім'я файлу з тими самими великими й малими літерами (Upd1.0.1.0.0\\010_a.sql)
log.zip|Upd1.0.1.0.0010_a.sql|2|в пакеті немає: виконання апдейту не розпочато.
ROWS
# A stop after the last item of a folder: what ran is recorded, a true exit code and a word,
# and the next run goes on with the rest.
resetVersions
super -c "DELETE FROM edge_items"
rc="$(execute twofold 'Upd1.0.1.0.0\020_b.sql')"
[[ "$rc" == 6 ]] || fail "stop at a folder's end: exit code $rc: $(cat "$work/twofold/stderr")"
told 'Оновлення перервано після "Upd1.0.1.0.0\020_b.sql", як задано другим параметром: встановлено версію 1.0.1.0.0' \
  "$work/twofold/stdout" || fail "stop at a folder's end: not told: $(cat "$work/twofold/stdout")"
[[ "$(rows)" == 1,2 && "$(setting PROGRAM_VERSION_QRV)" == 1.0.1.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "stop at a folder's end: the database: $(rows) $(setting PROGRAM_VERSION_QRV)"
rc="$(execute twofold)"
[[ "$rc" == 0 && "$(rows)" == 1,2,3 && "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 ]] ||
  fail "after the stop at a folder's end: exit code $rc, $(rows) $(setting PROGRAM_VERSION_QRV)"

# --- A SIGTERM as soon as the program can take one, and a little later.
for delay in 0 0 0 0 0 0.1 0.2 0.3 0.5 0.8; do
  resetVersions
  super -c "DELETE FROM edge_items"
  rc="$(TEMP="$work/tmp" python3 "$(dirname "$0")/early_stop.py" "$work/pair/tovek-pair" "$work/pair/stop.zip" "$delay")"
  lines="$(grep -c "сигналом SIGTERM" "$work/pair/stop.zip.err" || true)"
  case "$rc" in
    1) told "Модифікацію перервано сигналом SIGTERM до її початку: нічого не виконано." "$work/pair/stop.zip.err" &&
         [[ -z "$(rows)" ]] || fail "signal $delay: 1 without its line or with work done: $(cat "$work/pair/stop.zip.err")" ;;
    255) [[ "$delay" != 0 ]] || fail "signal at once: the run began" ;;
    *) fail "signal $delay: exit code $rc: $(cat "$work/pair/stop.zip.err")" ;;
  esac
  [[ "$lines" == 1 ]] || fail "signal $delay: the signal's line $lines times: $(cat "$work/pair/stop.zip.err")"
done

super -c "DROP TABLE IF EXISTS edge_items"
resetVersions
if [[ $failures -gt 0 ]]; then
  exit 1
fi
echo "every edge of the console held"
