#include "shared/util/uZipText.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <zip.h>

TEST(uZipText, MemberNamesInEitherEncoding) {
  const QString name = QStringLiteral("Upd1.1.1.0.0/Звіти і довідники.rbz");
  const struct {
    const char *Case;
    QByteArray Raw;
  } cases[] = {
      {"UTF-8, as this program writes", name.toUtf8()},
      {"Windows-1251, as older tools wrote", ToCp1251(name)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeZipName(c.Raw.constData()), name) << c.Case;
  EXPECT_EQ(DecodeZipName("Init.ini"), QStringLiteral("Init.ini"));
}

TEST(uZipText, ErrorTextIsTheLibrarysOwn) {
  EXPECT_FALSE(ZipErrorText(ZIP_ER_WRONGPASSWD).isEmpty());
  EXPECT_NE(ZipErrorText(ZIP_ER_WRONGPASSWD), ZipErrorText(ZIP_ER_NOENT));
}
