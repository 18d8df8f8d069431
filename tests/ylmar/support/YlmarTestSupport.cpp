/*
 * Implements the test helpers declared in the header. TProbeHandler::HandleEvent records each
 * call's event, parameter and the session's state as seen during the call, then throws or answers
 * as the test set it. OpenOwnerSession makes the test database the local instance and logs on as
 * the schema owner. TVerifierFixture::Create rebuilds, from the fixture's flags, the tables, rows,
 * function and view the checks list reads, and commits. Drop removes them, together with the two
 * settings rows, and commits too.
 */
#include "support/YlmarTestSupport.h"

#include "DbSession.h"
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"

bool TProbeHandler::HandleEvent(uint8_t Event, int32_t Param) {
  ++Calls;
  LastEvent = Event;
  LastParam = Param;
  // Read before the Throw test, so a failing probe still reports whether the session was connected
  // during the call.
  ConnectedInside = GetSession().Connected();
  ServerPidInside = GetSession().ServerProcessId();
  if (Throw)
    throw Exception(QStringLiteral("probe failure"));
  return Answer;
}

std::unique_ptr<TOracleSession> OpenOwnerSession() {
  testenv::UseTestDatabaseAsLocal();
  auto session = std::make_unique<TOracleSession>();
  LogOnAsOwner(*session);
  return session;
}

void TVerifierFixture::Create(TOracleSession &Session, const TVerifierFixture &Fixture) {
  // Dropping first lets a test call Create again with another fixture on the same schema, with no
  // earlier objects or settings rows left beside the new ones.
  Drop(Session);
  Exec(Session, QStringLiteral("create table dict_application (app_prefix varchar(10))"));
  Exec(Session, QStringLiteral("create table pupil_group (study_year integer, "
                               "class_name varchar(10), group_name varchar(50))"));
  Exec(Session, QStringLiteral("create table employee (surname varchar(50), "
                               "first_name varchar(50), dismissal_date date, "
                               "rec_years integer, rec_months integer, rec_days integer, "
                               "ped_years integer, ped_months integer, ped_days integer)"));
  Exec(Session, QStringLiteral("insert into dict_application values ('OTHER')"));
  if (Fixture.FullEdition)
    Exec(Session, QStringLiteral("insert into dict_application values ('TVK')"));
  Exec(Session, QStringLiteral("insert into pupil_group values (2026, '5-А', 'Англійська 1'),"
                               " (2026, '5-А', 'Англійська 2'), (2026, '5-Б', 'Англійська 1')"));
  if (Fixture.DuplicateGroups)
    Exec(Session, QStringLiteral("insert into pupil_group values (2026, '5-А', 'Англійська 1')"));
  Exec(Session, QStringLiteral("insert into employee values ('Коваль', 'Ірина', null, "
                               "0, 0, 0, 0, 0, 0)"));
  if (Fixture.OldServiceBreaks)
    Exec(Session, QStringLiteral("insert into employee values ('Бондар', 'Петро', null, "
                                 "1, 0, 0, 0, 0, 0), ('Шевчук', 'Олена', date '2020-06-30', "
                                 "0, 0, 0, 0, 2, 5)"));
  // With BrokenAccessLink, selecting from v_acs_link calls acs_link_probe, which raises; otherwise
  // the view yields 1.
  const QString view = Fixture.BrokenAccessLink ? QStringLiteral("select acs_link_probe() as state")
                                                : QStringLiteral("select 1 as state");
  // The function is created in both cases, and before the view, which may name it.
  Exec(Session, QStringLiteral("create function acs_link_probe() returns integer language "
                               "plpgsql as $$ begin raise exception 'access server "
                               "unreachable'; end $$"));
  Exec(Session, QStringLiteral("create view v_acs_link as ") + view);
  if (!Fixture.OrganizationKind.isEmpty())
    Exec(Session, QStringLiteral("insert into dict_setting values ('ORGANIZATION_KIND', '%1')")
                      .arg(Fixture.OrganizationKind));
  if (!Fixture.ProgramVersion.isEmpty())
    Exec(Session, QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_%1', '%2')")
                      .arg(Session.LogonUsername.toUpper(), Fixture.ProgramVersion));
  // Committed so that the library's own sessions see the fixture.
  Session.Commit();
}

void TVerifierFixture::Drop(TOracleSession &Session) {
  // The view goes before the function it may call, and "if exists" lets Drop run on a schema
  // without the fixture.
  Exec(Session, QStringLiteral("drop view if exists v_acs_link"));
  Exec(Session, QStringLiteral("drop function if exists acs_link_probe()"));
  Exec(Session, QStringLiteral("drop table if exists dict_application, pupil_group, employee"));
  Exec(Session, QStringLiteral("delete from dict_setting where setting_id in "
                               "('ORGANIZATION_KIND', 'PROGRAM_VERSION_%1')")
                    .arg(Session.LogonUsername.toUpper()));
  Session.Commit();
}
