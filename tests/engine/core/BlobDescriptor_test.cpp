// Descriptors of data blob items: the table of elements, quoting of key values, names that could
// change the statement.
#include "engine/core/BlobDescriptor.h"
#include "engine/core/SqlLiterals.h"

#include <gtest/gtest.h>

namespace {

// The descriptor holds five table elements, one element of another name and a comment. Exactly
// five updates come back, so the other element and the comment yield nothing. Tables refused for
// their name or key fields still yield an update, one that carries a Problem text instead of being
// dropped.
TEST(BlobDescriptor, ReadsTablesByTheTable) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="windows-1251"?>
<blobs>
  <table table_name="DOCS">
    <key_field field="ID">7</key_field>
    <key_field field="KIND">T</key_field>
    <field_type>clob</field_type>
    <blob_field field="TEXT">body</blob_field>
  </table>
  <other table_name="X"/>
  <!-- a comment -->
  <table table_name="ICONS">
    <key_field field="ID">O'Brien</key_field>
    <field_type>CLOB</field_type>
    <field_type>raw</field_type>
    <blob_field field="A">first</blob_field>
    <blob_field field="PIC">logo</blob_field>
    <key_field field="ID2"><b>nested</b></key_field>
  </table>
  <table table_name="T; drop table x">
    <key_field field="ID">1</key_field>
    <blob_field field="PIC">p</blob_field>
  </table>
  <table table_name="T">
    <blob_field field="PIC">p</blob_field>
  </table>
  <table table_name="T">
    <key_field field="ID = ID or 1">1</key_field>
    <blob_field field="PIC">p</blob_field>
  </table>
</blobs>)";
  // ParseBlobDescriptor gives one TBlobUpdate per table element, in document order. updates[2] to
  // [4] are the tables with a statement-changing name, with no key_field, and with a key field
  // name that is not a plain identifier.
  const QList<TBlobUpdate> updates = ParseBlobDescriptor(xml);
  ASSERT_EQ(updates.size(), 5);
  EXPECT_EQ(updates[0].TableName, QStringLiteral("DOCS"));
  EXPECT_TRUE(updates[0].IsClob);
  // The member name is the blob_field's text with ".vbv" added, so "body" gives "body.vbv".
  EXPECT_EQ(updates[0].Member, QStringLiteral("body.vbv"));
  EXPECT_EQ(updates[0].Problem, QString());
  // Statement lines are separated by a lone CR. Key fields are joined by "and" in the order they
  // appear, each value quoted as a literal.
  EXPECT_EQ(BlobUpdateStatement(updates[0]),
            QStringLiteral("begin\r  update DOCS\r  set    TEXT = :blob_field\r  where  ID = '7' "
                           "and KIND = 'T';\rend;"));
  // The last field_type and blob_field count; an element holding elements is ignored; a quote
  // in a key value cannot end the literal.
  EXPECT_FALSE(updates[1].IsClob);
  EXPECT_EQ(updates[1].BlobField, QStringLiteral("PIC"));
  EXPECT_EQ(updates[1].Member, QStringLiteral("logo.vbv"));
  EXPECT_EQ(BlobUpdateStatement(updates[1]),
            QStringLiteral("begin\r  update ICONS\r  set    PIC = :blob_field\r  where  ID = "
                           "'O''Brien';\rend;"));
  EXPECT_TRUE(updates[2].Problem.contains(QStringLiteral("T; drop table x")))
      << updates[2].Problem.toStdString();
  // A table with no key_field also gets a Problem; only that it is set is checked, not its
  // wording.
  EXPECT_FALSE(updates[3].Problem.isEmpty());
  EXPECT_TRUE(updates[4].Problem.contains(QStringLiteral("ID = ID or 1")));
}

// Input with no table element gives an empty list rather than an error. XML that is cut off, or
// empty input, throws EBlobDescriptorError.
TEST(BlobDescriptor, NoTableRunsNothingAndBadXmlIsAnError) {
  EXPECT_TRUE(ParseBlobDescriptor("<blobs><x/></blobs>").isEmpty());
  EXPECT_THROW(ParseBlobDescriptor("<blobs><table>"), EBlobDescriptorError);
  EXPECT_THROW(ParseBlobDescriptor(""), EBlobDescriptorError);
  // Nested past the bound, the descriptor is refused before the document parser sees it.
  try {
    // 100000 nested elements go far past the depth bound, so the refusal must come from the depth
    // check and not from the document parser running out of room.
    ParseBlobDescriptor("<blobs>" + QByteArray("<t>").repeated(100000) +
                        QByteArray("</t>").repeated(100000) + "</blobs>");
    ADD_FAILURE() << "no error";
  } catch (const EBlobDescriptorError &e) {
    // The check looks for the Ukrainian message text, so rewording that message breaks this test.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Документ XML вкладено глибше"))) << e.what();
  }
}

// QuotedStr doubles each quote and wraps the result in quotes. "a'b''" has three quotes, which
// become six, giving 'a''b''''' once wrapped.
TEST(SqlLiterals, QuotesAndChecksNames) {
  EXPECT_EQ(QuotedStr(QStringLiteral("a'b''")), QStringLiteral("'a''b'''''"));
  struct Case {
    const char *name;
    bool plain;
  };
  // By these cases a plain identifier holds letters, digits, underscore and dollar with at most
  // one dot, and cannot start with a digit. Empty, spaced, quoted or commented names are refused.
  const Case cases[] = {{"DOCS", true},  {"app.docs", true}, {"_x1$", true},
                        {"1x", false},   {"a.b.c", false},   {"a b", false},
                        {"a'--", false}, {"", false},        {"\"Docs\"", false}};
  for (const Case &c : cases)
    EXPECT_EQ(IsPlainIdentifier(QString::fromUtf8(c.name)), c.plain) << c.name;
  // IsVersionText accepts dot-separated numbers and refuses a quote or an empty string.
  EXPECT_TRUE(IsVersionText(QStringLiteral("1.1.4.0.6")));
  EXPECT_FALSE(IsVersionText(QStringLiteral("1.1'4")));
  EXPECT_FALSE(IsVersionText(QString()));
}

} // namespace
