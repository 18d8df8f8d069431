#!/bin/bash
# Script items as real archives hold them, in packages made with scripts/make-package and run
# through the real "tovek -execute" against the test cluster, checked in their log archives and
# from psql:
#   nul      a NUL byte inside a statement (first of its item, and further down): make-package
#            refuses the item, naming it and the line
#   bom      a UTF-8 byte-order mark before the first statement, stored as it is and converted
#   define   SET DEFINE OFF keeps "&" in stored text, SET DEFINE ON substitutes again
#   split    a stored function whose kind word comes after a comment that ends its first line
#   failures an item of many failing statements: the error member holds, for each failure,
#            its heading and the item's output since the failure before, byte for byte
#   big      a statement of 6 MB between two small ones: every byte of it reaches the table
#   odd_items.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
set -euo pipefail
. "$(dirname "$0")/package_lib.sh"

version() { super -c "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_QRV'"; }
# member <name> <suffix>: a member of the package's log archive as UTF-8 text.
member() {
  unzip -p "$work/$1/log.zip" "$(unzip -Z1 "$work/$1/log.zip" | grep "$2\$")" | iconv -f CP1251 -t UTF-8
}

# --- NUL bytes: make-package refuses the item, naming it and the line, and makes no package (the
# program's own refusal of such a package, before anything runs, is PackageCheck_dbtest's).
for c in '010_first.sql|1|delete from odd_nul\0 where a = 2;\r\ncommit;\r\n' \
  '020_later.sql|3|-- a note\r\ninsert into odd_nul values (4);\r\ndelete from odd_nul\0 where a = 3;\r\n'; do
  IFS='|' read -r file line text <<<"$c"
  name="nul$line"
  mkdir -p "$work/$name/items/Upd1.0.1.0.0"
  printf 'insert into odd_nul values (5);\r\n' >"$work/$name/items/Upd1.0.1.0.0/005_ok.sql"
  printf -- "$text" >"$work/$name/items/Upd1.0.1.0.0/$file"
  rc=0
  package $name --raw 2>"$work/$name/make.err" || rc=$?
  [[ "$rc" != 0 ]] || fail "$name: make-package took an item with a NUL byte"
  [[ ! -e "$work/$name/tovek-$name" ]] || fail "$name: make-package left the package"
  grep -qF "Елемент \"Upd1.0.1.0.0\\$file\", рядок $line: текст скрипта містить нульовий байт (0x00); елемент не виконано" \
    "$work/$name/make.err" || fail "$name: make-package's reason: $(cat "$work/$name/make.err")"
done

# --- Byte-order marks: an item stored as written, and one converted from UTF-8.
mkdir -p "$work/bom/items/Upd1.0.1.0.0" "$work/bom8/items/Upd1.0.1.0.0"
printf '\xEF\xBB\xBFinsert into odd_bom values (1);\r\ninsert into odd_bom values (2);\r\n' \
  >"$work/bom/items/Upd1.0.1.0.0/010_bom.sql"
printf '\xEF\xBB\xBFinsert into odd_bom values (3);\ninsert into odd_bom values (4);\n' \
  >"$work/bom8/items/Upd1.0.1.0.0/010_bom.sql"
super -c "DROP TABLE IF EXISTS odd_bom; CREATE TABLE odd_bom (a integer); GRANT ALL ON odd_bom TO tovek_owner"
package bom --raw
package bom8
for name in bom bom8; do
  rc="$(run $name)"
  [[ "$rc" == 0 ]] || fail "$name: exit code $rc: $(cat "$work/$name/stderr")"
  grep -q "^1 row inserted" "$work/$name/log.txt" || fail "$name: no statement ran"
done
[[ "$(super -c "SELECT string_agg(a::text, ',' ORDER BY a) FROM odd_bom")" == 1,2,3,4 ]] ||
  fail "bom: the rows: $(super -c "SELECT string_agg(a::text, ',' ORDER BY a) FROM odd_bom")"

# --- SET DEFINE OFF and ON.
mkdir -p "$work/define/items/Upd1.0.1.0.0"
cat >"$work/define/items/Upd1.0.1.0.0/010_define.sql" <<'SQL'
SET DEFINE OFF
insert into odd_define values (1, 'Plug&Play');
SET DEFINE ON
insert into odd_define values (2, 'Plug&Play');
set def off
insert into odd_define values (3, 'R&D');
SQL
super -c "DROP TABLE IF EXISTS odd_define; CREATE TABLE odd_define (id integer, note text);
          GRANT ALL ON odd_define TO tovek_owner"
package define
rc="$(run define)"
[[ "$rc" == 0 ]] || fail "define: exit code $rc: $(cat "$work/define/stderr")"
[[ "$(super -c "SELECT string_agg(note, ',' ORDER BY id) FROM odd_define")" == "Plug&Play,Plug,R&D" ]] ||
  fail "define: stored $(super -c "SELECT string_agg(note, ',' ORDER BY id) FROM odd_define")"

# --- A stored function whose kind word follows a line comment glued to the line before: its
# body's semicolons do not end it, only its slash line does.
mkdir -p "$work/split/items/Upd1.0.1.0.0"
cat >"$work/split/items/Upd1.0.1.0.0/010_function.sql" <<'SQL'
create or replace-- the answer
function odd_answer() returns integer as $$
begin
  return 42;
end;
$$ language plpgsql;
/
select odd_answer() from dual;
SQL
package split
rc="$(run split)"
[[ "$rc" == 0 ]] || fail "split: exit code $rc: $(grep -a 'ORA-' "$work/split/log.txt" | head -3)"
[[ "$(super -c "SELECT odd_answer()")" == 42 ]] || fail "split: the function was not created whole"

# --- Many failures in one item: entry k of the error member is a heading naming failure k, the
# item and its statement's line, then what the item wrote since failure k - 1 (from its banner
# for the first), up to the blank line after the k-th error, as the folder's member shows that
# output: the item's output is there once. The rollback's line follows, and the note that the
# folder stays marked ends the member. Failure k is the insert into odd_missing of line 4k - 2.
mkdir -p "$work/failures/items/Upd1.0.1.0.0"
awk 'BEGIN { for (i = 0; i < 300; i++) {
  printf "insert into odd_fail values (%d);\r\n", i
  if (i % 3 == 0) printf "insert into odd_missing values (%d);\r\n", i } }' \
  >"$work/failures/items/Upd1.0.1.0.0/010_failures.sql"
super -c "DROP TABLE IF EXISTS odd_fail; CREATE TABLE odd_fail (a integer); GRANT ALL ON odd_fail TO tovek_owner"
package failures
rc="$(run failures)"
[[ "$rc" == 255 ]] || fail "failures: exit code $rc"
member failures UPD1.0.1.0.0.txt |
  awk '/^\/\* Upd1\.0\.1\.0\.0\\010_failures\.sql \*\/\r$/ { on = 1; print previous }
       on && /^Час виконання/ { exit } on { print } { previous = $0 }' |
  awk '{ out = out $0 "\n" } /^ORA-/ { cut = 1; next }
       cut { k++; printf "/* Помилка %d елемента \"Upd1.0.1.0.0\\010_failures.sql\", рядок %d */\r\n%s\r\n", k, 4 * k - 2, out
             out = ""; cut = 0 }
       END { printf "Модифікація пройшла з помилками \r\n"
             printf "Каталог UPD1.0.1.0.0 (версія 1.0.1.0.0) встановлено не повністю: його позначку незавершеного встановлення залишено в базі даних, тож наступний запуск оновлення буде відхилено, доки базу даних не повернуто до стану перед цим запуском (з резервної копії).\r\n" }' >"$work/failures/expected.txt"
member failures ErrantScripts.txt >"$work/failures/errors.txt"
[[ "$(grep -c '^ORA-00942' "$work/failures/errors.txt")" == 100 ]] ||
  fail "failures: $(grep -c '^ORA-00942' "$work/failures/errors.txt") error lines in the error member"
cmp -s "$work/failures/expected.txt" "$work/failures/errors.txt" ||
  fail "failures: the error member differs: $(diff "$work/failures/expected.txt" "$work/failures/errors.txt" | head -5)"

# --- A big item: a statement of 6 MB between two small ones. The item's pages are given back
# while it is read; every byte of the long literal still reaches the table, in its order.
mkdir -p "$work/big/items/Upd1.0.1.0.0"
awk 'BEGIN { x = sprintf("%90s", ""); gsub(/ /, "x", x)
  for (i = 0; i < 60000; i++) printf "%sline %05d %s", (i ? "\r\n" : ""), i, x }' >"$work/big/literal.txt"
{
  printf "insert into odd_big values (1, 'перший');\r\ninsert into odd_big values (2, '"
  cat "$work/big/literal.txt"
  printf "');\r\ninsert into odd_big values (3, 'останній');\r\n"
} >"$work/big/items/Upd1.0.1.0.0/010_big.sql"
super -c "DROP TABLE IF EXISTS odd_big; CREATE TABLE odd_big (id integer, note text);
          GRANT ALL ON odd_big TO tovek_owner"
package big
rc="$(run big)"
[[ "$rc" == 0 ]] || fail "big: exit code $rc: $(cat "$work/big/stderr")"
[[ "$(super -c "SELECT md5(note) FROM odd_big WHERE id = 2")" == "$(md5sum <"$work/big/literal.txt" | cut -d' ' -f1)" ]] ||
  fail "big: the long literal differs, $(super -c "SELECT length(note) FROM odd_big WHERE id = 2") characters stored"
[[ "$(super -c "SELECT string_agg(note, ',' ORDER BY id) FROM odd_big WHERE id <> 2")" == "перший,останній" ]] ||
  fail "big: the small rows: $(super -c "SELECT string_agg(note, ',' ORDER BY id) FROM odd_big WHERE id <> 2")"

[[ $failures -eq 0 ]] || exit 1
echo "odd items behave"
