#include "shared/util/UtilsShared.h"

#include "platform/Exceptions.h"

#include <QLatin1String>

bool InheritsFromClassName(const QObject *Obj, const QMetaObject *AClass) {
  TOVEK_ASSERT(Obj != nullptr, QStringLiteral("InheritsFromClassName: no object"));
  TOVEK_ASSERT(AClass != nullptr, QStringLiteral("InheritsFromClassName: no class"));
  const QLatin1String wanted(AClass->className());
  for (const QMetaObject *meta = Obj->metaObject(); meta; meta = meta->superClass())
    if (QLatin1String(meta->className()).compare(wanted, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}
