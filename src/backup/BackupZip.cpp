/*
 * Packs the listed files into a ZIP archive through libzip. Each readable file is added as a
 * deflated member, and closing the archive writes them all while callbacks report the percent done
 * and poll for a cancel. Both callbacks share one TCallbackState on Zip's stack, which keeps the
 * first handler exception so that Zip rethrows it after libzip returns.
 */
#include "BackupZip.h"

#include "platform/WaitHook.h"
#include "shared/util/uZipHandle.h"
#include "shared/util/uZipText.h"

#include <QFile>
#include <exception>
#include <zip.h>

namespace {
struct TCallbackState {
  const std::function<void(int)> *OnPercent;
  bool *Cancel;
  std::exception_ptr Error;
  // -1 so that the first report is passed on, whatever its percent.
  int LastPercent = -1;
};

// libzip is C: nothing may unwind through it, so a handler's exception is kept and the
// operation cancelled; Zip rethrows it afterwards.
void progressCallback(zip_t *, double Progress, void *Data) {
  auto *state = static_cast<TCallbackState *>(Data);
  if (state->Error || !*state->OnPercent)
    return;
  // Truncated: 0.427 gives 42, and later calls still at 42 are dropped.
  const int percent = int(Progress * 100.0);
  if (percent == state->LastPercent)
    return;
  state->LastPercent = percent;
  try {
    (*state->OnPercent)(percent);
  } catch (...) {
    state->Error = std::current_exception();
  }
}

int cancelCallback(zip_t *, void *Data) {
  auto *state = static_cast<TCallbackState *>(Data);
  // Asked between the chunks of a member: a window waiting for the packing answers meanwhile,
  // and a Stop it takes is seen at the next percent.
  if (!state->Error) {
    try {
      ServeWaitHook();
    } catch (...) {
      state->Error = std::current_exception();
    }
  }
  // Non-zero asks libzip to stop, so a kept exception cancels the close just as CancelTheOperation
  // does.
  return (state->Error || *state->Cancel) ? 1 : 0;
}
} // namespace

int TVCLZip::Zip(bool Append) {
  // Reset so that the cancel flag or error text of an earlier run does not carry into this one.
  FCancel = false;
  FCancelled = false;
  FErrorText.clear();
  int error = 0;
  TZipHandle zip{zip_open(QFile::encodeName(FZipName).constData(),
                          Append ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE, &error)};
  if (!zip) {
    FErrorText = ZipErrorText(error);
    return 0;
  }
  zip_t *const archive = zip.get();
  int packed = 0;
  for (const QString &path : FilesList) {
    QFile probe(path);
    // Opened only to test that the file can be read, so that an unreadable file is reported and
    // skipped.
    if (!probe.open(QIODevice::ReadOnly)) {
      if (OnSkippingFile)
        OnSkippingFile(srOpenError, path);
      continue;
    }
    probe.close();
    // For example, "/srv/db/a.dbf" becomes "srv/db/a.dbf" with StorePaths and "a.dbf" without it;
    // the loop drops every leading "/".
    QString name = StorePaths ? path : path.mid(path.lastIndexOf(u'/') + 1);
    while (name.startsWith(u'/'))
      name.remove(0, 1);
    zip_source_t *source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source) {
      if (OnSkippingFile)
        OnSkippingFile(srOpenError, path);
      continue;
    }
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source,
                                           ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // On failure the archive has not taken the source, so it is freed here.
      zip_source_free(source);
      FErrorText = ZipErrorText(zip_get_error(archive));
      return 0;
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(PackLevel));
    ++packed;
  }
  // With nothing added, CloseZip is not called, no callback is registered and ErrorText stays
  // empty.
  if (packed == 0)
    return 0;
  TCallbackState state{&OnTotalPercentDone, &FCancel, nullptr};
  // Registered only now, so progress covers the writing done at close, in steps of 1%.
  zip_register_progress_callback_with_state(archive, 0.01, progressCallback, nullptr, &state);
  zip_register_cancel_callback_with_state(archive, cancelCallback, nullptr, &state);
  if (!CloseZip(zip)) {
    FErrorText = ZipErrorText(zip_get_error(archive));
    // Cancelled is set only here, when the close failed while the cancel flag was up.
    FCancelled = FCancel;
    zip.reset(); // while the callbacks' state is still there
    if (state.Error)
      std::rethrow_exception(state.Error);
    return 0;
  }
  if (state.Error)
    std::rethrow_exception(state.Error);
  return packed;
}
