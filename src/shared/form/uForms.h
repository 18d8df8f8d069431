// Walking the controls of a window.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// For each object the container owns, in order: a widget that has children of its own is
// descended into first; then the callback runs for the object when it is a T (or derives
// from it). The walk runs over a snapshot of the children, so a callback may create or delete
// objects of the container; one deleted meanwhile is passed over.
template <class T>
void ForEachComponentOfClass(QObject *Container, const std::function<void(T *)> &Callback) {
  if (!Container)
    return;
  QList<QPointer<QObject>> snapshot;
  for (QObject *child : Container->children())
    snapshot.append(child);
  for (const QPointer<QObject> &child : snapshot) {
    if (!child)
      continue;
    if (child->isWidgetType() && !child->children().isEmpty())
      ForEachComponentOfClass<T>(child.data(), Callback);
    if (T *match = dynamic_cast<T *>(child.data()))
      Callback(match);
  }
}
