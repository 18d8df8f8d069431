/*
 * Carries out the handle's two endings: discarding unsaved changes, or closing with a write.
 */
#include "shared/util/uZipHandle.h"

#include <zip.h>

void TZipDiscard::operator()(zip_t *Zip) const { zip_discard(Zip); }

bool CloseZip(TZipHandle &Zip) {
  if (zip_close(Zip.get()) != 0)
    return false;
  (void)Zip.release(); // zip_close freed it
  return true;
}
