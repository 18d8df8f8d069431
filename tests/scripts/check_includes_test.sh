#!/bin/bash
# The include check passes the project as it is and refuses, naming file and header, each include
# that runs against the direction, however its path is written and whatever the file's suffix.
set -euo pipefail
checker="$1"
project="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$checker" "$project" || { echo "FAIL: the project as it is was refused"; exit 1; }

# Each case: the file, the include as written in it, the header of src/ it names, whether the
# check refuses it, and "new" when the case writes the file itself (a suffix the tree has none of).
cases=(
  'engine/script/OracleScript.h|"engine/core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused'
  'engine/archive/ZipArchive.h|"engine/reports/cReportLoading.h"|engine/reports/cReportLoading.h|refused'
  'doa/SqlText.cpp|"shared/lib/uDB.h"|shared/lib/uDB.h|refused'
  'platform/Registry.cpp|"doa/OracleSession.h"|doa/OracleSession.h|refused'
  'backup/cDBBackup.cpp|"tovek/cCMDCommands.h"|tovek/cCMDCommands.h|refused'
  'shared/lib/uDB.cpp|"shared/util/uString.h"|shared/util/uString.h|refused'
  'shared/lib/libDOA.cpp|"shared/class/cDictDataSet.h"|shared/class/cDictDataSet.h|refused'
  'shared/util/uString.cpp|"shared/grid/DBGridEh.h"|shared/grid/DBGridEh.h|refused'
  'shared/grid/DBGridEh.cpp|"shared/form/fTempl.h"|shared/form/fTempl.h|refused'
  'shared/form/TPGN.cpp|"shared/class/cGridCommander.h"|shared/class/cGridCommander.h|refused'
  'shared/class/cGridCommander.cpp|"shared/form/fTempl.h"|shared/form/fTempl.h|kept'
  'shared/form/fSettingGrid.cpp|"shared/grid/DBGridEh.h"|shared/grid/DBGridEh.h|kept'
  'shared/util/uUtilites.cpp|"shared/lib/libDialogs.h"|shared/lib/libDialogs.h|kept'
  'engine/core/cAlgorithmPatch.cpp|"engine/script/OracleScript.h"|engine/script/OracleScript.h|kept'
  'tovek/main.cpp|"backup/cDBBackup.h"|backup/cDBBackup.h|kept'
  # The same header named in angle brackets, beside the including file, or through "..".
  'engine/script/OracleScript.h|<engine/core/cAlgorithmPatch.h>|engine/core/cAlgorithmPatch.h|refused'
  'engine/script/OracleScript.h|"../core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused'
  'engine/script/OracleScript.h|"./../core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused'
  'engine/script/OracleScript.cpp|"engine/script/../core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused'
  'engine/script/OracleScript.cpp|"../../../src/engine/core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused'
  'engine/core/cAlgorithmPatch.cpp|<engine/script/OracleScript.h>|engine/script/OracleScript.h|kept'
  'engine/core/cAlgorithmPatch.cpp|"../script/OracleScript.h"|engine/script/OracleScript.h|kept'
  'engine/core/cAlgorithmPatch.cpp|"engine/core/../script/OracleScript.h"|engine/script/OracleScript.h|kept'
  # A header, a source or a fragment of any suffix is judged as a .h or .cpp is.
  'engine/script/ScriptExtra.hpp|"engine/core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused|new'
  'engine/script/ScriptExtra.cc|"engine/core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused|new'
  'engine/script/ScriptExtra.inc|"../core/cAlgorithmPatch.h"|engine/core/cAlgorithmPatch.h|refused|new'
  'engine/core/CoreExtra.inc|"engine/script/OracleScript.h"|engine/script/OracleScript.h|kept|new'
)
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file written header expected made <<<"$entry"
  rm -rf "$work/src"
  cp -r "$project/src" "$work/src"
  if [[ "$made" == new ]]; then
    [[ ! -e "$work/src/$file" ]] || { echo "FAIL: fixture $file is no longer new"; status=1; continue; }
  else
    [[ -e "$work/src/$file" ]] || { echo "FAIL: fixture $file is gone"; status=1; continue; }
  fi
  [[ -e "$work/src/$header" ]] || { echo "FAIL: fixture $header is gone"; status=1; continue; }
  printf '#include %s\n' "$written" >>"$work/src/$file"
  if out="$("$checker" "$work" 2>&1)"; then got=kept; else got=refused; fi
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: $file including $written was $got, expected $expected: $out"
    status=1
  elif [[ "$got" == refused && "$out" != *"src/$file includes $written, that is $header,"* ]]; then
    echo "FAIL: the refusal does not name $file, $written and $header: $out"
    status=1
  fi
done
exit $status
