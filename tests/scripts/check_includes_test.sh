#!/bin/bash
# The include check passes the project as it is and refuses, naming file and header, each include
# that runs against the direction: a table of (file, include, expected refusal).
set -euo pipefail
checker="$1"
project="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$checker" "$project" || { echo "FAIL: the project as it is was refused"; exit 1; }

cases=(
  "engine/script/OracleScript.h|engine/core/cAlgorithmPatch.h|refused"
  "engine/archive/ZipArchive.h|engine/reports/cReportLoading.h|refused"
  "doa/SqlText.cpp|shared/lib/uDB.h|refused"
  "platform/Registry.cpp|doa/OracleSession.h|refused"
  "backup/cDBBackup.cpp|tovek/cCMDCommands.h|refused"
  "shared/lib/uDB.cpp|shared/util/uString.h|refused"
  "shared/lib/libDOA.cpp|shared/class/cDictDataSet.h|refused"
  "shared/util/uString.cpp|shared/grid/DBGridEh.h|refused"
  "shared/grid/DBGridEh.cpp|shared/form/fTempl.h|refused"
  "shared/form/TPGN.cpp|shared/class/cGridCommander.h|refused"
  "shared/class/cGridCommander.cpp|shared/form/fTempl.h|kept"
  "shared/form/fSettingGrid.cpp|shared/grid/DBGridEh.h|kept"
  "shared/util/uUtilites.cpp|shared/lib/libDialogs.h|kept"
  "engine/core/cAlgorithmPatch.cpp|engine/script/OracleScript.h|kept"
  "tovek/main.cpp|backup/cDBBackup.h|kept"
)
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file included expected <<<"$entry"
  rm -rf "$work/src"
  cp -r "$project/src" "$work/src"
  [[ -e "$work/src/$file" && -e "$work/src/$included" ]] ||
    { echo "FAIL: fixture $file or $included is gone"; status=1; continue; }
  printf '#include "%s"\n' "$included" >>"$work/src/$file"
  if out="$("$checker" "$work" 2>&1)"; then got=kept; else got=refused; fi
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: $file including $included was $got, expected $expected: $out"
    status=1
  elif [[ "$got" == refused && "$out" != *"src/$file includes \"$included\""* ]]; then
    echo "FAIL: the refusal does not name $file and $included: $out"
    status=1
  fi
done
exit $status
