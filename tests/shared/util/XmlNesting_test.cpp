// The bound on the nesting of XML documents a package carries: documents up to the bound pass
// whatever their size, deeper ones are refused with the bound and the line, however deep they go
// (a hundred thousand levels are refused as soon as the bound is passed), and a document that is
// not well-formed before the bound is left to the parser's own message.
#include "shared/util/XmlNesting.h"

#include <gtest/gtest.h>

namespace {

QByteArray nested(int Depth, const QByteArray &Inside = "x") {
  QByteArray text = "<?xml version=\"1.0\"?>\n";
  for (int i = 0; i < Depth; ++i)
    text += "<e>";
  text += Inside;
  for (int i = 0; i < Depth; ++i)
    text += "</e>";
  return text;
}

TEST(XmlNesting, DocumentsDeeperThanTheBoundAreRefused) {
  const QString refused =
      QStringLiteral("Документ XML вкладено глибше ніж на %1 рівнів (рядок 2)").arg(MaxXmlDepth);
  const struct {
    const char *what;
    QByteArray text;
    QString says;
  } cases[] = {
      {"one element", nested(1), QString()},
      {"at the bound", nested(MaxXmlDepth), QString()},
      {"many siblings, shallow", "<r>" + QByteArray("<a><b/></a>").repeated(50000) + "</r>",
       QString()},
      {"one past the bound", nested(MaxXmlDepth + 1), refused},
      {"a hundred thousand levels", nested(100000), refused},
      {"not well-formed before the bound", "<a><b></a>" + nested(MaxXmlDepth + 1), QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(XmlNestingError(c.text), c.says);
    EXPECT_EQ(XmlNestingError(QString::fromUtf8(c.text)), c.says);
  }
}

} // namespace
