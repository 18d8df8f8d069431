// What a thread does while it waits for something slow that is not a statement (a child process,
// a service on its way up or down, a long copy): a window serves its events through it, so that
// it repaints and answers its buttons meanwhile. One hook for the whole process, none by default:
// a console run waits as it always did.
#pragma once

#include <functional>

using TWaitHook = std::function<void()>;

// Sets the hook (empty: none). It is called only on the thread that set it, never from within
// itself, and at most about every twentieth of a second however often a waiter offers it.
void SetWaitHook(TWaitHook Hook);
// Offered by a waiter between two slices of its work; cheap when nothing is due.
void ServeWaitHook();
// Sleeps Msecs, calling the hook meanwhile (a plain sleep without one).
void SleepServing(int Msecs);
