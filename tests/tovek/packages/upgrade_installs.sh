#!/bin/bash
# What an upgrade installs is what its scripts wrote: packages made with scripts/make-package,
# run through the real "tovek -execute" against the test cluster, and the database then read
# from a second, plain client (psql):
#   routines  a procedure an item creates is stored byte for byte and behaves for psql as
#             psql's own; a committing procedure the database already had is callable; a block
#             that commits every row
#   transactions  SET CONSTRAINTS as the first statement after a commit; a query whose function
#             writes, with and without a transaction open
#   server    the server's own statements (REFRESH, REINDEX, VACUUM, VALUES, TABLE) run
#   upgrade_installs.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
set -euo pipefail
. "$(dirname "$0")/package_lib.sh" "$1" "$2"

# --- Routines that commit and roll back.
items="$work/routines/items/Upd1.0.1.0.0"
mkdir -p "$items"
cat >"$items/010_routines.sql" <<'SQL'
-- 010: an order procedure that commits or rolls back
create table app_order (id integer primary key, amount integer);
create or replace procedure place_order(p_id integer, p_amount integer) language plpgsql as $body$
begin
  insert into app_order values (p_id, p_amount);
  if p_amount <= 0 then
    rollback;
    return;
  end if;
  commit;
end
$body$;
/
SQL
# Items are Windows texts: the procedure's lines end in CR LF, as the runner's statements do.
sed -i 's/$/\r/' "$items/010_routines.sql"
cat >"$items/020_calls.sql" <<'SQL'
-- 020: the application's own committing procedure, called with work pending, and a block
insert into app_log values ('before the call');
call app_commits('called');
begin
  insert into app_log values ('block');
  for i in 1 .. 100 loop
    insert into app_loop values (i);
    commit;
  end loop;
end;
/
insert into app_log values ('after the block');
SQL
super -c "DROP TABLE IF EXISTS app_order; DROP PROCEDURE IF EXISTS place_order(integer, integer);
          DROP TABLE IF EXISTS app_log; CREATE TABLE app_log (note text);
          DROP TABLE IF EXISTS app_loop; CREATE TABLE app_loop (id integer primary key);
          CREATE OR REPLACE PROCEDURE app_commits(p_note text) LANGUAGE plpgsql AS \$\$
          BEGIN INSERT INTO app_log VALUES (p_note); COMMIT; END \$\$;
          GRANT ALL ON app_log, app_loop TO tovek_owner"
package routines
rc="$(run routines)"
[[ "$rc" == 0 ]] || fail "routines package: exit code $rc: $(cat "$work/routines/stderr")"
grep -q "ORA-" "$work/routines/log.txt" && fail "routines package: an error: $(grep ORA- "$work/routines/log.txt")"
# The body between the dollar quotes, read from the item with perl and from the server's catalogue.
want="$(perl -0ne 'print $1 if /\$body\$(.*?)\$body\$/s' "$items/010_routines.sql" | md5sum | cut -d' ' -f1)"
got="$(super -c "SELECT md5(prosrc) FROM pg_proc WHERE proname = 'place_order'")"
[[ "$want" == "$got" ]] ||
  fail "routines package: the procedure is stored otherwise: $(super -c "SELECT prosrc FROM pg_proc WHERE proname = 'place_order'")"
# psql, given the same statement from the same file, stores the same text.
perl -0ne 'print $1 if /(create or replace procedure.*?\$body\$;)/s' "$items/010_routines.sql" |
  sed 's/place_order/psql_place_order/' >"$work/routines/psql.sql"
super -f "$work/routines/psql.sql"
[[ "$(super -c "SELECT md5(prosrc) FROM pg_proc WHERE proname = 'psql_place_order'")" == "$got" ]] ||
  fail "routines package: psql stores the procedure otherwise: $(super -c "SELECT prosrc FROM pg_proc WHERE proname = 'psql_place_order'" | od -c | head)"
super -c "DROP PROCEDURE IF EXISTS psql_place_order(integer, integer)"
# The application, in autocommit, calls it: the rolled-back order is gone, and the session holds
# no lock of the program's.
out="$(super -c "CALL place_order(1, 10)" -c "CALL place_order(2, -5)" \
  -c "SELECT string_agg(id::text, ',' ORDER BY id) FROM app_order" \
  -c "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()")"
[[ "$out" == $'1\n0' ]] || fail "routines package: psql's calls of the procedure left: $out"
[[ "$(super -c "SELECT string_agg(note, ',' ORDER BY note) FROM app_log")" == \
  "after the block,before the call,block,called" ]] ||
  fail "routines package: the log rows: $(super -c "SELECT string_agg(note, ',') FROM app_log")"
[[ "$(super -c "SELECT count(*) FROM app_loop")" == 100 ]] ||
  fail "routines package: the loop's rows: $(super -c "SELECT count(*) FROM app_loop")"
super -c "DROP TABLE IF EXISTS app_order; DROP PROCEDURE IF EXISTS place_order(integer, integer);
          DROP PROCEDURE IF EXISTS app_commits(text)"

# --- Statements whose meaning must not depend on an open transaction.
items="$work/transactions/items/Upd1.0.1.0.0"
mkdir -p "$items"
cat >"$items/010_deferred.sql" <<'SQL'
-- 010: a child before its parent, the check deferred to the commit
insert into app_parent values (1);
commit;
set constraints all deferred;
insert into app_child values (10, 2);
insert into app_parent values (2);
commit;
SQL
cat >"$items/020_writing_query.sql" <<'SQL'
-- 020: a query whose function writes, with no transaction open and with one open
create or replace function app_note(p_note text) returns integer language plpgsql as $body$
begin
  insert into app_noted values (p_note);
  return 1;
end
$body$;
/
select app_note('alone, rolled back') from dual;
rollback;
insert into app_parent values (3);
select app_note('in a transaction, rolled back') from dual;
rollback;
select app_note('alone, committed') from dual;
commit;
insert into app_parent values (4);
select app_note('in a transaction, committed') from dual;
commit;
SQL
super -c "DROP TABLE IF EXISTS app_noted; CREATE TABLE app_noted (note text); GRANT ALL ON app_noted TO tovek_owner"
super -c "DROP TABLE IF EXISTS app_child; DROP TABLE IF EXISTS app_parent;
          CREATE TABLE app_parent (id integer primary key);
          CREATE TABLE app_child (id integer primary key, parent integer
            REFERENCES app_parent DEFERRABLE INITIALLY IMMEDIATE);
          GRANT ALL ON app_parent, app_child TO tovek_owner"
package transactions
rc="$(run transactions)"
[[ "$rc" == 0 ]] || fail "transactions package: exit code $rc: $(grep ORA- "$work/transactions/log.txt")"
[[ "$(super -c "SELECT count(*) FROM app_child")" == 1 ]] ||
  fail "transactions package: the deferred child is missing"
# The rows a query's function wrote belong to the transaction, open before it or not.
[[ "$(super -c "SELECT string_agg(note, ',' ORDER BY note) FROM app_noted")" == \
  "alone, committed,in a transaction, committed" ]] ||
  fail "transactions package: the function's rows: $(super -c "SELECT string_agg(note, ',' ORDER BY note) FROM app_noted")"
super -c "DROP TABLE IF EXISTS app_child; DROP TABLE IF EXISTS app_parent; DROP TABLE IF EXISTS app_noted;
          DROP FUNCTION IF EXISTS app_note(text)"

# --- The server's own statements run, none is taken for a script command.
items="$work/server/items/Upd1.0.1.0.0"
mkdir -p "$items"
cat >"$items/010_server.sql" <<'SQL'
-- 010: a materialized view brought up to date, and the server's other statements
insert into app_src values (2);
commit;
refresh materialized view app_mv;
reindex table app_src;
vacuum app_src;
values (6 * 7);
table app_mv;
SQL
super -c "DROP MATERIALIZED VIEW IF EXISTS app_mv; DROP TABLE IF EXISTS app_src;
          CREATE TABLE app_src (id integer primary key); INSERT INTO app_src VALUES (1);
          CREATE MATERIALIZED VIEW app_mv AS SELECT id FROM app_src;
          ALTER TABLE app_src OWNER TO tovek_owner; ALTER MATERIALIZED VIEW app_mv OWNER TO tovek_owner"
package server
rc="$(run server)"
[[ "$rc" == 0 ]] || fail "server package: exit code $rc: $(grep ORA- "$work/server/log.txt")"
[[ "$(super -c "SELECT string_agg(id::text, ',' ORDER BY id) FROM app_mv")" == 1,2 ]] ||
  fail "server package: the view was not refreshed: $(super -c "SELECT string_agg(id::text, ',') FROM app_mv")"
grep -Eq $'^ *42 *\r?$' "$work/server/log.txt" || fail "server package: VALUES gave no row in the log"
super -c "DROP MATERIALIZED VIEW IF EXISTS app_mv; DROP TABLE IF EXISTS app_src"

if [[ $failures -gt 0 ]]; then
  for log in "$work"/*/log.txt; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
fi
echo "what the packages installed is what their scripts wrote"
