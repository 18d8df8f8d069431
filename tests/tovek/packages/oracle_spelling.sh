#!/bin/bash
# Texts written as Oracle's tools write them, in packages made with scripts/make-package, run
# through the real "tovek -execute" against the test cluster and read back from psql:
#   devices   a database db/ builds holds no event trigger nor any other object that acts on its
#             own; db/setup run over a database of an earlier build removes the old one
#   spelling  quoted upper-case names are the unquoted ones, a comment holding "/*" ends where
#             Oracle ends it (in a statement and in a block), a q-quote is a literal
#   session   SET ROLE then RESET ROLE: the next statements run as the owner again; DISCARD ALL
#             with nothing pending runs
#   lf        a routine of an item written with LF line ends is stored with them, byte for byte
#   define    after SET DEFINE ^, "&" is plain text and "^name" is substituted
#   server    the server's cursor statements run on the server and fail there, loudly
#   limits    an explicit cursor fetched after a COMMIT fails with ORA-01002, a committing
#             SECURITY DEFINER procedure with ORA-14552 after the pending work was committed
#   oracle_spelling.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
set -euo pipefail
. "$(dirname "$0")/package_lib.sh"

# --- What db/ builds acts on nothing by itself.
devices() { # <database>: event triggers, then functions (of no extension) that are one or that
  # take or read session locks, as the old device did
  psql -X -q -A -t -v ON_ERROR_STOP=1 -U tovek_super -d "$1" \
    -c "SELECT count(*) FROM pg_event_trigger" \
    -c "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
          AND NOT EXISTS (SELECT FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass
                            AND d.objid = p.oid AND d.deptype = 'e')
          AND (p.prorettype = 'event_trigger'::regtype OR p.prosrc ~* 'pg_advisory|pg_locks')"
}
[[ "$(devices tovek)" == $'0\n0' ]] || fail "devices: the test database holds: $(devices tovek)"
# A database built by an earlier db/ had the event trigger: db/setup run again takes it away.
super -c "DROP DATABASE IF EXISTS tovek_devices WITH (FORCE)" \
  -c "CREATE DATABASE tovek_devices OWNER tovek_owner TEMPLATE template0"
psql -X -q -v ON_ERROR_STOP=1 -U tovek_super -d tovek_devices <<'SQL'
CREATE SCHEMA tovek_compat;
CREATE FUNCTION tovek_compat.ddl_requests_commit() RETURNS event_trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_lock_shared(1953461867, 1)
  WHERE NOT EXISTS (SELECT FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()
                      AND classid = 1953461867 AND objid = 1 AND objsubid = 2);
END;
$$;
CREATE EVENT TRIGGER tovek_ddl_requests_commit ON ddl_command_end
  EXECUTE FUNCTION tovek_compat.ddl_requests_commit();
SQL
[[ "$(devices tovek_devices)" == $'1\n1' ]] || fail "devices: the old device was not made: $(devices tovek_devices)"
"$src/db/setup" "$PGHOST" "$PGPORT" tovek_devices tovek_owner >/dev/null
[[ "$(devices tovek_devices)" == $'0\n0' ]] || fail "devices: db/setup left: $(devices tovek_devices)"
# A DDL of any client takes no lock of the program's.
locks="$(psql -X -q -A -t -v ON_ERROR_STOP=1 -U tovek_super -d tovek_devices \
  -c "CREATE TABLE probe_ddl (a integer)" \
  -c "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()")"
[[ "$locks" == 0 ]] || fail "devices: a DDL took $locks advisory locks"
super -c "DROP DATABASE tovek_devices WITH (FORCE)"

# --- One package, an item for each idiom (items written with LF line ends).
items="$work/oracle/items/Upd1.0.1.0.0"
mkdir -p "$items"
item oracle Upd1.0.1.0.0/010_names.sql <<'SQL'
create table "PROBE_UPPER" ("ID" numeric(10) primary key, "NOTE" varchar(40));
insert into probe_upper (id, note) values (1, 'one');
insert into "PROBE_UPPER" ("ID", "NOTE") values (2, '"PROBE_UPPER" stays as written');
update Probe_Upper set "NOTE" = "NOTE" || '.' where "ID" = 2;
create table "Probe_Mixed" ("Id" integer);
SQL
item oracle Upd1.0.1.0.0/020_comments.sql <<'SQL'
/* an old note /* kept here */ update probe_upper set note = 'updated' where id = 1;
begin
  /* a note /* inside a block */
  update probe_upper set note = note || '!' where id = 1;
end;
/
insert into probe_upper values (3, q'[it's /* no comment */]');
SQL
item oracle Upd1.0.1.0.0/030_session.sql <<'SQL'
set role probe_spelling_role;
insert into tovek_owner.probe_roles values (1, current_user);
reset role;
insert into probe_roles values (2, current_user);
commit;
discard all;
insert into probe_roles values (3, current_user);
SQL
item oracle Upd1.0.1.0.0/040_lf_routine.sql <<'SQL'
create or replace function probe_lines() returns text language sql as $body$
select 'first line
second line'::text
$body$;
/
SQL
item oracle Upd1.0.1.0.0/050_define.sql <<'SQL'
set define ^
define who = World
insert into probe_define values (1, 'Plug&Play');
insert into probe_define values (2, 'Hello ^who');
set define on
define what = Play
insert into probe_define values (3, 'Plug and &what');
SQL
super -c "DROP TABLE IF EXISTS probe_upper, \"PROBE_UPPER\", \"Probe_Mixed\", probe_roles, probe_define;
          DROP FUNCTION IF EXISTS probe_lines();
          CREATE TABLE probe_roles (id integer, who text); CREATE TABLE probe_define (id integer, note text);
          GRANT ALL ON probe_roles, probe_define TO tovek_owner"
super -c "DO \$\$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'probe_spelling_role')
          THEN CREATE ROLE probe_spelling_role; END IF; END \$\$;
          GRANT probe_spelling_role TO tovek_owner; GRANT INSERT ON probe_roles TO probe_spelling_role;
          GRANT USAGE ON SCHEMA tovek_owner TO probe_spelling_role"
grep -q $'\r' "$items/040_lf_routine.sql" && fail "lf: the item was written with CR"
package oracle
rc="$(run oracle)"
[[ "$rc" == 0 ]] || fail "oracle: exit code $rc: $(cat "$work/oracle/stderr")"
grep -q "ORA-" "$work/oracle/log.txt" && fail "oracle: an error: $(grep ORA- "$work/oracle/log.txt")"
q() { super -c "$1"; }
[[ "$(q "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class
          WHERE relnamespace = 'tovek_owner'::regnamespace AND relname ILIKE 'probe\_%' AND relkind = 'r'
            AND relname NOT IN ('probe_roles', 'probe_define')")" == "Probe_Mixed,probe_upper" ]] ||
  fail "spelling: the tables: $(q "SELECT string_agg(relname, ',') FROM pg_class WHERE relname ILIKE 'probe\_%'")"
[[ "$(q "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute
          WHERE attrelid = 'probe_upper'::regclass AND attnum > 0")" == "id,note" ]] ||
  fail "spelling: the columns: $(q "SELECT string_agg(attname, ',') FROM pg_attribute WHERE attrelid = 'probe_upper'::regclass AND attnum > 0")"
want=$'1|updated!\n2|"PROBE_UPPER" stays as written.\n3|it\'s /* no comment */'
got="$(q "SELECT id || '|' || note FROM probe_upper ORDER BY id")"
[[ "$got" == "$want" ]] || fail "spelling: the rows: $got"
got="$(q "SELECT string_agg(id || '=' || who, ',' ORDER BY id) FROM probe_roles")"
[[ "$got" == "1=probe_spelling_role,2=tovek_owner,3=tovek_owner" ]] || fail "session: the rows: $got"
# The routine's body, read from the item with perl and from the server's catalogue.
want="$(perl -0ne 'print $1 if /\$body\$(.*?)\$body\$/s' "$items/040_lf_routine.sql" | md5sum | cut -d' ' -f1)"
[[ "$(q "SELECT md5(prosrc) FROM pg_proc WHERE proname = 'probe_lines'")" == "$want" ]] ||
  fail "lf: the function is stored otherwise: $(q "SELECT prosrc FROM pg_proc WHERE proname = 'probe_lines'" | od -c | head -5)"
[[ "$(q "SELECT probe_lines() = 'first line' || chr(10) || 'second line'")" == t ]] ||
  fail "lf: the literal's value: $(q "SELECT probe_lines()" | od -c | head -3)"
got="$(q "SELECT string_agg(id || '=' || note, ',' ORDER BY id) FROM probe_define")"
[[ "$got" == "1=Plug&Play,2=Hello World,3=Plug and Play" ]] || fail "define: the rows: $got"

# --- The server's cursor statements are no script commands: each runs, and fails, on the server.
mkdir -p "$work/server/items/Upd1.0.1.0.0"
item server Upd1.0.1.0.0/010_cursors.sql <<'SQL'
fetch next from probe_no_cursor;
close probe_no_cursor;
SQL
package server
rc="$(run server)"
[[ "$rc" == 255 ]] || fail "server: exit code $rc, not 255"
# Each statement's echo is followed by the server's refusal of that statement.
for statement in "fetch next from probe_no_cursor" "close probe_no_cursor"; do
  answer="$(awk -v s="$statement" '{ sub(/[ \r]+$/, "") } found && NF { print; exit } $0 == s { found = 1 }' \
    "$work/server/log.txt")"
  [[ "$answer" =~ ^ORA-[0-9]{5}:\ .*cursor\ \"probe_no_cursor\"\ does\ not\ exist ]] ||
    fail "server: $statement: answered [$answer]: $(cat "$work/server/log.txt")"
done

# --- What the server cannot do as Oracle does fails loudly, with Oracle's numbers: an explicit
# cursor fetched after a COMMIT, and a SECURITY DEFINER procedure that commits.
mkdir -p "$work/limits/items/Upd1.0.1.0.0"
item limits Upd1.0.1.0.0/010_cursor.sql <<'SQL'
declare
  c cursor for select id from probe_upper order by id;
  v integer;
begin
  open c;
  loop
    fetch c into v;
    exit when not found;
    insert into probe_fetched values (v);
    commit;
  end loop;
  close c;
end;
/
SQL
item limits Upd1.0.1.0.0/020_definer.sql <<'SQL'
create or replace procedure probe_definer() language plpgsql security definer as $body$
begin
  insert into probe_fetched values (100);
  commit;
end
$body$;
/
insert into probe_fetched values (99);
call probe_definer();
SQL
super -c "DROP TABLE IF EXISTS probe_fetched; CREATE TABLE probe_fetched (id integer);
          GRANT ALL ON probe_fetched TO tovek_owner"
package limits
rc="$(run limits)"
[[ "$rc" == 255 ]] || fail "limits: exit code $rc, not 255"
grep -q "^ORA-01002: " "$work/limits/log.txt" ||
  fail "limits: the cursor's fetch after the commit: $(grep -a ORA- "$work/limits/log.txt")"
grep -q "^ORA-14552: " "$work/limits/log.txt" ||
  fail "limits: the definer's commit: $(grep -a ORA- "$work/limits/log.txt")"
# The first row was fetched and committed; the definer's call committed the pending row first.
got="$(super -c "SELECT string_agg(id::text, ',' ORDER BY id) FROM probe_fetched")"
[[ "$got" == "1,99" ]] || fail "limits: the rows kept: $got"
super -c "DROP TABLE probe_fetched; DROP PROCEDURE IF EXISTS probe_definer()"

super -c "DROP TABLE IF EXISTS probe_upper, \"Probe_Mixed\", probe_roles, probe_define;
          DROP FUNCTION IF EXISTS probe_lines(); DROP OWNED BY probe_spelling_role; DROP ROLE probe_spelling_role"
[[ $failures -eq 0 ]] || exit 1
echo "Oracle's spelling is read as Oracle reads it"
