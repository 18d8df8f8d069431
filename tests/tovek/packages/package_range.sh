#!/bin/bash
# Version folders judged against the package's range, through scripts/make-package and the real
# "tovek -execute" against the test cluster, the database read from psql:
#   hotfix   folders Upd1.1.4.0.1 to .3 for the range 1.1.4.0 - 1.1.5.0, which no installed
#            version of the range would ever run (the comparison stops at the shorter version),
#            and one below the range: refused, naming the folder and why; no package is left
#   above    a folder above the range's end (Upd3.0.0.0.0 for 1.0.0.0 - 2.0.0.0): refused
#   atend    folders at the end (Upd2.0.0.0.0 and Upd2.0.0.0.1 for a package to 2.0.0.0) run, in
#            order, and 2.0.0.0 is recorded; a stop after Upd2.0.0.0.0 and a rerun go on with
#            Upd2.0.0.0.1 alone; a stop after the last folder and a rerun record the end and
#            report the upgrade done; a further run is refused as out of range
#   package_range.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

applied() { super -c "SELECT coalesce(string_agg(folder, ' ' ORDER BY n), '') FROM range_items"; }
setting() { super -c "SELECT coalesce(max(setting_value), '') FROM dict_setting WHERE setting_id = '$1'"; }
super -c "DROP TABLE IF EXISTS range_items; CREATE TABLE range_items (n serial, folder text);
          ALTER TABLE range_items OWNER TO tovek_owner"

# folders <package> <version>...: one item in each folder Upd<version>, inserting its version.
folders() {
  local name="$1" version
  shift
  for version in "$@"; do
    printf "insert into range_items (folder) values ('%s');\n" "$version" |
      item $name "Upd$version/010_a.sql"
  done
}

# --- Packages make-package refuses, with the folder and the reason.
for c in 'hotfix|1.1.4.0|1.1.5.0|1.1.4.0.1 1.1.4.0.2 1.1.4.0.3|Каталог "Upd1.1.4.0.1" не буде встановлено ніколи: його версія 1.1.4.0.1 не вища за початок діапазону модифікації "1.1.4.0 - 1.1.5.0" (версії порівнюються до кінця коротшої, тож 1.1.4.0.1 і 1.1.4.0 рівні)' \
  'below|1.1.4.0|1.1.5.0|1.1.4.1.0 1.1.3.9.0|Каталог "Upd1.1.3.9.0" не буде встановлено ніколи: його версія 1.1.3.9.0 не вища за початок діапазону модифікації "1.1.4.0 - 1.1.5.0" (1.1.3.9.0 нижча за 1.1.4.0)' \
  'above|1.0.0.0|2.0.0.0|1.1.0.0.0 2.0.0.0.0 3.0.0.0.0|Каталог "Upd3.0.0.0.0" лежить за кінцем діапазону модифікації "1.0.0.0 - 2.0.0.0": його версія 3.0.0.0.0 вища за 2.0.0.0'; do
  IFS='|' read -r name begin end versions says <<<"$c"
  # shellcheck disable=SC2086
  folders $name $versions
  if begin="$begin" end="$end" package $name 2>"$work/$name/made.err"; then
    fail "$name: make-package made the package"
  fi
  grep -qF "$says" "$work/$name/made.err" || fail "$name: make-package says $(cat "$work/$name/made.err")"
  grep -q '\.cpp' "$work/$name/made.err" && fail "$name: the program's insides: $(cat "$work/$name/made.err")"
  [[ ! -e "$work/$name/tovek-$name" ]] || fail "$name: a refused package was left"
done

# --- Folders at the end of the range.
export begin=1.0.0.0 end=2.0.0.0
folders atend 1.1.0.0.0 2.0.0.0.0 2.0.0.0.1
package atend
folders last 1.1.0.0.0 2.0.0.0.0
package last
# A whole run.
super -c "DELETE FROM range_items"
rc="$(run atend)"
[[ "$rc" == 0 ]] || fail "atend: exit code $rc: $(cat "$work/atend/stderr")"
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0 2.0.0.0.1" ]] || fail "atend: applied $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 2.0.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "atend: versions $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"
# A stop after the first folder at the end (exit 6: stopped between folders), then the rerun:
# the second one runs alone.
super -c "DELETE FROM range_items"
resetVersions
rc="$(execute atend 'Upd2.0.0.0.0\010_a.sql')"
[[ "$rc" == 6 ]] || fail "atend: the stopped run's exit code $rc: $(cat "$work/atend/stderr")"
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0" ]] || fail "atend: the stopped run applied $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 2.0.0.0.0 ]] || fail "atend: after the stop $(setting PROGRAM_VERSION_QRV)"
rc="$(execute atend)"
[[ "$rc" == 0 ]] || fail "atend: the rerun's exit code $rc: $(cat "$work/atend/stderr")"
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0 2.0.0.0.1" ]] || fail "atend: after the rerun $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 2.0.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "atend: after the rerun $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"
# The upgrade is done: a further run is refused as out of range, nothing applied again.
rc="$(execute atend)"
[[ "$rc" != 0 ]] || fail "atend: a run after the end was taken"
grep -q "в діапазон модифікації \"1.0.0.0 - 2.0.0.0\"" "$work/atend/stderr" "$work/atend/log.txt" ||
  grep -q "в д.апазон мод.ф.кац.ї \"1.0.0.0 - 2.0.0.0\"" "$work/atend/stderr" ||
  fail "atend: the run after the end says $(cat "$work/atend/stderr")"
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0 2.0.0.0.1" ]] || fail "atend: after the end $(applied)"
# A stop after the last folder, which is at the end: the rerun has nothing left but the end.
super -c "DELETE FROM range_items"
resetVersions
rc="$(execute last 'Upd2.0.0.0.0\010_a.sql')"
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0" ]] || fail "last: the stopped run applied $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 2.0.0.0.0 ]] || fail "last: after the stop $(setting PROGRAM_VERSION_QRV) (exit code $rc)"
rc="$(execute last)"
[[ "$rc" == 0 ]] || fail "last: the rerun's exit code $rc: $(cat "$work/last/stderr")"
# The folders stopped after are not run again; the end is recorded.
[[ "$(applied)" == "1.1.0.0.0 2.0.0.0.0" ]] || fail "last: after the rerun $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 2.0.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "last: after the rerun $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"

super -c "DROP TABLE IF EXISTS range_items"
if [[ $failures -gt 0 ]]; then
  for name in atend last; do echo "--- $name" >&2; logOf $name >&2; done
  exit 1
fi
echo "every folder judged against the range"
