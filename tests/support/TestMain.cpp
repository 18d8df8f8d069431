// Entry point of every test program: the program's application object exists for the whole
// run, so that code which needs Qt's event loop, clipboard or widgets behaves as in the program.
#include "platform/Application.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// CTest hands database tests one variable, "<cluster folder>,<port>"; the tests and libpq read
// the socket folder, the port and the password file from the variables set here.
void exportTestDatabase() {
  const QByteArray spec = qgetenv("TOVEK_TEST_DB");
  const int comma = spec.lastIndexOf(',');
  if (comma <= 0)
    return;
  const QByteArray dir = spec.left(comma);
  qputenv("TOVEK_TEST_PGHOST", dir + "/socket");
  qputenv("TOVEK_TEST_PGPORT", spec.mid(comma + 1));
  qputenv("PGPASSFILE", dir + "/pgpass");
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  exportTestDatabase();
  TApplication app(argc, argv);
  // An exception that leaves an event handler fails the running test; the tests of the default
  // handler install the program's own handler for their cases.
  TApplication::SetExceptionHandler([](std::exception_ptr E) {
    ADD_FAILURE() << "exception left an event handler: " << ExceptionMessage(E).toStdString();
  });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
