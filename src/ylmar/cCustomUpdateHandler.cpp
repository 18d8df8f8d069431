#include "ylmar/cCustomUpdateHandler.h"

#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"

#include <QRegularExpression>

TUpdateHandlerClass UpdateHandlerClass = nullptr;

namespace {

// A plain pointer: it needs no construction or destruction of its own, so the moment the
// handler is freed is chosen by the library's unload alone.
TCustomUpdateHandler *handlerInstance = nullptr;

// Position of the first (or last) Separator outside double quotes, -1 when there is none.
qsizetype findOutsideQuotes(const QString &S, QChar Separator, bool Last) {
  bool quoted = false;
  qsizetype found = -1;
  for (qsizetype i = 0; i < S.size(); ++i) {
    if (S[i] == u'"')
      quoted = !quoted;
    else if (!quoted && S[i] == Separator) {
      found = i;
      if (!Last)
        break;
    }
  }
  return found;
}

} // namespace

TConnectStringParts SplitConnectString(const QString &ConnectionStr) {
  QString text = ConnectionStr;
  // A role ("user/password@db as sysdba") names no part of the logon; it is dropped when the
  // last word is one plain word after " as " outside quotes.
  static const QRegularExpression role(QStringLiteral("\\s+as\\s+[A-Za-z_]+\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = role.match(text);
  if (m.hasMatch() && text.left(m.capturedStart()).count(u'"') % 2 == 0)
    text.truncate(m.capturedStart());

  TConnectStringParts parts;
  const qsizetype slash = findOutsideQuotes(text, u'/', false);
  const QString user = slash < 0 ? text : text.left(slash);
  const QString rest = slash < 0 ? QString() : text.mid(slash + 1);
  if (slash < 0) {
    const qsizetype at = findOutsideQuotes(user, u'@', true);
    parts.Username = at < 0 ? user : user.left(at);
    if (at >= 0)
      parts.Database = user.mid(at + 1);
    return parts;
  }
  parts.Username = user;
  const qsizetype at = findOutsideQuotes(rest, u'@', true);
  parts.Password = at < 0 ? rest : rest.left(at);
  if (at >= 0)
    parts.Database = rest.mid(at + 1);
  return parts;
}

TCustomUpdateHandler::TCustomUpdateHandler() = default;

TCustomUpdateHandler::~TCustomUpdateHandler() {
  LogKeeper.reset();
  Session.reset();
}

TOracleSessionEx &TCustomUpdateHandler::GetSession() {
  if (!Session)
    Session = std::make_unique<TOracleSessionEx>();
  return *Session;
}

void TCustomUpdateHandler::SetConnectionString(const QString &ConnectionStr) {
  const TConnectStringParts parts = SplitConnectString(ConnectionStr);
  // A logon without a password ("owner/@" or "owner") is sound: the password file of the
  // database serves it, as for the program's own session.
  TOVEK_ASSERT(!parts.Username.isEmpty(), QStringLiteral("Невірний рядок з'єднання"));
  TOracleSessionEx &session = GetSession();
  session.LogonUsername = parts.Username;
  session.LogonPassword = parts.Password;
  session.LogonDatabase = parts.Database;
}

void TCustomUpdateHandler::ConnectSession() {
  TOracleSessionEx &session = GetSession();
  TOVEK_ASSERT(!session.LogonUsername.isEmpty(),
               QStringLiteral("Не задано користувача для з'єднання з базою даних"));
  if (!session.Connected())
    session.LogOn();
}

void TCustomUpdateHandler::RestoreConnection() { GetSession().SetConnected(FKeepConnected); }

bool TCustomUpdateHandler::ProcessEvent(uint8_t Event, bool KeepConnected, int32_t Param) {
  ConnectSession();
  bool result = false;
  try {
    FKeepConnected = KeepConnected;
    result = HandleEvent(Event, Param);
  } catch (...) {
    RestoreConnection();
    throw;
  }
  RestoreConnection();
  return result;
}

TCustomUpdateHandler *UpdateHandler() { return handlerInstance; }

void CreateUpdateHandler() {
  TOVEK_ASSERT(UpdateHandlerClass != nullptr,
               QStringLiteral("Не задано клас обробника подій оновлення"));
  FreeUpdateHandler();
  handlerInstance = UpdateHandlerClass().release();
}

void FreeUpdateHandler() {
  delete handlerInstance;
  handlerInstance = nullptr;
}
