// The fixture of the report database tests: the application's data module logged on as the
// schema owner and a scripted user; what a test leaves uncommitted is rolled back.
#pragma once

#include "DbModule.h"
#include "shared/lib/uUserInteraction.h"

#include <gtest/gtest.h>
#include <memory>

class ReportDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    module = OpenTestModule();
    ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(ui);
  }
  void TearDown() override {
    SetUserInteraction(nullptr);
    if (module)
      module->ossnMain->Rollback();
    module.reset();
  }
  // Whether SetUp got as far as a logged-on module (no skip, no failure on the way).
  bool Ready() const { return module != nullptr && !IsSkipped() && !HasFatalFailure(); }

  std::unique_ptr<TdmMain> module;
  std::shared_ptr<TScriptedUserInteraction> ui;
};
