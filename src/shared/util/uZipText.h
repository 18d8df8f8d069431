// Texts around ZIP archives that every archive reader and writer of the system shares: the
// library's message for an error code, and member names in either of the encodings met.
#pragma once

#include <QString>

// libzip's own message for one of its error codes (ZIP_ER_...).
QString ZipErrorText(int Code);

// A stored member name: this program writes UTF-8, archives of older tools carry Windows-1251.
QString DecodeZipName(const char *Raw);
