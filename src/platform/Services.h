// The service layer: state, start and stop of a named service. The program's own database
// service is the instance stand-in's; services are described by a configuration file so that
// tests and machines can declare their own.
#pragma once

#include <QString>
#include <memory>

enum class TServiceState {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};

// The system error numbers the service layer reports (the Windows values, kept because callers
// and messages use them).
constexpr unsigned ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr unsigned ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
// The service's command ended with a non-zero exit code.
constexpr unsigned ERROR_SERVICE_SPECIFIC_ERROR = 1066;
// The service's command line is missing from its section, or its program cannot be run.
constexpr unsigned ERROR_BAD_CONFIGURATION = 1610;

class IServiceControl {
public:
  virtual ~IServiceControl() = default;
  // False with ErrorCode set (ERROR_SERVICE_DOES_NOT_EXIST for an unknown name) when the
  // state cannot be told.
  virtual bool QueryState(const QString &Name, TServiceState &State, unsigned &ErrorCode) = 0;
  // Starts or stops and waits until done; False with ErrorCode when it fails.
  virtual bool Start(const QString &Name, unsigned &ErrorCode) = 0;
  virtual bool Stop(const QString &Name, unsigned &ErrorCode) = 0;
  // What the service said about its last failed start or stop (a full disk while it packed its
  // files, say), in its own words; empty when it said nothing.
  virtual QString LastReason() const { return {}; }
};

// Services declared in an INI file (TOVEK_SERVICES_FILE, else services.ini in the registry
// store's folder): one section per service name, keys Status, Start and Stop holding command
// lines (split the Windows way and run without a shell), and optionally Timeout, the seconds
// that one command and the wait for the wanted state may take (60 when missing). The Status
// command's exit code tells the state: 0 running, 3 stopped, 2 a stop that has not finished
// (ssStopPending), 4 unknown service, anything else pending (reported as ssStartPending). Start and
// Stop do nothing when the service is in the wanted state already; otherwise they run their command
// and then poll the state until it is the wanted one (ERROR_SERVICE_REQUEST_TIMEOUT when it does
// not come in time).
class TCommandServiceControl : public IServiceControl {
public:
  explicit TCommandServiceControl(QString ConfigFile = QString());
  bool QueryState(const QString &Name, TServiceState &State, unsigned &ErrorCode) override;
  bool Start(const QString &Name, unsigned &ErrorCode) override;
  bool Stop(const QString &Name, unsigned &ErrorCode) override;
  // The output of the last Start or Stop command that failed.
  QString LastReason() const override { return FLastReason; }

private:
  QString FConfigFile;
  QString FLastReason;
};

// The process-wide service layer (a TCommandServiceControl unless replaced); tests install
// their own and reset it with nullptr.
IServiceControl &ServiceControl();
void SetServiceControl(std::shared_ptr<IServiceControl> Control);
