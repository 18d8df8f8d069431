// The descriptor of a data blob item: which rows get which data member written into which
// large-object column, and the update statement for one row.
#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A descriptor that is not well-formed XML.
class EBlobDescriptorError : public Exception {
public:
  using Exception::Exception;
};

struct TBlobKey {
  QString Field;
  QString Value;
};

// One "table" element: the row to update and the data to write.
struct TBlobUpdate {
  QString TableName;
  QList<TBlobKey> Keys; // in document order
  bool IsClob = false;  // "CLOB" in any case; BLOB otherwise or when missing
  QString BlobField;
  QString Member; // the data member's file name: the blob_field text and ".vbv"
  // Why the element cannot run (a missing or unsafe name, no key); empty when it can.
  QString Problem;
};

// The "table" children of the document element, in document order.
QList<TBlobUpdate> ParseBlobDescriptor(const QByteArray &Xml);
// The update that sets the column, the data bound as :blob_field, key values quoted; lines
// separated by a single CR. This is what runs: a plain statement sends the data once, in binary,
// and reads nothing back.
QString BlobUpdateSql(const TBlobUpdate &Update);
// The same update as the block the log shows.
QString BlobUpdateStatement(const TBlobUpdate &Update);
