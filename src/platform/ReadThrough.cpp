#include "platform/ReadThrough.h"

#include <sys/mman.h>
#include <unistd.h>

TReadThrough::TReadThrough(const QByteArray &Bytes)
    : FPage(quintptr(sysconf(_SC_PAGESIZE))),
      FDone(Bytes.isDetached() && quintptr(Bytes.size()) >= 2 * Step
                ? roundUp(quintptr(Bytes.constData()))
                : 0) {}

void TReadThrough::ReadUpTo(const char *At) {
  if (FDone == 0 || quintptr(At) < FDone + Step)
    return;
  const quintptr end = quintptr(At) & ~(FPage - 1);
  // Advice only: pages the system keeps stay as they were, and are freed with the buffer.
  (void)madvise(reinterpret_cast<void *>(FDone), end - FDone, MADV_DONTNEED);
  FDone = end;
}
