#!/bin/bash
# The idioms of upgrade scripts around COMMIT, through the real "tovek -execute" against the test
# cluster, checked from psql and in the log archives:
#   idioms   insert and commit under "when others then rollback; raise", a commit every 100 rows
#            under that handler, a handler that raises its own number with the failure's text, a
#            committing procedure under a handler that logs, and "update, then commit" with
#            nothing pending: every row committed, each updated once, exit 0, version recorded
#   failing  a commit under the handler of an inner block, and a committing procedure called
#            under one (each refused before any of it runs, named in the log), and the commit
#            every 100 rows failing at row 650 (the rows committed before it kept): exit 255, the
#            version not recorded
#   commit_idioms.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

fresh() {
  super -c "DROP TABLE IF EXISTS idiom_rows, idiom_log, idiom_big; DROP SEQUENCE IF EXISTS idiom_updates;
            DROP PROCEDURE IF EXISTS idiom_load_batch();
            CREATE TABLE idiom_rows (item text, n integer, PRIMARY KEY (item, n));
            CREATE TABLE idiom_log (note text);
            CREATE TABLE idiom_big (id integer PRIMARY KEY, v integer NOT NULL DEFAULT 0);
            INSERT INTO idiom_big (id) SELECT generate_series(1, 1000);
            -- Every update of a row draws a number, which no rollback gives back: an update run
            -- twice shows.
            CREATE SEQUENCE idiom_updates;
            CREATE OR REPLACE FUNCTION idiom_count() RETURNS trigger LANGUAGE plpgsql AS \$\$
              BEGIN PERFORM nextval('idiom_updates'); RETURN NEW; END \$\$;
            CREATE TRIGGER idiom_big_count BEFORE UPDATE ON idiom_big FOR EACH ROW EXECUTE FUNCTION idiom_count();
            CREATE PROCEDURE idiom_load_batch() LANGUAGE plpgsql AS \$\$
              BEGIN FOR i IN 1 .. 100 LOOP INSERT INTO idiom_rows VALUES ('procedure', i); COMMIT; END LOOP; END \$\$;
            ALTER TABLE idiom_rows OWNER TO tovek_owner; ALTER TABLE idiom_log OWNER TO tovek_owner;
            ALTER TABLE idiom_big OWNER TO tovek_owner; ALTER SEQUENCE idiom_updates OWNER TO tovek_owner;
            ALTER FUNCTION idiom_count() OWNER TO tovek_owner; ALTER PROCEDURE idiom_load_batch() OWNER TO tovek_owner" >/dev/null
}
rowsOf() { super -c "SELECT count(*) || ':' || coalesce(min(n), 0) || '-' || coalesce(max(n), 0) FROM idiom_rows WHERE item = '$1'"; }
version() { super -c "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_QRV'"; }

# --- Every idiom as Oracle runs it: all committed, no error.
item idioms Upd1.0.1.0.0/010_rollback_raise.sql <<'SQL'
insert into idiom_rows values ('pending', 1);
begin
  insert into idiom_rows values ('rollback_raise', 1);
  commit;
exception
  when others then
    rollback;
    raise;
end;
/
SQL
item idioms Upd1.0.1.0.0/020_every_100.sql <<'SQL'
begin
  for i in 1 .. 1000 loop
    insert into idiom_rows values ('every_100', i);
    if mod(i, 100) = 0 then
      commit;
    end if;
  end loop;
  commit;
exception
  when others then
    rollback;
    raise;
end;
/
SQL
item idioms Upd1.0.1.0.0/030_application_error.sql <<'SQL'
begin
  insert into idiom_rows values ('application_error', 1);
  commit;
exception
  when others then
    perform raise_application_error(-20001, 'load failed: ' || sqlerrm);
end;
/
SQL
item idioms Upd1.0.1.0.0/040_logged_procedure.sql <<'SQL'
begin
  call idiom_load_batch();
exception
  when others then
    insert into idiom_log values (sqlerrm);
end;
/
SQL
item idioms Upd1.0.1.0.0/050_big_update.sql <<'SQL'
begin
  update idiom_big set v = v + 1;
  commit;
end;
/
SQL
package idioms
fresh
rc="$(run idioms)"
[[ "$rc" == 0 ]] || fail "idioms: exit code $rc: $(grep -h ORA- "$work/idioms/log.txt" "$work/idioms/stderr" | head -3)"
grep -q "ORA-" "$work/idioms/log.txt" && fail "idioms: an error in the log: $(grep ORA- "$work/idioms/log.txt" | head -3)"
[[ "$(version)" == 1.1.0.0 ]] || fail "idioms: the version was not recorded"
for want in pending:1:1-1 rollback_raise:1:1-1 every_100:1000:1-1000 application_error:1:1-1 procedure:100:1-100; do
  [[ "$(rowsOf "${want%%:*}")" == "${want#*:}" ]] || fail "idioms: ${want%%:*} rows: $(rowsOf "${want%%:*}") instead of ${want#*:}"
done
[[ "$(super -c "SELECT count(*) FROM idiom_log")" == 0 ]] || fail "idioms: the logging handler ran: $(super -c "SELECT note FROM idiom_log")"
[[ "$(super -c "SELECT count(*) FILTER (WHERE v = 1) || '/' || count(*) FROM idiom_big")" == 1000/1000 ]] ||
  fail "idioms: the big update: $(super -c "SELECT v, count(*) FROM idiom_big GROUP BY v")"
[[ "$(super -c "SELECT last_value FROM idiom_updates")" == 1000 ]] ||
  fail "idioms: rows updated: $(super -c "SELECT last_value FROM idiom_updates") for 1000 rows (run twice?)"

# --- What the server cannot carry out fails loudly, with nothing of the block done; what was
# committed before a failure stays.
item failing Upd1.0.1.0.0/010_batch.sql <<'SQL'
begin
  for i in 1 .. 3 loop
    begin
      insert into idiom_rows values ('batch', i);
      commit;
    exception
      when others then
        null;
    end;
  end loop;
end;
/
SQL
item failing Upd1.0.1.0.0/020_every_100_failing.sql <<'SQL'
begin
  for i in 1 .. 1000 loop
    insert into idiom_rows values ('every_100_failing', i);
    if i = 650 then
      perform 1 / 0;
    end if;
    if mod(i, 100) = 0 then
      commit;
    end if;
  end loop;
  commit;
exception
  when others then
    rollback;
    raise;
end;
/
SQL
item failing Upd1.0.1.0.0/030_procedure_per_batch.sql <<'SQL'
begin
  for i in 1 .. 2 loop
    begin
      call idiom_load_batch();
    exception
      when others then
        insert into idiom_log values (sqlerrm);
    end;
  end loop;
end;
/
SQL
package failing
fresh
rc="$(run failing)"
[[ "$rc" == 255 ]] || fail "failing: exit code $rc"
grep -q "^ORA-14552: COMMIT at line 5 of the block stands under the exception handler of an inner block" \
  "$work/failing/log.txt" || fail "failing: the refused block is not named in the log"
grep -q "^ORA-01476: " "$work/failing/log.txt" || fail "failing: the loop's failure is not in the log"
[[ "$(rowsOf batch)" == 0:0-0 ]] || fail "failing: rows of the refused block: $(rowsOf batch)"
[[ "$(rowsOf every_100_failing)" == 600:1-600 ]] || fail "failing: rows kept: $(rowsOf every_100_failing)"
grep -q "^ORA-14552: CALL at line 4 of the block (idiom_load_batch, which ends transactions) stands under the exception handler of an inner block" \
  "$work/failing/log.txt" || fail "failing: the refused procedure call is not named in the log"
[[ "$(rowsOf procedure)" == 0:0-0 && "$(super -c "SELECT count(*) FROM idiom_log")" == 0 ]] ||
  fail "failing: the refused procedure call ran: $(rowsOf procedure), $(super -c "SELECT count(*) FROM idiom_log") notes"
[[ "$(version)" == 1.0.0.0 ]] || fail "failing: the version was recorded: $(version)"

if [[ $failures -gt 0 ]]; then
  echo "--- idioms log" >&2; cat "$work/idioms/log.txt" >&2
  echo "--- failing log" >&2; cat "$work/failing/log.txt" >&2
  exit 1
fi
echo "the commit idioms end as on Oracle or fail loudly"
