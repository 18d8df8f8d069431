// The spelling of an Oracle-style text that the server reads as Oracle reads it. Invariant: only
// quoted names, nested block comments and q-quotes change; all else stays byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

// The text the server reads as Oracle reads this one: a quoted name that Oracle takes for the
// unquoted one (upper case, a plain name of ASCII letters, digits, "_", "$" and "#" starting with
// a letter, no reserved word) is quoted in the server's folded form ("PROBE_UPPER" becomes
// "probe_upper"), a block comment holding "/*" gets a blank after that slash (the server nests
// block comments), and a q-quote becomes a plain literal. Literals, dollar-quoted texts and the
// rest are left as written; a text with nothing to change is handed back as it is.
QString ServerSpelling(const QString &SQL);
// Whether UTF-8 text may hold anything ServerSpelling changes (a double quote, a quote right
// after q, a "/*" inside a block comment); false means it certainly does not.
bool MayNeedServerSpelling(const QByteArray &Utf8);
