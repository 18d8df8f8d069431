/*
 * Shows any exception that reaches the application object in the error dialog, with its message
 * and no detail, except EAbort, which stays silent.
 */
#include "shared/lib/uAppExceptionHandler.h"

#include "doa/OracleDataSet.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/uUserInteraction.h"

namespace {

// Rethrowing is the only way to test the type held by an exception_ptr; the rethrow is caught
// inside this function.
bool isSilentAbort(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const EAbort &) {
    return true;
  } catch (...) {
    // Any other kind is shown.
  }
  return false;
}

} // namespace

void ShowApplicationException(std::exception_ptr E) {
  if (!E || isSilentAbort(E))
    return;
  ShowErrorDlg(MsgDialogCaption(mdtError), ExceptionMessage(E), QString());
}

void InstallApplicationExceptionHandler() {
  TApplication::SetExceptionHandler(ShowApplicationException);
}
