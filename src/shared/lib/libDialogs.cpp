#include "shared/lib/libDialogs.h"

#include <QCoreApplication>

const std::array<TMsgButtonInfo, 13> MsgButtonTable = {{
    {0, QStringLiteral("Т&ак"), 0x46, mrYes},
    {0, QStringLiteral("Н&і"), 0x53, mrNo},
    {0, QStringLiteral("О&К"), 0x52, mrOk},
    {0, QStringLiteral("Від&міна"), 0x56, mrCancel},
    {0, QStringLiteral("П&рипинити"), 0x48, mrAbort},
    {0, QStringLiteral("П&овторити"), 0x4A, mrRetry},
    {0, QStringLiteral("Про&пустити"), 0x47, mrIgnore},
    {0, QStringLiteral("В&сі"), 0x43, mrAll},
    {0, QStringLiteral("Ні &для всіх"), 0x4C, mrNoToAll},
    {0, QStringLiteral("Так для &всіх"), 0x44, mrYesToAll},
    {0, QStringLiteral("Де&тальніше"), 0x4E, mrOk},
    {0, QStringLiteral("За&крити"), 0x52, mrNo},
    {0, QStringLiteral("Допомо&га"), 0x55, mrNone},
}};

QString MsgDialogCaption(TMsgDialogType DlgType) {
  switch (DlgType) {
  case mdtWarning:
    return QStringLiteral("Увага");
  case mdtError:
    return QStringLiteral("Помилка");
  case mdtInformation:
    return QStringLiteral("Інформація");
  case mdtConfirmation:
    return QStringLiteral("Підтвердження");
  case mdtCustom:
    break;
  }
  return QCoreApplication::applicationName();
}

uint16_t MessageDlgEx(const QString &Msg, TMsgDialogType DlgType, TMsgButtons Buttons,
                      int HelpCtx, const QString &Caption) {
  TMsgBtnInfoArray array;
  for (size_t bit = 0; bit < MsgButtonTable.size(); ++bit)
    if (Buttons & (1u << bit))
      array.append(MsgButtonTable[bit]);
  return ShowMessageDlg(Msg, DlgType, array, HelpCtx, Caption);
}

uint16_t MessageDlgButtons(const QString &Msg, TMsgDialogType DlgType,
                           const TMsgBtnInfoArray &Buttons, int HelpCtx, const QString &Caption) {
  return ShowMessageDlg(Msg, DlgType, Buttons, HelpCtx, Caption);
}

uint16_t ShowMessageDlg(const QString &Msg, TMsgDialogType DlgType,
                        const TMsgBtnInfoArray &Buttons, int /*HelpCtx: accepted, not used*/,
                        const QString &Caption) {
  TUserMessage message;
  message.Text = FinishSentence(Msg);
  message.DlgType = DlgType;
  message.Buttons = Buttons;
  message.Caption = Caption.isEmpty() ? MsgDialogCaption(DlgType) : Caption;
  return static_cast<uint16_t>(UserInteraction().ShowMessage(message));
}

uint16_t AskSaveChanges(const QString &Name) {
  const uint16_t answer =
      MessageDlgEx(QStringLiteral("Зберегти зміни в [%1]?").arg(Name), mdtConfirmation,
                   MsgButtons({mbkYes, mbkNo, mbkCancel}));
  return (answer == mrYes || answer == mrNo) ? answer : uint16_t(mrCancel);
}

QString FinishSentence(const QString &S) {
  QString text = S;
  bool question = false;
  while (!text.isEmpty()) {
    const QChar last = text.back();
    if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?') &&
        last != QLatin1Char(' '))
      break;
    question = question || last == QLatin1Char('?');
    text.chop(1);
  }
  return text + (question ? QLatin1Char('?') : QLatin1Char('.'));
}
