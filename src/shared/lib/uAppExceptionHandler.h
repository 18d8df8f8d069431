// The application's default handler in this system: an exception that left an event handler
// is shown in the error dialog with its message; a silent abort (EAbort) shows nothing.
#pragma once

#include <exception>

// Shows E as the default handler does (through the user-interaction seam).
void ShowApplicationException(std::exception_ptr E);
// Makes ShowApplicationException the handler of the application object.
void InstallApplicationExceptionHandler();
