// The case-insensitive text order that version folders and items are run in: the collation of
// the user's locale (Ukrainian when the locale names no language), where punctuation sorts
// before digits and digits before letters, and letters in their alphabet's order.
#pragma once

#include <QString>

// Negative, zero or positive as A sorts before, with or after B, without regard to case.
int AnsiCompareText(const QString &A, const QString &B);
// True when A and B are equal without regard to case.
bool AnsiSameText(const QString &A, const QString &B);
