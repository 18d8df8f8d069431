// The message table of a session: the texts that replace the server's message of a constraint
// violation for the users of an application. The table has the columns
//   constraint_name  the constraint's name, compared without regard to case
//   actiontype       I, U or D: the row applies only when an insert, update or delete failed;
//                    null: whatever the statement was
//   parent_child     for a foreign key, P: a parent row still has children (ORA-02292), C: a
//                    child row has no parent (ORA-02291); null: either, and every other kind
//   errormessage     the text
// and the most specific row that matches wins.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The statement that reads the text: parameters $1 the constraint, $2 the action letter, $3 the
// side, all upper case ("" where unknown). Empty when Table is not a plain name ("name" or
// "schema.name"), which is never put into a statement.
QByteArray ConstraintMessageQuery(const QString &Table);

// The action letter of a failed statement's text (I, U or D; null for anything else, a block
// among them), read past leading comments and blanks.
QChar ConstraintAction(const QByteArray &StatementText);

// "P" or "C" for the two foreign-key errors, "" for every other Oracle number.
QString ConstraintSide(int ErrorCode);
