#include "shared/util/uZipText.h"

#include "platform/CodePage.h"

#include <QByteArray>
#include <QStringDecoder>
#include <zip.h>

QString ZipErrorText(int Code) {
  zip_error_t error;
  zip_error_init_with_code(&error, Code);
  QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

QString DecodeZipName(const char *Raw) {
  const QByteArray bytes(Raw);
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (!decoder.hasError())
    return text;
  return FromCp1251(bytes);
}
