// Services that base forms and grid tools may ask of the application's main form. The main
// form offers them through optional interfaces, known by their GUIDs; each routine does
// nothing (and a function answers nullptr) when there is no main form or it lacks the
// interface. This program never has a main form, but the calls are made all the same, so a
// host that has one gets them.
#pragma once

#include <QString>

class QObject;
class QWidget;
class TOracleSession;

// Operations in their positions; the ones whose meaning no caller fixes are reserved.
class IMainFormWindowItem {
public:
  static constexpr const char *IID = "{203C7C88-CC43-4CFB-85F5-020AC336612C}";
  virtual ~IMainFormWindowItem() = default;
  virtual void Reserved1() {}
  virtual void SetWindowItem(QWidget *Form, const QString &Text) = 0;
  virtual void SetFlag(bool Value) = 0;
};

class IMainFormPreferences {
public:
  static constexpr const char *IID = "{EA3A15F2-EC28-47BC-BC91-BBD91F6ED0F1}";
  virtual ~IMainFormPreferences() = default;
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual QObject *GetObject() = 0; // the main form's preferences
  virtual void PutText(int Value, const QString &Text) = 0;
  virtual void PutValue(int Value) = 0;
};

class IMainFormSession {
public:
  static constexpr const char *IID = "{0CFA7DDA-2D5D-4452-8E82-F4E237F6F091}";
  virtual ~IMainFormSession() = default;
  virtual TOracleSession *GetValue() = 0;
};

// The application's main form (none unless a host sets one); tests set and reset it.
QObject *ApplicationMainForm();
void SetApplicationMainForm(QObject *MainForm);

void MainFormSetWindowItem(QObject *MainForm, QWidget *Form, const QString &Text);
void MainFormSetFlag(QObject *MainForm, bool Value);
QObject *MainFormGetObject(QObject *MainForm);
void MainFormPutText(QObject *MainForm, int Value, const QString &Text);
void MainFormPutValue(QObject *MainForm, int Value);
TOracleSession *MainFormGetValue(QObject *MainForm);
