#!/bin/bash
# Where a block ends, through scripts/make-package and the real "tovek -execute" against the
# test cluster, the database read from psql:
#   crlf, lf  "create or replace" alone on a line and "function ..." on the next: one block up to
#             its "/" line with CR LF line ends as with LF; the function is stored and works
#   loneend   an "end;" line handed out alone (the rest of its block cut off before it) is a
#             failure of the item, never sent: the server would run it as a COMMIT, and the
#             insert pending before it is lost with the connection the item then ends
#   block_ends.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

rows() { super -c "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM block_items"; }
super -c "DROP TABLE IF EXISTS block_items; CREATE TABLE block_items (id integer);
          ALTER TABLE block_items OWNER TO tovek_owner;
          DROP FUNCTION IF EXISTS block_f()"

# --- The kind word on the line after "create or replace", with either line end.
for c in 'crlf|\r\n' 'lf|\n'; do
  IFS='|' read -r name eol <<<"$c"
  printf "create or replace${eol}function block_f() returns int as \$\$${eol}begin${eol}  insert into block_items values (10);${eol}  return 1;${eol}end;${eol}\$\$ language plpgsql;${eol}/${eol}select block_f() from dual;${eol}" |
    item $name Upd1.0.1.0.0/010_function.sql
  package $name --raw
  super -c "DELETE FROM block_items; DROP FUNCTION IF EXISTS block_f()"
  rc="$(run $name)"
  [[ "$rc" == 0 ]] || fail "$name: exit code $rc: $(cat "$work/$name/stderr")"
  [[ "$(rows)" == 10 ]] || fail "$name: rows $(rows)"
  [[ "$(super -c "SELECT tovek_owner.block_f()")" == 1 ]] || fail "$name: the function does not work"
  grep -q "Commit complete" "$work/$name/log.txt" && fail "$name: something ran as a commit"
done

# --- A lone "end;": refused, not sent; the pending insert before it is not committed by it.
printf 'insert into block_items values (20);\r\nend;\r\nselect pg_terminate_backend(pg_backend_pid()) from dual;\r\n' |
  item loneend Upd1.0.1.0.0/010_cut.sql
package loneend --raw
super -c "DELETE FROM block_items"
rc="$(run loneend)"
[[ "$rc" == 255 ]] || fail "loneend: exit code $rc: $(cat "$work/loneend/stderr")"
[[ -z "$(rows)" ]] || fail "loneend: committed rows $(rows)"
grep -q 'Рядок "end" стоїть окремо, поза блоком, якому мав би належати, і його не виконано: сервер виконав би його як COMMIT' \
  "$work/loneend/log.txt" || fail "loneend: the refusal is not in the log"
grep -q 'Помилка 1 елемента "Upd1.0.1.0.0\\010_cut.sql", рядок 2' "$work/loneend/log.txt" ||
  fail "loneend: the failure is not told with its item and line"
grep -q "Commit complete" "$work/loneend/log.txt" && fail "loneend: the end ran as a commit"

super -c "DROP TABLE IF EXISTS block_items; DROP FUNCTION IF EXISTS block_f()"
if [[ $failures -gt 0 ]]; then
  for name in crlf lf loneend; do echo "--- $name" >&2; logOf $name >&2; done
  exit 1
fi
echo "blocks end where their scripts say"
