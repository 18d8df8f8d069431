#!/bin/bash
# Upgrade packages made with scripts/make-package and run through the real "tovek -execute"
# against the test cluster, checked in their log archives and in the database:
#   clean   every kind of statement with its feedback line, ALTER SESSION after a banner
#   failing a block's ROLLBACK undoing the item's pending work, the Oracle number of each
#           common error (a deadlock and a busy row with a second session)
#   connect no password in any output after any form of CONNECT
#   long    a script item of 20,000 statements, one failing in the middle, logged to the byte
#   oracle_semantics.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_helpers.sh" "$@"

# --- The clean package.
mkdir -p "$work/clean/items/Upd1.0.1.0.0"
cp "$src/tests/engine/script/golden/feedback_every_kind.sql" "$work/clean/items/Upd1.0.1.0.0/010_every_kind.sql"
cat >"$work/clean/items/Upd1.0.1.0.0/020_session.sql" <<'SQL'
-- ============================================================
-- 020: dates as the reports print them
-- ============================================================
alter session set nls_date_format = 'DD.MM.YYYY';
select date '2024-03-05'::text as made from dual;
SQL
super -c "DROP TABLE IF EXISTS fb_copy; DROP TABLE IF EXISTS fb_t CASCADE"
package clean
rc="$(run clean)"
[[ "$rc" == 0 ]] || fail "clean package: exit code $rc: $(cat "$work/clean/stderr")"
expectLines "$work/clean/log.txt" "$src/tests/engine/script/golden/feedback_every_kind.txt" ||
  fail "clean package: the feedback of every statement kind"
printf 'Session altered\nMADE\n05.03.2024\n' >"$work/session.txt"
expectLines "$work/clean/log.txt" "$work/session.txt" || fail "clean package: alter session after a banner"
grep -q "ORA-" "$work/clean/log.txt" && fail "clean package: an error in the log: $(grep ORA- "$work/clean/log.txt")"
[[ "$(super -c "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_QRV'")" == 1.1.0.0 ]] ||
  fail "clean package: the version was not recorded"
[[ "$(super -c "SELECT b FROM fb_t")" == one ]] || fail "clean package: the block's update is missing"

# --- The failing package.
mkdir -p "$work/failing/items/Upd1.0.1.0.0"
cat >"$work/failing/items/Upd1.0.1.0.0/010_rollback_block.sql" <<'SQL'
-- 010: pending work, a failure, and a block that rolls back
insert into pkg_tx values (10);
insert into pkg_tx values (10);
insert into pkg_tx values (11);
begin
  insert into pkg_tx values (12);
  rollback;
end;
/
SQL
cat >"$work/failing/items/Upd1.0.1.0.0/020_errors.sql" <<'SQL'
-- 020: the common errors
insert into pkg_err (id, code) values (1, 'abcd');
insert into pkg_err (id, amount) values (1, 1234);
insert into pkg_err (id, code) values (1, 'x');
insert into pkg_err (id, need) values (1, null);
select 'abc'::integer from dual;
select to_date('abc', 'DD.MM.YYYY') from dual;
select '2020-13-45'::date from dual;
select 2147483647::integer + 1 from dual;
select no_such_column from pkg_err;
begin
  perform raise_application_error(-20101, 'Рахунок закрито');
end;
/
declare
  v integer;
begin
  select id into v from pkg_err where id = 0;
end;
/
declare
  v integer;
begin
  select id into v from generate_series(1, 2) id;
end;
/
select * from pkg_lock where id = 2 for update nowait;
update pkg_lock set n = 2 where id = 1;
select pg_advisory_lock(4242) from dual;
select pg_sleep(2) from dual;
update pkg_lock set n = 2 where id = 2;
SQL
super -c "DROP TABLE IF EXISTS pkg_tx; CREATE TABLE pkg_tx (a integer primary key);
          DROP TABLE IF EXISTS pkg_err;
          CREATE TABLE pkg_err (id integer primary key, code varchar(3) CHECK (code <> 'x'),
                                amount numeric(3), need integer NOT NULL DEFAULT 0);
          DROP TABLE IF EXISTS pkg_lock; CREATE TABLE pkg_lock (id integer primary key, n integer);
          INSERT INTO pkg_lock VALUES (1, 0), (2, 0);
          GRANT ALL ON pkg_tx, pkg_err, pkg_lock TO tovek_owner"
package failing
# A second session holds row 2 and, once the run holds row 1 (it says so with an advisory
# lock), wants row 1 too: the run, waiting for row 2 with the shorter deadlock timeout, is the
# one the server fails.
PGOPTIONS="-c client_min_messages=warning" psql -X -q -U tovek_super -d tovek >/dev/null 2>&1 <<'SQL' &
SET search_path = tovek_owner;
SET deadlock_timeout = '30s';
BEGIN;
UPDATE pkg_lock SET n = 1 WHERE id = 2;
DO $$ BEGIN
  FOR i IN 1 .. 600 LOOP
    EXIT WHEN EXISTS (SELECT FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242 AND granted);
    PERFORM pg_sleep(0.1);
  END LOOP;
END $$;
UPDATE pkg_lock SET n = 1 WHERE id = 1;
ROLLBACK;
SQL
bg=$!
sleep 1
rc="$(run failing)"
wait "$bg" || true
bg=""
[[ "$rc" != 0 ]] || fail "failing package: reported success"
log="$work/failing/log.txt"
for code in 00001 12899 01438 02290 01400 01722 01861 01847 01426 00904 01403 01422 00054 00060; do
  grep -q "^ORA-$code: " "$log" || fail "failing package: no ORA-$code in the log"
done
grep -q "^ORA-20101: Рахунок закрито" "$log" || fail "failing package: the user's own number"
grep -q "ORA-20000" "$log" && fail "failing package: a fallback number: $(grep ORA-20000 "$log")"
[[ "$(super -c "SELECT count(*) FROM pkg_tx")" == 0 ]] ||
  fail "failing package: rows kept: $(super -c "SELECT string_agg(a::text, ',') FROM pkg_tx")"
# The folder's version block commits on its own; the upgrade's final version is not recorded.
[[ "$(super -c "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_QRV'")" != 1.1.0.0 ]] ||
  fail "failing package: the final version was recorded"

# --- A package whose item connects: no form of CONNECT shows its password anywhere.
mkdir -p "$work/connect/items/Upd1.0.1.0.0"
cat >"$work/connect/items/Upd1.0.1.0.0/010_connect.sql" <<'SQL'
-- connect pkg_nobody/Pkg5ecretPw@tovek
CONNECT pkg_nobody/Pkg5ecretPw@tovek
connect	pkg_nobody/Pkg5ecretPw
conn pkg_nobody/Pkg5ecretPw as sysdba
SQL
package connect
rc="$(run connect)"
[[ "$rc" != 0 ]] || fail "connect package: reported success"
for f in log.txt stdout stderr; do
  grep -q "Pkg5ecretPw" "$work/connect/$f" &&
    fail "connect package: the password in $f: $(grep Pkg5ecretPw "$work/connect/$f")"
done

# --- A long script item, one statement failing in the middle: the folder's log member holds
# every statement with its feedback to the byte, the error member the output up to the failure
# and not past it, and nothing is left in TEMP.
mkdir -p "$work/long/items/Upd1.0.1.0.0"
n=20000; bad=12345
# The item, and what the log must say for each of its statements: the echo, the feedback or the
# error, a blank line after each.
awk -v n=$n -v bad=$bad -v item="$work/long/items/Upd1.0.1.0.0/010_long.sql" \
  -v want="$work/long/expected.txt" 'BEGIN {
  printf "create table long_items (id integer, note text);\r\n" >item
  printf "create table long_items (id integer, note text)\r\n\r\nTable created\r\n\r\n" >want
  for (i = 0; i < n; i++) {
    if (i == bad) {
      printf "insert into long_missing values (%d);\r\n", i >item
      printf "insert into long_missing values (%d)\r\n\r\nORA-00942\r\n\r\n", i >want
    } else {
      printf "insert into long_items values (%d, '\''row %d'\'');\r\n", i, i >item
      printf "insert into long_items values (%d, '\''row %d'\'')\r\n\r\n1 row inserted\r\n\r\n", i, i >want
    }
  }
}'
super -c "DROP TABLE IF EXISTS long_items"
package long
rc="$(run long)"
[[ "$rc" != 0 ]] || fail "long package: a failing statement reported success"
member() { unzip -p "$work/long/log.zip" "$(unzip -Z1 "$work/long/log.zip" | grep "$1\$")" | iconv -f CP1251 -t UTF-8; }
# The item's statements: from the line after its banner to the blank line before the timing,
# the error's text cut to its number.
member 'UPD1.0.1.0.0.txt' | awk '/^\/\* Upd1\.0\.1\.0\.0\\010_long\.sql \*\/\r$/ { on = 1; getline; next }
  on && /^Час виконання/ { exit } on { sub(/^ORA-00942:.*\r$/, "ORA-00942\r"); print }' |
  head -c -2 >"$work/long/statements.txt"
cmp -s "$work/long/expected.txt" "$work/long/statements.txt" ||
  fail "long package: the folder's log differs: $(diff "$work/long/expected.txt" "$work/long/statements.txt" | head -5)"
member 'ErrantScripts.txt' >"$work/long/errors.txt"
grep -q "^insert into long_items values ($((bad - 1)), 'row $((bad - 1))')" "$work/long/errors.txt" ||
  fail "long package: the output before the failure is not in the error member"
grep -q "^ORA-00942" "$work/long/errors.txt" || fail "long package: the error is not in the error member"
grep -q "values ($((bad + 1)), " "$work/long/errors.txt" &&
  fail "long package: the error member goes past the failure"
[[ "$(super -c "SELECT count(*) FROM long_items")" == $((n - 1)) ]] ||
  fail "long package: rows: $(super -c "SELECT count(*) FROM long_items")"
[[ -z "$(ls -A "$work/tmp")" ]] || fail "long package: left in TEMP: $(ls -A "$work/tmp")"
super -c "DROP TABLE IF EXISTS long_items"

if [[ $failures -gt 0 ]]; then
  echo "--- clean log" >&2; cat "$work/clean/log.txt" >&2
  echo "--- failing log" >&2; cat "$work/failing/log.txt" >&2
  exit 1
fi
echo "both packages behave as on Oracle"
