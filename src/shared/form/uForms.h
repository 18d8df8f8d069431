// Walking the controls of a window.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>

// For each object the container owns, in order: a widget that has children of its own is
// descended into first; then the callback runs for the object when it is a T (or derives
// from it).
template <class T>
void ForEachComponentOfClass(QObject *Container, const std::function<void(T *)> &Callback) {
  if (!Container)
    return;
  for (QObject *child : Container->children()) {
    if (child->isWidgetType() && !child->children().isEmpty())
      ForEachComponentOfClass<T>(child, Callback);
    if (T *match = dynamic_cast<T *>(child))
      Callback(match);
  }
}
