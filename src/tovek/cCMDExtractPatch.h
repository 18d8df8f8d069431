// The console command extract: writes the embedded upgrade archive to a file.
#pragma once

#include "tovek/cCMDCommands.h"

class TCMDExtractPatch : public TCustomCMDCommand {
public:
  static QString CommandName() { return QStringLiteral("extract"); }
  static QString Description() { return QStringLiteral("видубуток файлу апдейту "); }
  static void PrintHelp();
  void Execute() override;
  // The file the archive goes to: the second argument; without one, "patch.pdt" in the
  // program's folder (the folder itself cannot be written as a file).
  static QString TargetFileName();
};
