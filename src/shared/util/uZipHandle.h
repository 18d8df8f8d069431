// The one owner of a libzip archive handle, for every archive reader and writer of the system:
// whatever way a function leaves, the handle is discarded (nothing it added is written) unless
// CloseZip wrote and freed it first.
#pragma once

#include <memory>

struct zip;

struct TZipDiscard {
  void operator()(struct zip *Zip) const;
};
using TZipHandle = std::unique_ptr<struct zip, TZipDiscard>;

// zip_close: writes what was added and frees the handle. On failure the handle stays held (and
// zip_strerror tells why), to be discarded by its owner.
bool CloseZip(TZipHandle &Zip);
