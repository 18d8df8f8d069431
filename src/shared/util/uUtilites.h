// System utilities shared by the engine, backup and restore and the windows: size conversions,
// running programs, dotted version texts, the archive password transform, computer name, free
// disk space, the TEMP folder, service state/start/stop, file size and an interactive check
// that a file may be written. No routine keeps state between calls.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Called with a running counter or 0 while a program runs, and with 100 when it has ended.
using TProgressEvent = std::function<void(int Position)>;

// This system's date and time settings (Ukrainian), where the original took the system's short
// date and long time formats: the texts a log shows do not change with the desktop's language.
inline const QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");
inline const QString LongTimeFormat = QStringLiteral("HH:mm:ss");

// Started kilobytes plus 3: 0 for 0, else (N + 4095) >> 10 with 32-bit wrap-around.
uint32_t BytesToKBytes(uint32_t N);
// BytesToKBytes applied twice (any non-zero size gives at least 4).
uint32_t BytesToMBytes(uint32_t N);

// Runs the command line (split the Windows way, no shell, standard input from /dev/null) with
// its standard output and error captured into Output, one item per chunk read. 0 when the
// program ended with exit code 0, -1 otherwise or when it cannot be started. Output and
// OnProgress are required.
int RunProcessWithOutput(const QString &CommandLine, QStringList *Output,
                         const TProgressEvent &OnProgress);
// Runs the command line and waits: its exit code, -1 when it cannot be started. OnProgress,
// when given, gets 0 every 5 seconds of waiting after the first and 100 at the end. Windows
// start-up records and console flags have no counterpart here, so there is no such argument.
int ExecAndWait(const QString &CommandLine, const TProgressEvent &OnProgress = {});

// Negative, 0 or positive as version A is lower than, equal to or higher than B, compared part
// by part as numbers; the comparison ends at the end of the shorter text, so 1.2 equals 1.2.3.
// A non-numeric inner part counts as 0; a non-numeric last part raises EConvertError.
int CompareVersions(const QString &A, const QString &B);
// The number before the first "." of S (0 when empty or not a number), S losing it and the
// dot; without a "." the whole S, strictly (EConvertError when it is not a number).
int ExtractVersionPart(QString &S);

// The offset of the password transform; it must stay the same wherever archives are built.
constexpr int DerivePasswordOffset = 3;
// The password transform on the Windows-1251 bytes of Source: each byte at an odd position
// (first, third, ...) in turn wraps the result so far between (byte + offset) and
// (byte - offset), modulo 256. A result that would hold a zero byte cannot serve as an archive
// password and raises an Exception instead of being cut short.
QByteArray DerivePassword(const QByteArray &Source);
QByteArray DerivePassword(const QString &Source);

// The machine's name (at most 255 characters).
QString GetLocalComputerName();
// Bytes free to the user on the volume that holds Path (the nearest existing folder of it),
// shifted right by Shift bits (10: KB, 20: MB); 0 when Path is empty or the query fails.
qint64 GetFreeDiskSpace(const QString &Path, uint8_t Shift);
// The TEMP folder (TempRoot() when TEMP is empty), with a trailing "/" added (AddBackslash)
// or removed.
QString GetTempDir(bool AddBackslash);

// Service operations of CheckServiceState.
constexpr uint8_t SERVICE_CAN_START = 16;
constexpr uint8_t SERVICE_CAN_STOP = 32;
// True when the service exists and its state allows the operation: start when stopped or
// paused, stop when running or paused; a pending state allows neither. ErrorCode gets the
// service layer's error (1060 for an unknown name) or 0. Any other operation is a programming
// error (assertion).
bool CheckServiceState(const QString &ServiceName, uint8_t Operation,
                       unsigned *ErrorCode = nullptr);
// Starts (stops) the service through the service layer when its state allows it; True when
// that succeeded. Nothing is done for a missing, unreadable or pending service.
bool NetStartService(const QString &ServiceName);
bool NetStopService(const QString &ServiceName);

// The low 32 bits of the file's size; 0 when it does not exist or is a folder.
uint32_t GetFileSizeByName(const QString &FileName);

// Asks the user what is needed before FileName is written: free space on its volume (a
// relative name counts as having no volume), creating a missing folder, overwriting an
// existing file; then checks that the file can be written without touching an existing one.
// True when the caller may write it.
bool CheckFileForWrite(const QString &FileName);
