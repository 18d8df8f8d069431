// Classes by name: a class test by name, so that classes of the same name from different modules
// match, and the name of an object's own class.
#pragma once

#include <QMetaObject>
#include <QObject>

// True when the class of Obj, or one of its ancestors, has the name of AClass (compared
// without regard to case). Both are required.
bool InheritsFromClassName(const QObject *Obj, const QMetaObject *AClass);
// The name of the class Obj was made as (its most derived class, not only the last one with a
// meta-object), without namespaces: names kept in stored keys must not depend on them.
QString ObjectClassName(const QObject &Obj);
