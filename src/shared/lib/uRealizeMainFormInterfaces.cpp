/*
 * Keeps the main form in a guarded pointer and forwards each call to it through dynamic_cast to
 * the optional interface; a missing form or interface makes the call do nothing or return nullptr.
 */
#include "shared/lib/uRealizeMainFormInterfaces.h"

#include <QObject>
#include <QPointer>

namespace {
QPointer<QObject> &mainForm() {
  // QPointer clears itself when the form is destroyed, so ApplicationMainForm then returns nullptr
  // rather than a dangling pointer.
  static QPointer<QObject> form;
  return form;
}
} // namespace

QObject *ApplicationMainForm() { return mainForm().data(); }
void SetApplicationMainForm(QObject *MainForm) { mainForm() = MainForm; }

void MainFormSetWindowItem(QObject *MainForm, QWidget *Form, const QString &Text) {
  // A dynamic_cast of a null MainForm yields null, so no separate check is needed.
  if (auto *i = dynamic_cast<IMainFormWindowItem *>(MainForm))
    i->SetWindowItem(Form, Text);
}

void MainFormSetFlag(QObject *MainForm, bool Value) {
  if (auto *i = dynamic_cast<IMainFormWindowItem *>(MainForm))
    i->SetFlag(Value);
}

QObject *MainFormGetObject(QObject *MainForm) {
  auto *i = dynamic_cast<IMainFormPreferences *>(MainForm);
  return i ? i->GetObject() : nullptr;
}

void MainFormPutText(QObject *MainForm, int Value, const QString &Text) {
  if (auto *i = dynamic_cast<IMainFormPreferences *>(MainForm))
    i->PutText(Value, Text);
}

void MainFormPutValue(QObject *MainForm, int Value) {
  if (auto *i = dynamic_cast<IMainFormPreferences *>(MainForm))
    i->PutValue(Value);
}

TOracleSession *MainFormGetValue(QObject *MainForm) {
  auto *i = dynamic_cast<IMainFormSession *>(MainForm);
  return i ? i->GetValue() : nullptr;
}
