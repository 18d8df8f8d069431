#!/bin/bash
# Runs that end short, wait or lose their server, through the real "tovek -execute" against
# the test cluster, checked from psql and in the log archives:
#   short, failed  a stop after an item inside a folder, and an item that failed, leave the
#                  folder marked and its version unrecorded; the next run is refused (4) and,
#                  its standard input held open, ends without waiting for Enter or asking for it
#   slow           a run started while another runs is refused as a run in progress (3)
#   locked         an ALTER TABLE and an UPDATE behind another session's locks fail within the
#                  declared bound with ORA-00054 naming the table, and the run's closing
#                  service scripts do not wait on that lock again
#   lost           the first lost connection ends the run at once, with the reason (255)
#   down           a run while the server cannot be reached says why (1)
#   chatty, full   a full TEMP during the run names the disk and the file; a full disk under a
#                  tablespace is told as such (only where a small volume can be mounted)
#   run_endings.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

rows() { super -c "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM end_items"; }
setting() { super -c "SELECT coalesce(max(setting_value), '') FROM dict_setting WHERE setting_id = '$1'"; }
super -c "DROP TABLE IF EXISTS end_items; CREATE TABLE end_items (id integer PRIMARY KEY);
          ALTER TABLE end_items OWNER TO tovek_owner"

# --- A folder that ended short, and its rerun.
for name in short failed; do
  printf 'insert into end_items values (1);\n' | item $name Upd1.0.1.0.0/010_a.sql
  printf 'insert into end_items values (3);\n' | item $name Upd1.0.1.0.0/030_c.sql
  printf 'insert into end_items values (4);\n' | item $name Upd1.0.2.0.0/010_d.sql
done
printf 'insert into end_items values (2);\n' | item short Upd1.0.1.0.0/020_b.sql
printf 'insert into end_missing values (2);\n' | item failed Upd1.0.1.0.0/020_b.sql
package short
package failed
mkfifo "$work/held"
for c in 'short|Upd1.0.1.0.0\020_b.sql|1,2' 'failed||1,3'; do
  IFS='|' read -r name stop want <<<"$c"
  super -c "DELETE FROM end_items"
  resetVersions
  rc="$(execute $name ${stop:+"$stop"})"
  [[ "$rc" == 255 ]] || fail "$name: exit code $rc"
  [[ "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 ]] || fail "$name: version $(setting PROGRAM_VERSION_QRV)"
  [[ "$(setting UPDATE_VERSION_QRV)" == 1.0.1.0.0 ]] || fail "$name: update row '$(setting UPDATE_VERSION_QRV)'"
  # The items that ran were committed; the next folder never ran.
  [[ "$(rows)" == "$want" ]] || fail "$name: rows $(rows)"
  grep -q "Каталог UPD1.0.1.0.0 (верс.я 1.0.1.0.0) встановлено не повн.стю" "$work/$name/stderr" ||
    fail "$name: no closing note on standard error: $(cat "$work/$name/stderr")"
  grep -q "встановлено не повністю" "$work/$name/log.txt" || fail "$name: no closing note in the log"
  # The rerun, its standard input held open by a writer that never writes.
  sleep 300 >"$work/held" &
  bg="$bg $!"
  rc=0
  timeout 60 "$work/$name/tovek-$name" -execute "$work/$name/rerun.zip" <"$work/held" \
    >"$work/$name/rerun.out" 2>&1 || rc=$?
  [[ "$rc" == 4 ]] || fail "$name: the rerun's exit code $rc: $(cat "$work/$name/rerun.out")"
  grep -q "каталогу Upd1.0.1.0.0 (верс.я 1.0.1.0.0)" "$work/$name/rerun.out" ||
    fail "$name: the rerun's reason: $(cat "$work/$name/rerun.out")"
  [[ ! -e "$work/$name/rerun.zip" ]] || fail "$name: the refused rerun wrote a log"
  # Nothing waits for Enter there, so nothing asks for it.
  grep -q "\[Enter\]" "$work/$name/rerun.out" &&
    fail "$name: the rerun asks for Enter it does not wait for: $(cat "$work/$name/rerun.out")"
  [[ "$(rows)" == "$want" && "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 ]] ||
    fail "$name: the refused rerun changed the database: $(rows) $(setting PROGRAM_VERSION_QRV)"
done

# --- A second run while the first runs.
printf 'insert into end_items values (5);\nselect pg_sleep(6) from dual;\n' | item slow Upd1.0.1.0.0/010_slow.sql
package slow
super -c "DELETE FROM end_items"
resetVersions
execute slow >"$work/slow/rc" &
first=$!
for _ in $(seq 100); do
  [[ -n "$(setting UPDATE_VERSION_QRV)" ]] && break
  sleep 0.1
done
[[ -n "$(setting UPDATE_VERSION_QRV)" ]] || fail "slow: the first run never marked its folder"
rc=0
"$work/slow/tovek-slow" -execute "$work/slow/second.zip" </dev/null >"$work/slow/second.out" 2>&1 || rc=$?
wait $first
[[ "$rc" == 3 ]] || fail "slow: the second run's exit code $rc: $(cat "$work/slow/second.out")"
grep -q "До сервера .снує з'єднання з .ншої програми." "$work/slow/second.out" ||
  fail "slow: the second run's reason: $(cat "$work/slow/second.out")"
grep -q "резервн" "$work/slow/second.out" && fail "slow: the second run asks for a restore"
[[ "$(cat "$work/slow/rc")" == 0 ]] || fail "slow: the first run's exit code $(cat "$work/slow/rc")"
[[ "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 && -z "$(setting UPDATE_VERSION_QRV)" && "$(rows)" == 5 ]] ||
  fail "slow: the first run's result: $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)' $(rows)"

# --- DDL and an update behind another session's open transaction.
printf 'alter table end_items add column note text;\n' | item locked Upd1.0.1.0.0/010_alter.sql
printf 'update end_items set id = id where id = 1;\n' | item locked Upd1.0.1.0.0/020_update.sql
package locked
# Indexes of the locked table, which the closing service scripts rebuild: each would wait the
# whole bound again behind the same lock.
super -c "DELETE FROM end_items; INSERT INTO end_items VALUES (1);
          CREATE INDEX end_items_i1 ON end_items (id); CREATE INDEX end_items_i2 ON end_items (id);
          CREATE INDEX end_items_i3 ON end_items (id)"
resetVersions
holdLocks end_lock_holder "UPDATE end_items SET id = id WHERE id = 1"
started=$(date +%s)
rc="$(execute locked)"
took=$(($(date +%s) - started))
releaseLocks end_lock_holder
super -c "DROP INDEX end_items_i1, end_items_i2, end_items_i3"
[[ "$rc" == 255 ]] || fail "locked: exit code $rc"
# Each of the two statements waits at most the declared 5 s, and the service scripts that close
# the run wait on no lock again (four indexes behind the lock would add 20 s).
[[ $took -lt 18 ]] || fail "locked: the run took $took s"
[[ "$(grep -c '^ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired: END_ITEMS' \
      "$work/locked/log.txt")" -ge 2 ]] || fail "locked: ORA-00054 with the table's name: $(grep -A2 ORA- "$work/locked/log.txt")"
[[ "$(super -c "SELECT count(*) FROM information_schema.columns WHERE table_name = 'end_items'
                AND column_name = 'note'")" == 0 ]] || fail "locked: the column was added"

# --- The connection lost in the middle of the first folder.
printf 'insert into end_items values (7);\nselect pg_terminate_backend(pg_backend_pid()) from dual;\ninsert into end_items values (8);\n' |
  item lost Upd1.0.1.0.0/010_a.sql
printf 'insert into end_items values (9);\n' | item lost Upd1.0.1.0.0/020_b.sql
printf 'insert into end_items values (10);\n' | item lost Upd1.0.2.0.0/010_c.sql
package lost
super -c "DELETE FROM end_items"
resetVersions
rc="$(execute lost)"
[[ "$rc" == 255 ]] || fail "lost: exit code $rc"
grep -q "ORA-03113" "$work/lost/stderr" || fail "lost: no reason on standard error: $(cat "$work/lost/stderr")"
grep -q "ORA-03113" "$work/lost/log.txt" || fail "lost: no reason in the log archive"
# Nothing was tried after the connection was gone: no item, no service script.
grep -q "ORA-03114\|insert into end_items values (8)\|020_b.sql\|850_move_index" "$work/lost/log.txt" &&
  fail "lost: the run went on: $(grep -n "ORA-0311\|020_b\|850_move\|values (8)" "$work/lost/log.txt")"
[[ "$(setting UPDATE_VERSION_QRV)" == 1.0.1.0.0 && "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 && -z "$(rows)" ]] ||
  fail "lost: the database: '$(setting UPDATE_VERSION_QRV)' $(setting PROGRAM_VERSION_QRV) $(rows)"

# --- The server cannot be reached.
resetVersions
rc="$(PGPORT=1 execute short)"
[[ "$rc" == 1 ]] || fail "down: exit code $rc"
grep -q "^ORA-12541: " "$work/short/stderr" || fail "down: no reason on standard error: $(cat "$work/short/stderr")"

# --- Full disks, on small volumes of their own.
mkdir -m 0700 "$work/small"
if mount -t tmpfs -o size=2m tmpfs "$work/small" 2>/dev/null; then
  mounts="$work/small"
  printf 'select repeat(%s, 100) from generate_series(1, 20000);\n' "'x'" | item chatty Upd1.0.1.0.0/010_rows.sql
  package chatty
  resetVersions
  rc="$(temp="$work/small" execute chatty)"
  [[ "$rc" == 255 ]] || fail "chatty: exit code $rc"
  grep -q "Не вдалося записати файл \"$work/small/[^\"]*\": диск $work/small заповнено" "$work/chatty/stdout" "$work/chatty/stderr" ||
    fail "chatty: the full TEMP: $(cat "$work/chatty/stdout" "$work/chatty/stderr")"
  grep -q "Нев.дома помилка" "$work/chatty/stdout" "$work/chatty/stderr" && fail "chatty: an unknown error"
  # Every line that tells of the full disk names the folder, whichever file found it full.
  grep -h "заповнено\|No space left on device" "$work/chatty/stdout" "$work/chatty/stderr" |
    grep -v "$work/small" && fail "chatty: a full disk told without its folder"
  # The server's own user must reach the tablespace's folder: it lies beside the cluster's.
  tablespace="$cluster/end_tablespace"
  mkdir -m 0700 "$tablespace"
  if mount -t tmpfs -o size=1m tmpfs "$tablespace"; then
    mounts="$mounts $tablespace"
    chown "$(stat -c %U "$cluster/data")" "$tablespace"
    super -c "CREATE TABLESPACE end_small LOCATION '$tablespace'" -c "GRANT CREATE ON TABLESPACE end_small TO tovek_owner"
    printf 'create table end_big (t text) tablespace end_small;\ninsert into end_big select repeat(md5(i::text), 40) from generate_series(1, 2000) i;\n' |
      item full Upd1.0.1.0.0/010_big.sql
    package full
    resetVersions
    rc="$(execute full)"
    super -c "DROP TABLE IF EXISTS end_big" -c "DROP TABLESPACE end_small"
    [[ "$rc" == 255 ]] || fail "full: exit code $rc"
    grep -q "^ORA-01653: unable to extend segment in tablespace END_SMALL: the database server's disk is full" "$work/full/log.txt" ||
      fail "full: the full tablespace: $(grep -A2 ORA- "$work/full/log.txt")"
    grep -q "ORA-20000" "$work/full/log.txt" && fail "full: the fallback number"
    umount "$tablespace"
    mounts="$work/small"
  fi
  rmdir "$tablespace"
else
  echo "no small volume can be mounted here: the full disks are not tried"
fi

super -c "DROP TABLE IF EXISTS end_items"
if [[ $failures -gt 0 ]]; then
  for name in short failed slow locked lost; do echo "--- $name" >&2; logOf $name >&2; done
  exit 1
fi
echo "every run ended as it should"
