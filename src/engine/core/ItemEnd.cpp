/*
 * Decides how far a caught exception reaches for the item that threw it.
 */
#include "engine/core/ItemEnd.h"

#include "doa/OracleError.h"
#include "platform/Exceptions.h"

TItemEnd ItemEndOf(const std::exception &E, TFailureScope Scope) {
  const auto *oracle = dynamic_cast<const EOracleError *>(&E);
  // A lost Oracle connection wins over Item scope; any other error follows Scope.
  const bool connectionLost = oracle && oracle->ErrorCode() == oraConnectionLost;
  if (connectionLost || Scope == TFailureScope::Run)
    return TItemEnd::RunEnds(ExceptionMessage(E), connectionLost);
  return TItemEnd::Failed(ExceptionMessage(E));
}
