// Class test by name, so that classes of the same name from different modules match.
#pragma once

#include <QMetaObject>
#include <QObject>

// True when the class of Obj, or one of its ancestors, has the name of AClass (compared
// without regard to case). Both are required.
bool InheritsFromClassName(const QObject *Obj, const QMetaObject *AClass);
