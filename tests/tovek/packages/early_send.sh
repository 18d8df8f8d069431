#!/bin/bash
# Statements the script runner sends to the server ahead of their turn leave no trace where
# their turn might not come, through the real "tovek -execute" against the test cluster,
# checked from psql and in the log archives:
#   stop     "stop after" an item while another session holds the row that the next item's
#            first statement updates: the run ends without waiting for that row, the sequence
#            the statement uses stays untouched and the advisory lock it takes is never taken
#   between  a script command between two statements (DEFINE, SET DEFINE, PROMPT, WHENEVER,
#            EXIT) is carried out before the second statement is sent, never after it
#   early_send.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

rows() { super -c "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM ahead_items"; }
sequenceUsed() { super -c "SELECT is_called FROM ahead_seq"; }
fresh() {
  super -c "DROP TABLE IF EXISTS ahead_items, ahead_row, ahead_notes; DROP SEQUENCE IF EXISTS ahead_seq;
            CREATE TABLE ahead_items (id integer PRIMARY KEY); CREATE TABLE ahead_notes (note text);
            CREATE TABLE ahead_row (id integer PRIMARY KEY, n bigint); INSERT INTO ahead_row VALUES (1, 0);
            CREATE SEQUENCE ahead_seq;
            ALTER TABLE ahead_items OWNER TO tovek_owner; ALTER TABLE ahead_row OWNER TO tovek_owner;
            ALTER TABLE ahead_notes OWNER TO tovek_owner; ALTER SEQUENCE ahead_seq OWNER TO tovek_owner"
}

# The statement that must not go early: it takes a session advisory lock (which no rollback
# releases), draws a number from the sequence (which no rollback gives back) and updates the row
# the other session holds.
touching='begin
  perform pg_advisory_lock(4242);
  update ahead_row set n = nextval('"'ahead_seq'"') where id = 1;
end;
/'

# --- A stop after an item, the next item's row held by another session.
# The item's last statements are plain statements in an open transaction, behind which a
# statement may go early; the last one lasts long enough for one sent behind it to be seen. The
# lock bound is raised to a minute, so that a run that waited for the row cannot be mistaken for
# a slow one.
printf 'alter session set ddl_lock_timeout = 60;\ninsert into ahead_items values (1);\nupdate ahead_items set id = id where id = 1;\nbegin perform pg_sleep(1); end;\n/\n' |
  item stop Upd1.0.1.0.0/010_a.sql
printf '%s\ninsert into ahead_items values (2);\n' "$touching" | item stop Upd1.0.1.0.0/020_b.sql
package stop
fresh
resetVersions
holdLocks ahead_lock_holder "SELECT * FROM ahead_row WHERE id = 1 FOR UPDATE"
# While the run goes on, a second client looks for the advisory lock of the statement that must
# not run.
(while :; do
  [[ "$(super -c "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242")" == 0 ]] ||
    echo seen >>"$work/stop/advisory"
  sleep 0.05
done) &
watcher=$!
bg="$bg $watcher"
started=$(date +%s%N)
rc="$(execute stop 'Upd1.0.1.0.0\010_a.sql')"
took=$((($(date +%s%N) - started) / 1000000))
kill $watcher
releaseLocks ahead_lock_holder
# Both have ended: the clean-up has nothing left to stop.
wait
bg=""
[[ "$rc" == 255 ]] || fail "stop: exit code $rc"
# A run that waited for the row took a minute.
[[ $took -lt 30000 ]] || fail "stop: the run took $took ms"
[[ "$(rows)" == 1 ]] || fail "stop: rows $(rows)"
[[ "$(sequenceUsed)" == f ]] || fail "stop: the sequence was used: $(super -c "SELECT last_value FROM ahead_seq")"
[[ "$(super -c "SELECT n FROM ahead_row")" == 0 ]] || fail "stop: the row was updated"
[[ ! -e "$work/stop/advisory" ]] || fail "stop: the advisory lock was taken while the run went on"
grep -q "ORA-" "$work/stop/log.txt" && fail "stop: an error: $(grep ORA- "$work/stop/log.txt")"

# --- Script commands between statements. Each pair's second statement reads what the command
# before it set, or must never run.
item between Upd1.0.1.0.0/010_commands.sql <<SQL
insert into ahead_items values (1);
define v = 7
insert into ahead_items values (&v);
set define off
insert into ahead_notes values ('R&D');
set define on
prompt the prompt's line
insert into ahead_items values (&v + 1);
whenever sqlerror continue
insert into ahead_items values (9);
exit
$touching
SQL
package between
fresh
resetVersions
rc="$(execute between)"
[[ "$rc" == 0 ]] || fail "between: exit code $rc: $(grep ORA- "$work/between/log.txt")"
[[ "$(rows)" == 1,7,8,9 ]] || fail "between: rows $(rows)"
[[ "$(super -c "SELECT string_agg(note, ',') FROM ahead_notes")" == 'R&D' ]] ||
  fail "between: notes $(super -c "SELECT string_agg(note, ',') FROM ahead_notes")"
[[ "$(sequenceUsed)" == f ]] || fail "between: the statement after EXIT used the sequence"
[[ "$(super -c "SELECT n FROM ahead_row")" == 0 ]] || fail "between: the statement after EXIT ran"
grep -q "ORA-" "$work/between/log.txt" && fail "between: an error: $(grep ORA- "$work/between/log.txt")"

super -c "DROP TABLE IF EXISTS ahead_items, ahead_row, ahead_notes; DROP SEQUENCE IF EXISTS ahead_seq"
if [[ $failures -gt 0 ]]; then
  for name in stop between; do echo "--- $name" >&2; logOf $name >&2; done
  exit 1
fi
echo "no statement went to the server before its turn was certain"
