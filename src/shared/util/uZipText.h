// Texts around ZIP archives that every archive reader and writer of the system shares: the
// library's message for an error code, and member names in either of the encodings met.
#pragma once

#include <QString>
#include <zip.h>

// libzip's message for one of its error codes (ZIP_ER_...), in the user's language.
QString ZipErrorText(int Code);
// The same for an error libzip kept, with the system's reason when it has one.
QString ZipErrorText(zip_error_t *Error);

// A stored member name: this program writes UTF-8, archives of older tools carry Windows-1251.
QString DecodeZipName(const char *Raw);
