#include "shared/util/uDictSetting.h"

#include "doa/OracleError.h"
#include "platform/Exceptions.h"
#include "shared/lib/dataMain.h"
#include "shared/util/uOracleDOA.h"

void GetDictSetting(const QString &SettingName, QString &Value) {
  TOVEK_ASSERT(dmMain, QStringLiteral("GetDictSetting: the data module is not created"));
  // A missing row leaves :result null. Two rows whose names differ only in case match one
  // name: the read fails rather than hand out whichever the server meets first. Any other
  // error reaches the caller, so that a failed read is never taken for a setting that was
  // never written.
  QVariant result;
  try {
    ReadOutsideTransaction(*dmMain->ossnMain, [&] {
      result = dmMain->ossnMain->ExecFunction(
          // :result comes first in the text, so that the arguments bind to it and then to
          // :setting_name by position.
          QStringLiteral("  begin\r"
                         "    :result := null;\r"
                         "    if (select count(*)\r"
                         "        from dict_setting\r"
                         "        where upper(setting_id)=upper(:setting_name)) > 1 then\r"
                         "      raise too_many_rows;\r"
                         "    end if;\r"
                         "    select trim(setting_value)\r"
                         "    into :result\r"
                         "    from dict_setting\r"
                         "    where upper(setting_id)=upper(:setting_name);\r"
                         "  exception\r"
                         "    when no_data_found then\r"
                         "      :result := null;\r"
                         "  end;"),
          {QString(""), SettingName});
    });
  } catch (const EOracleError &e) {
    if (e.ErrorCode() != oraTooManyRows)
      throw;
    throw EOracleError(oraTooManyRows,
                       QStringLiteral("параметр \"%1\" записано в dict_setting більше одного "
                                      "разу: назви записів відрізняються лише регістром")
                           .arg(SettingName),
                       e.SQLState());
  }
  Value = result.isNull() ? QString() : result.toString();
}
