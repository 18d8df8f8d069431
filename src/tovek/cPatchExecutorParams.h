// The upgrade parameters every copy of the program carries as its PATCHPARAMS resource: the
// window's caption, the version texts, the schema owner's logon, the archive's password source,
// the program name used in messages and whether verification is required.
#pragma once

#include "tovek/cIniSectionContainer.h"

#include <QString>

class TPatchExecutorParams : public TIniSectionContainer {
public:
  // The resource that holds the parameters, and their section.
  static const QString ResourceName; // "PatchParams"
  static const QString SectionName;  // "Form"

  TPatchExecutorParams();

  QString FormCaption;
  QString VersionCaption; // may hold "#13#10" marks
  QString VersionDetail;  // may hold "#13#10" marks
  QString SchemeLogin;
  QString SchemePassword;
  QString PackagePassword; // the source of the archive password, never shown or logged
  QString ProgName;
  bool IsNeedVerify = false;
};
