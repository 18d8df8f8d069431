/*
 * Registers each field under a key spelled like the field itself, so that LoadFromIni can fill the
 * object from a section such as SectionName. The table is built in the constructor, so any
 * constructed object can be loaded directly.
 */
#include "tovek/cPatchExecutorParams.h"

const QString TPatchExecutorParams::ResourceName = QStringLiteral("PatchParams");
const QString TPatchExecutorParams::SectionName = QStringLiteral("Form");

TPatchExecutorParams::TPatchExecutorParams() {
  PublishString(QStringLiteral("FormCaption"), &FormCaption);
  PublishString(QStringLiteral("VersionCaption"), &VersionCaption);
  PublishString(QStringLiteral("VersionDetail"), &VersionDetail);
  PublishString(QStringLiteral("SchemeLogin"), &SchemeLogin);
  PublishString(QStringLiteral("SchemePassword"), &SchemePassword);
  PublishString(QStringLiteral("PackagePassword"), &PackagePassword);
  PublishString(QStringLiteral("ProgName"), &ProgName);
  PublishBoolean(QStringLiteral("IsNeedVerify"), &IsNeedVerify);
}
