// Class test by name: ancestors count, identity does not, case does not.
#include "shared/util/UtilsShared.h"

#include "platform/Exceptions.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

// A class of another "module" that happens to carry a Qt class's name in other letters.
class qpushbutton : public QObject {
  Q_OBJECT
};

namespace {

TEST(InheritsFromClassName, ByNameAlongTheAncestors) {
  QPushButton button;
  QLabel label;
  struct Case {
    const QObject *obj;
    const QMetaObject *cls;
    bool result;
  };
  const Case cases[] = {
      {&button, &QPushButton::staticMetaObject, true},
      {&button, &QAbstractButton::staticMetaObject, true},
      {&button, &QWidget::staticMetaObject, true},
      {&button, &QObject::staticMetaObject, true},
      {&button, &QLabel::staticMetaObject, false},
      {&label, &QFrame::staticMetaObject, true},
      {&label, &QAbstractButton::staticMetaObject, false},
      {&button, &qpushbutton::staticMetaObject, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(InheritsFromClassName(c.obj, c.cls), c.result)
        << c.obj->metaObject()->className() << " / " << c.cls->className();
}

TEST(InheritsFromClassName, BothArgumentsRequired) {
  QObject obj;
  EXPECT_THROW(InheritsFromClassName(nullptr, &QObject::staticMetaObject), EAssertionFailed);
  EXPECT_THROW(InheritsFromClassName(&obj, nullptr), EAssertionFailed);
}

} // namespace

#include "UtilsShared_test.moc"
