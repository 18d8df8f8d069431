#!/bin/bash
# Exception handlers around transaction control, through the real "tovek -execute" against the
# test cluster, checked from psql and in the log archives:
#   kept     Oracle's logging handler (v_msg := substr(sqlerrm, ...); insert ...; raise;) over a
#            COMMIT, and a block that returns before its top-level COMMIT followed by a ROLLBACK:
#            the rows committed, the deleted rows back, exit 0, version recorded
#   refused  a COMMIT as dynamic SQL under a handler; a committing function under a block's
#            handler and under a batch loop's inner handler; a procedure whose COMMIT stands under
#            its own handler, created by the item and created outside the program, then called;
#            the logging handler re-raising the body's failure; SQLCODE and DUP_VAL_ON_INDEX in a
#            handler: each named in the log with its line, none of their rows kept, nothing
#            logged by a handler, exit 255, the version not recorded
#   handler_shapes.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

fresh() {
  super -c "DROP TABLE IF EXISTS shape_rows, shape_log, shape_keep;
            DROP FUNCTION IF EXISTS shape_commits(integer);
            DROP PROCEDURE IF EXISTS shape_load(integer), shape_load_outside(integer);
            CREATE TABLE shape_rows (item text, n integer);
            CREATE TABLE shape_log (step text, note text);
            CREATE TABLE shape_keep (id integer PRIMARY KEY);
            INSERT INTO shape_keep SELECT generate_series(1, 10);
            -- Created outside the program: the program meets them only when it calls them.
            CREATE FUNCTION shape_commits(p integer) RETURNS integer LANGUAGE plpgsql AS \$\$
              BEGIN INSERT INTO shape_rows VALUES ('function', p); COMMIT; RETURN p; END \$\$;
            CREATE PROCEDURE shape_load_outside(p integer) LANGUAGE plpgsql AS \$\$
            BEGIN
              INSERT INTO shape_rows VALUES ('outside', p);
              COMMIT;
            EXCEPTION
              WHEN OTHERS THEN
                INSERT INTO shape_log VALUES ('outside', sqlerrm);
            END \$\$;
            ALTER TABLE shape_rows OWNER TO tovek_owner; ALTER TABLE shape_log OWNER TO tovek_owner;
            ALTER TABLE shape_keep OWNER TO tovek_owner;
            ALTER FUNCTION shape_commits(integer) OWNER TO tovek_owner;
            ALTER PROCEDURE shape_load_outside(integer) OWNER TO tovek_owner" >/dev/null
}
rowsOf() { super -c "SELECT count(*) FROM shape_rows WHERE item = '$1'"; }
version() { super -c "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_QRV'"; }
inLog() { # inLog <package> <start of a line>: the line is in the package's log
  grep -qF -- "$2" "$work/$1/log.txt" || fail "$1: not in the log: $2"
}

# --- What runs as on Oracle.
item kept Upd1.0.1.0.0/010_logging_handler.sql <<'SQL'
declare
  v_msg varchar2(400);
begin
  insert into shape_rows values ('logged', 1);
  commit;
exception
  when others then
    v_msg := substr(sqlerrm, 1, 400);
    insert into shape_log values ('logged', v_msg);
    raise;
end;
/
SQL
item kept Upd1.0.1.0.0/020_return_before_commit.sql <<'SQL'
begin
  delete from shape_keep;
  if (select count(*) from shape_keep) = 0 then
    return;
  end if;
  commit;
end;
/
rollback;
SQL
package kept
fresh
rc="$(run kept)"
[[ "$rc" == 0 ]] || fail "kept: exit code $rc: $(grep -h ORA- "$work/kept/log.txt" "$work/kept/stderr" | head -3)"
grep -q "ORA-" "$work/kept/log.txt" && fail "kept: an error in the log: $(grep ORA- "$work/kept/log.txt" | head -3)"
[[ "$(rowsOf logged)" == 1 ]] || fail "kept: the logging handler's block committed $(rowsOf logged) rows"
[[ "$(super -c "SELECT count(*) FROM shape_log")" == 0 ]] || fail "kept: the logging handler ran"
[[ "$(super -c "SELECT count(*) FROM shape_keep")" == 10 ]] ||
  fail "kept: the rows the block deleted before its return: $(super -c "SELECT count(*) FROM shape_keep") of 10 left"
[[ "$(version)" == 1.1.0.0 ]] || fail "kept: the version was not recorded"

# --- What the server cannot carry out fails loudly, before any of it runs where the text shows it.
item refused Upd1.0.1.0.0/010_dynamic_commit.sql <<'SQL'
begin
  insert into shape_rows values ('dynamic', 1);
  execute 'commit';
exception
  when others then
    null;
end;
/
SQL
item refused Upd1.0.1.0.0/020_function.sql <<'SQL'
begin
  perform shape_commits(1);
exception
  when others then
    raise notice '%', sqlerrm;
end;
/
begin
  for i in 1 .. 3 loop
    begin
      perform shape_commits(i);
    exception
      when others then
        insert into shape_log values ('batch', sqlerrm);
    end;
  end loop;
end;
/
SQL
item refused Upd1.0.1.0.0/030_procedure.sql <<'SQL'
create procedure shape_load(p integer) language plpgsql as $$
begin
  insert into shape_rows values ('created', p);
  commit;
exception
  when others then
    insert into shape_log values ('created', sqlerrm);
end;
$$;
/
call shape_load_outside(1);
call shape_load_outside(2);
SQL
item refused Upd1.0.1.0.0/040_logging_handler_fails.sql <<'SQL'
declare
  v_msg varchar2(400);
begin
  insert into shape_rows values ('logged_failing', 1);
  perform 1 / 0;
  commit;
exception
  when others then
    v_msg := substr(sqlerrm, 1, 400);
    insert into shape_log values ('logged_failing', v_msg);
    raise;
end;
/
SQL
item refused Upd1.0.1.0.0/050_oracle_names.sql <<'SQL'
begin
  insert into shape_rows values ('sqlcode', 1);
  commit;
exception
  when others then
    insert into shape_log values ('sqlcode', sqlcode);
    raise;
end;
/
begin
  insert into shape_rows values ('dup_val', 1);
  commit;
exception
  when dup_val_on_index then
    null;
end;
/
SQL
package refused
fresh
rc="$(run refused)"
[[ "$rc" == 255 ]] || fail "refused: exit code $rc"
inLog refused "ORA-14552: EXECUTE at line 3 of the block runs a transaction command, which the server never runs as dynamic SQL"
# The server's refusal names the function and its line, and the statement of the block that called it.
inLog refused 'Помилка 2 елемента "Upd1.0.1.0.0\020_function.sql", рядок 8'
inLog refused "PL/pgSQL function shape_commits(integer) line 2 at COMMIT"
inLog refused "PL/pgSQL function inline_code_block line 5 at PERFORM"
inLog refused "ORA-14552: COMMIT at line 4 of procedure SHAPE_LOAD stands under an exception handler of the procedure: the server ends no transaction under an exception handler, and the handler would hide that; the procedure was not created"
inLog refused 'Помилка 3 елемента "Upd1.0.1.0.0\030_procedure.sql", рядок 12'
inLog refused "ORA-14552: COMMIT at line 4 of procedure SHAPE_LOAD_OUTSIDE stands under an exception handler of the procedure: the server ends no transaction under an exception handler, and the handler would hide that; the call was not run"
inLog refused "ORA-01476: division by zero"
inLog refused "ORA-06550: line 6: SQLCODE is no name the server knows: write SQLSTATE (the failure's five-character code) instead; the block was not run"
inLog refused "ORA-06550: line 5: DUP_VAL_ON_INDEX is no name the server knows: write UNIQUE_VIOLATION instead; the block was not run"
[[ "$(super -c "SELECT count(*) FROM shape_rows")" == 0 ]] ||
  fail "refused: rows kept: $(super -c "SELECT item || ':' || n FROM shape_rows")"
[[ "$(super -c "SELECT count(*) FROM shape_log")" == 0 ]] ||
  fail "refused: a handler hid a refusal: $(super -c "SELECT step || ': ' || note FROM shape_log")"
[[ "$(super -c "SELECT count(*) FROM pg_proc WHERE proname = 'shape_load'")" == 0 ]] ||
  fail "refused: the refused procedure was created"
[[ "$(version)" == 1.0.0.0 ]] || fail "refused: the version was recorded: $(version)"

if [[ $failures -gt 0 ]]; then
  echo "--- kept log" >&2; cat "$work/kept/log.txt" >&2
  echo "--- refused log" >&2; cat "$work/refused/log.txt" >&2
  exit 1
fi
echo "handlers never hide the server's refusal of a transaction command"
