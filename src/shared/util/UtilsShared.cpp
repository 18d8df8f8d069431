/*
 * Compares classes by their meta-object names, walking an object's superclass chain without regard
 * to case. It also derives an object's most derived class name from its C++ runtime type,
 * demangled through the C++ ABI and cut after its last scope separator.
 */
#include "shared/util/UtilsShared.h"

#include "platform/Exceptions.h"

#include <QLatin1String>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

bool InheritsFromClassName(const QObject *Obj, const QMetaObject *AClass) {
  TOVEK_ASSERT(Obj != nullptr, QStringLiteral("InheritsFromClassName: no object"));
  TOVEK_ASSERT(AClass != nullptr, QStringLiteral("InheritsFromClassName: no class"));
  const QLatin1String wanted(AClass->className());
  for (const QMetaObject *meta = Obj->metaObject(); meta; meta = meta->superClass())
    if (QLatin1String(meta->className()).compare(wanted, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QString ObjectClassName(const QObject &Obj) {
  const char *mangled = typeid(Obj).name();
  int status = 0;
  char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // If demangling fails, the raw mangled name is used instead, and freeing the null result does
  // nothing.
  QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
  std::free(plain);
  const qsizetype scope = name.lastIndexOf(QStringLiteral("::"));
  return scope < 0 ? name : name.mid(scope + 2);
}
