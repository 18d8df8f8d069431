// The application's data module on the test cluster, for the database tests of what works
// through the program's one session (dmMain).
#pragma once

#include "DbSession.h"
#include "shared/lib/dataMain.h"

#include <memory>

// A data module made the program's dmMain and logged on as the schema owner; dmMain goes back
// to null when the module goes, also when the logon fails or the test stops for want of the
// cluster.
inline std::unique_ptr<TdmMain> OpenTestModule() {
  testenv::UseTestDatabaseAsLocal();
  auto module = std::make_unique<TdmMain>();
  dmMain = module.get();
  LogOnAsOwner(*module->ossnMain);
  return module;
}
