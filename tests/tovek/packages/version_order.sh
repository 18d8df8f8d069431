#!/bin/bash
# The order version folders run in, through the real "tovek -execute" against the test cluster,
# with packages made by scripts/make-package, the database read from psql:
#   order    folders 1.0.2, 1.0.9 and 1.0.10 (stored in text order: 1.0.10 first) run as their
#            versions go, each once, and the last one's version is recorded before the upgrade's
#   between  a stop after the last item of 1.0.9 records 1.0.9 and leaves 1.0.10 unrun; the
#            rerun applies 1.0.10 alone, so every folder ran exactly once
#   digits   one-digit folders keep the order they always had
#   version_order.sh <source folder> <build folder>    (TOVEK_TEST_DB=<cluster folder>,<port>)
. "$(dirname "$0")/package_lib.sh" "$@"

applied() { super -c "SELECT coalesce(string_agg(folder, ' ' ORDER BY n), '') FROM order_items"; }
setting() { super -c "SELECT coalesce(max(setting_value), '') FROM dict_setting WHERE setting_id = '$1'"; }
super -c "DROP TABLE IF EXISTS order_items; CREATE TABLE order_items (n serial, folder text);
          ALTER TABLE order_items OWNER TO tovek_owner"

# folders <package> <folder>...: two items in each folder, each inserting the folder's version.
folders() {
  local name="$1" folder
  shift
  for folder in "$@"; do
    printf "insert into order_items (folder) values ('%s');\n" "$folder" | item $name "Upd$folder/010_a.sql"
    printf "insert into order_items (folder) values ('%s');\n" "$folder" | item $name "Upd$folder/020_b.sql"
  done
}

# --- Whole runs.
folders order 1.0.10.0.0 1.0.2.0.0 1.0.9.0.0
package order
folders digits 1.0.3.0.0 1.0.1.0.0 1.0.2.0.0
package digits
for c in 'order|1.0.2.0.0 1.0.2.0.0 1.0.9.0.0 1.0.9.0.0 1.0.10.0.0 1.0.10.0.0' \
  'digits|1.0.1.0.0 1.0.1.0.0 1.0.2.0.0 1.0.2.0.0 1.0.3.0.0 1.0.3.0.0'; do
  IFS='|' read -r name want <<<"$c"
  super -c "DELETE FROM order_items"
  rc="$(run $name)"
  [[ "$rc" == 0 ]] || fail "$name: exit code $rc: $(cat "$work/$name/stderr")"
  [[ "$(applied)" == "$want" ]] || fail "$name: applied $(applied)"
  [[ "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
    fail "$name: versions $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"
  # The folders' log members (named after the time of the run and the folder) in the order
  # they ran.
  [[ "$(unzip -Z1 "$work/$name/log.zip" | sed 's/^[0-9]*//' | grep '^UPD' | tr '\n' ' ')" == \
    "$(for v in $want; do echo "UPD$v.txt"; done | uniq | tr '\n' ' ')" ]] ||
    fail "$name: the log members $(unzip -Z1 "$work/$name/log.zip" | tr '\n' ' ')"
done

# --- A stop between two folders, then the rerun.
folders between 1.0.10.0.0 1.0.9.0.0
package between
super -c "DELETE FROM order_items"
resetVersions
rc="$(execute between 'Upd1.0.9.0.0\020_b.sql')"
# Stopped at the folder's end as asked: its own exit code, not a failure's.
[[ "$rc" == 6 ]] || fail "between: the stopped run's exit code $rc: $(cat "$work/between/stderr")"
[[ "$(applied)" == "1.0.9.0.0 1.0.9.0.0" ]] || fail "between: the stopped run applied $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 1.0.9.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "between: after the stop $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"
rc="$(execute between)"
[[ "$rc" == 0 ]] || fail "between: the rerun's exit code $rc: $(cat "$work/between/stderr")"
[[ "$(applied)" == "1.0.9.0.0 1.0.9.0.0 1.0.10.0.0 1.0.10.0.0" ]] ||
  fail "between: after the rerun $(applied)"
[[ "$(setting PROGRAM_VERSION_QRV)" == 1.1.0.0 && -z "$(setting UPDATE_VERSION_QRV)" ]] ||
  fail "between: after the rerun $(setting PROGRAM_VERSION_QRV) '$(setting UPDATE_VERSION_QRV)'"

super -c "DROP TABLE IF EXISTS order_items"
if [[ $failures -gt 0 ]]; then
  for name in order digits between; do echo "--- $name" >&2; logOf $name >&2; done
  exit 1
fi
echo "every folder ran once, in version order"
