// The owner's session on the test cluster for the dataset tests, and a private registry store
// per test.
#pragma once

#include "DbSession.h"
#include "PrivateStores.h"

#include <memory>

inline std::unique_ptr<TOracleSession> OpenClassSession() { return OpenTestSession(); }
