#!/bin/bash
# Items that fail, through the real "tovek -execute" against the test cluster, checked from psql
# and in the log archives:
#   open     an item that ends inside a comment, a quoted text or a block (its "/" line never
#            came) runs what came before and fails, naming the item and the line where that
#            began; its folder's version is not recorded
#   many     5,000 and 10,000 failing statements in one item: the error member holds each
#            failure once (its heading, statement and error), so that its size doubles with them
#   stopped  SIGTERM during a long item of failures ends the run at once, in order (255), with
#            the failures so far and the reason in the error member, the folder's log in its
#            own member
#   failing_items.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

rows() { super -c "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM fail_items"; }
setting() { super -c "SELECT coalesce(max(setting_value), '') FROM dict_setting WHERE setting_id = '$1'"; }
# member <name> <suffix>: a member of the package's log archive as UTF-8 text.
member() {
  unzip -p "$work/$1/log.zip" "$(unzip -Z1 "$work/$1/log.zip" | grep "$2\$")" | iconv -f CP1251 -t UTF-8
}
super -c "DROP TABLE IF EXISTS fail_items; CREATE TABLE fail_items (id integer, note text);
          ALTER TABLE fail_items OWNER TO tovek_owner"

# --- Items that end inside something. Each inserts 1 before it and would insert 2 and 3 after;
# a later item of the folder still runs (4). name|the item's text|line|what the message says
while IFS='|' read -r name text line what; do
  printf '%b' "$text" | item "$name" Upd1.0.1.0.0/010_open.sql
  printf 'insert into fail_items values (4);\r\n' | item "$name" Upd1.0.1.0.0/020_after.sql
  package "$name"
  super -c "DELETE FROM fail_items"
  rc="$(run "$name")"
  [[ "$rc" == 255 ]] || fail "$name: exit code $rc: $(cat "$work/$name/stderr")"
  [[ "$(rows)" == 1,4 ]] || fail "$name: rows $(rows)"
  [[ "$(setting PROGRAM_VERSION_QRV)" == 1.0.0.0 ]] || fail "$name: version recorded: $(setting PROGRAM_VERSION_QRV)"
  [[ "$(setting UPDATE_VERSION_QRV)" == 1.0.1.0.0 ]] || fail "$name: update row '$(setting UPDATE_VERSION_QRV)'"
  message="Елемент \"Upd1.0.1.0.0\\010_open.sql\", рядок $line: $what"
  for part in UPD1.0.1.0.0.txt ErrantScripts.txt; do
    member "$name" "$part" | grep -qF "$message" || fail "$name: no message in $part: $(member "$name" "$part")"
  done
  member "$name" ErrantScripts.txt | grep -qF "/* Помилка 1 елемента \"Upd1.0.1.0.0\\010_open.sql\", рядок $line */" ||
    fail "$name: no heading in the error member: $(member "$name" ErrantScripts.txt)"
done <<'CASES'
comment|insert into fail_items values (1);\r\n/* the old rows:\r\ninsert into fail_items values (2);\r\n*  /\r\ninsert into fail_items values (3);\r\n|2|коментар "/*" не закрито до кінця елемента, тож текст після нього не виконано
quote|insert into fail_items values (1);\r\nbegin\r\n  insert into fail_items values (2, 'it);\r\n/\r\ninsert into fail_items values (3);\r\n|3|лапки ' не закрито до кінця елемента, тож текст після них не виконано
block|insert into fail_items values (1);\r\n-- the rows\r\ndo $$ begin\r\n  insert into fail_items values (2);\r\nend $$;\r\ninsert into fail_items values (3);\r\n|3|блок не завершено рядком "/" до кінця елемента, тож його не виконано
CASES

# --- Many failures in one item: the member grows as the failures do, not as their square.
for n in 5000 10000; do
  awk -v n=$n 'BEGIN { for (i = 0; i < n; i++)
    printf "insert into fail_missing (id, note) values (%d, '"'"'a failing row'"'"');\r\n", i }' |
    item "many$n" Upd1.0.1.0.0/010_many.sql
  package "many$n"
  rc="$(run "many$n")"
  [[ "$rc" == 255 ]] || fail "many$n: exit code $rc"
  member "many$n" ErrantScripts.txt >"$work/many$n/errors.txt"
  # Every failure once: its heading with its line, its statement and its error.
  [[ "$(grep -c '^ORA-00942' "$work/many$n/errors.txt")" == "$n" ]] ||
    fail "many$n: $(grep -c '^ORA-00942' "$work/many$n/errors.txt") errors in the member"
  # Failure k is the statement of line k; after its heading comes its echo (after the item's
  # banner for the first).
  awk -v n=$n '/^\/\* Помилка [0-9]+ елемента "Upd1\.0\.1\.0\.0\\010_many\.sql", рядок [0-9]+ \*\/\r$/ {
      k++; split($0, w, " "); if (w[3] != k || w[7] != k) bad = bad " " k
      getline; while ($0 ~ /^\/\*/) getline
      if ($0 !~ "^insert into fail_missing \\(id, note\\) values \\(" k - 1 ", ") bad = bad " s" k }
    END { if (k != n || bad) { print k " headings, wrong:" substr(bad, 1, 80); exit 1 } }' \
    "$work/many$n/errors.txt" || fail "many$n: the headings and statements of the failures"
done
size5="$(stat -c %s "$work/many5000/errors.txt")"
size10="$(stat -c %s "$work/many10000/errors.txt")"
# Twice the failures, twice the member (a little more for the longer numbers); their square
# would make it four times.
(( size10 * 100 <= size5 * 215 && size10 * 100 >= size5 * 195 )) ||
  fail "many: the error member is $size5 bytes for 5,000 failures and $size10 for 10,000"

# --- A stop signal during a long item of failures.
awk 'BEGIN { for (i = 0; i < 200000; i++)
  printf "insert into fail_missing (id, note) values (%d, '"'"'a failing row'"'"');\r\n", i }' |
  item stopped Upd1.0.1.0.0/010_many.sql
package stopped
resetVersions
TEMP="$work/tmp" "$work/stopped/tovek-stopped" -execute "$work/stopped/log.zip" </dev/null \
  >"$work/stopped/stdout" 2>"$work/stopped/stderr" &
pid=$!
bg="$bg $pid"
# Once the folder is marked its item runs; the signal comes among its failures.
for _ in $(seq 300); do
  [[ -n "$(setting UPDATE_VERSION_QRV)" ]] && break
  sleep 0.1
done
sleep 1
kill -TERM $pid
# A guard against a run that never ends, not a measure of its pace.
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  fail "stopped: the run goes on a minute after SIGTERM"
  kill -KILL $pid
fi
rc=0
wait $pid || rc=$?
bg="${bg/ $pid/}"
[[ "$rc" == 255 ]] || fail "stopped: exit code $rc: $(cat "$work/stopped/stderr")"
grep -q "Модиф.кац.ю перервано сигналом SIGTERM" "$work/stopped/stderr" ||
  fail "stopped: the console does not say why: $(cat "$work/stopped/stderr")"
member stopped ErrantScripts.txt >"$work/stopped/errors.txt"
failed="$(grep -c '^ORA-00942' "$work/stopped/errors.txt")"
(( failed > 0 && failed < 200000 )) || fail "stopped: $failed failures in the error member"
grep -q "^Модифікацію перервано сигналом SIGTERM" "$work/stopped/errors.txt" ||
  fail "stopped: the error member does not say why: $(tail -3 "$work/stopped/errors.txt")"
[[ "$(setting UPDATE_VERSION_QRV)" == 1.0.1.0.0 ]] || fail "stopped: update row '$(setting UPDATE_VERSION_QRV)'"
# The folder's log is its own member, not the closing one's.
member stopped UPD1.0.1.0.0.txt >"$work/stopped/folder.txt"
member stopped ServiceScripts.txt >"$work/stopped/closing.txt"
grep -q '010_many.sql' "$work/stopped/folder.txt" ||
  fail "stopped: the folder's log is not in its member: $(unzip -Z1 "$work/stopped/log.zip" | tr '\n' ' ')"
grep -q '010_many.sql' "$work/stopped/closing.txt" &&
  fail "stopped: the folder's log is filed under ServiceScripts.txt"

[[ $failures -eq 0 ]] || exit 1
echo "failing items behave"
