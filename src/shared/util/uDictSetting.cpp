#include "shared/util/uDictSetting.h"

#include "platform/Exceptions.h"
#include "shared/lib/dataMain.h"

void GetDictSetting(const QString &SettingName, QString &Value) {
  TOVEK_ASSERT(dmMain, QStringLiteral("GetDictSetting: the data module is not created"));
  // A missing row (no_data_found) leaves :result null; any other error reaches the caller, so
  // that a failed read is never taken for a setting that was never written.
  const QVariant result = dmMain->ossnMain->ExecFunction(
      QStringLiteral("  begin\r"
                     "    select trim(setting_value)\r"
                     "    into :result\r"
                     "    from dict_setting\r"
                     "    where upper(setting_id)=upper(:setting_name);\r"
                     "  exception\r"
                     "    when no_data_found then\r"
                     "      :result := null;\r"
                     "  end;"),
      {QString(""), SettingName});
  Value = result.isNull() ? QString() : result.toString();
}
