# The helpers of the package tests, sourced by each: a private work folder, the test cluster's
# environment, a registry naming the server's folder, making a package of a folder of items with
# scripts/make-package, running it through the real "tovek -execute", and checking its log.
#   . package_lib.sh <source folder> <build folder>   (TOVEK_TEST_DB=<cluster folder>,<port>)
set -euo pipefail
src="$1"; build="$2"
cluster="${TOVEK_TEST_DB%,*}"; port="${TOVEK_TEST_DB#*,}"
work="$(mktemp -d)"
chmod 0700 "$work"
bg=""
# Background processes a test starts go into bg (pids separated by blanks).
# Volumes mounted in the work folder go into mounts.
mounts=""
cleanup() {
  [[ -n "$bg" ]] && kill $bg 2>/dev/null
  for m in $mounts; do umount "$m"; done
  [[ -n "${TOVEK_KEEP_WORK:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
export PGPASSFILE="$cluster/pgpass" PGHOST="$cluster/socket" PGPORT="$port" TOVEK_DATABASE=tovek
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
super() { # runs SQL as the superuser in the owner's schema
  PGOPTIONS="-c client_min_messages=warning" psql -X -q -A -t -v ON_ERROR_STOP=1 -U tovek_super -d tovek \
    -c "SET search_path = tovek_owner, tovek_compat, oracle, public" "$@"
}

# The machine's registry names the database server's folder, which the program checks.
mkdir -m 0700 "$work/registry" "$work/tmp"
cat >"$work/registry/HKEY_LOCAL_MACHINE.json" <<JSON
{"name": "", "values": [], "keys": [
 {"name": "SOFTWARE", "values": [], "keys": [
  {"name": "Dalmek", "values": [], "keys": [
   {"name": "InstalledComponents", "values": [], "keys": [
    {"name": "SERVER", "values": [{"name": "PATH", "type": "string", "data": "$cluster"}], "keys": []}
   ]}]}]}]}
JSON
export TOVEK_REGISTRY_DIR="$work/registry"

# package <name> [--raw]: makes $work/<name>/tovek-<name> from the items in $work/<name>/items
# (UTF-8 items converted, or with --raw stored byte for byte; verification on when needVerify=1;
# the range 1.0.0.0 to 1.1.0.0 unless begin and end say otherwise).
package() {
  local dir="$work/$1" convert=--utf8-items
  [[ "${2:-}" != --raw ]] || convert=""
  cat >"$dir/items/Init.ini" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PATCH>
  <PROGRAM_NAME>QRV</PROGRAM_NAME>
  <TYPE>3</TYPE>
  <DATABASE><USER>tovek_owner</USER></DATABASE>
  <VERSION><RANGE><BEGIN>${begin:-1.0.0.0}</BEGIN><END>${end:-1.1.0.0}</END></RANGE><MAIN_MODULE></MAIN_MODULE></VERSION>
  <UPD_PROGRAM_VERSION>${end:-1.1.0.0}</UPD_PROGRAM_VERSION>
  <PROG_VER_PARAM_NAME>PROGRAM_VERSION_QRV</PROG_VER_PARAM_NAME>
</PATCH>
XML
  printf '[Form]\nFormCaption=Перевірка\nSchemeLogin=tovek_owner\nSchemePassword=\nProgName=QRV\nIsNeedVerify=%s\n' "${needVerify:-0}" \
    >"$dir/params.ini"
  TOVEK_PACKAGE_PASSWORD="$(head -c 30 /dev/urandom | base64 | tr -dc 'A-Z0-9' | head -c 20)" \
    "$src/scripts/make-package" --build "$build" $convert "$dir/items" "$dir/params.ini" \
    "$dir/tovek-$1" >/dev/null
}

# item <package> <folder>/<file>: the item's text from standard input.
item() { mkdir -p "$(dirname "$work/$1/items/$2")"; cat >"$work/$1/items/$2"; }
# logOf <package>: the last run's log and printed lines.
logOf() { cat "$work/$1/log.txt" "$work/$1/stdout" "$work/$1/stderr"; }

# resetVersions: the installed version 1.0.0.0 and no update row.
resetVersions() {
  super -c "DELETE FROM dict_setting WHERE setting_id IN ('PROGRAM_VERSION_QRV', 'UPDATE_VERSION_QRV');
            INSERT INTO dict_setting VALUES ('PROGRAM_VERSION_QRV', '1.0.0.0')"
}

# run <name>: resets the versions and runs the package unattended (execute).
run() {
  resetVersions
  execute "$1"
}

# execute <name> [stop after]: runs the package unattended, standard input from /dev/null,
# TEMP $temp ($work/tmp when unset); prints its exit code; the log archive's members become
# UTF-8 text in $work/<name>/log.txt.
execute() {
  local dir="$work/$1" rc=0
  rm -f "$dir/log.zip"
  TEMP="${temp:-$work/tmp}" "$dir/tovek-$1" -execute "$dir/log.zip" "${@:2}" </dev/null \
    >"$dir/stdout" 2>"$dir/stderr" || rc=$?
  : >"$dir/log.txt"
  local member
  [[ -f "$dir/log.zip" ]] || { echo "$1: no log archive" >&2; echo "$rc"; return; }
  for member in $(unzip -Z1 "$dir/log.zip"); do
    unzip -p "$dir/log.zip" "$member" | iconv -f CP1251 -t UTF-8 >>"$dir/log.txt"
  done
  echo "$rc"
}

# expectLines <log> <file>: every non-empty line of the file appears in the log, in order.
expectLines() {
  awk 'NR == FNR { sub(/ +$/, ""); if (length($0)) want[++n] = $0; next }
       { sub(/[ \r]+$/, "") } i < n && $0 == want[i + 1] { i++ }
       END { if (i < n) { print "missing from the log: [" want[i + 1] "]"; exit 1 } }' "$2" "$1"
}

# holdLocks <name> <statement>: a second client (application name <name>) runs the statement in
# a transaction it keeps open for two minutes, holding its locks; returns once it holds them.
# releaseLocks <name> ends that client's session.
holdLocks() {
  PGAPPNAME="$1" PGOPTIONS="-c client_min_messages=warning" psql -X -q -U tovek_super -d tovek \
    -c "SET search_path = tovek_owner" -c "BEGIN" -c "$2" -c "SELECT pg_sleep(120)" >/dev/null 2>&1 &
  bg="$bg $!"
  for _ in $(seq 100); do
    [[ "$(super -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = '$1'
                    AND query LIKE '%pg_sleep%'")" == 1 ]] && break
    sleep 0.1
  done
}
releaseLocks() {
  super -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '$1'" >/dev/null
}
