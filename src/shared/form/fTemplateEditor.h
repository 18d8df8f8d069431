// The editing dialog: declares the save operation every editor provides and sends the Delete
// key to the control being edited before a host can take it as "delete the record".
#pragma once

#include "platform/Exceptions.h"
#include "shared/form/TPOK.h"

class QKeyEvent;

// A virtual operation that a descendant should have provided.
class EAbstractError : public Exception {
public:
  using Exception::Exception;
};

// Offered by windows that want a key before the host dispatches it.
class IDeleteKeyRouter {
public:
  static constexpr const char *IID = "{8DECCB30-3DBB-4FF0-A0EF-F76D4A9BC506}";
  virtual ~IDeleteKeyRouter() = default;
  // True when the window took the key.
  virtual bool RouteDeleteKey(int Key) = 0;
};

class TfrmTemplateEditor : public TfrmTemplatePBOk, public IDeleteKeyRouter {
  Q_OBJECT

public:
  explicit TfrmTemplateEditor(QWidget *Parent = nullptr);
  virtual bool SaveData();
  virtual void SelectionChanged() {}
  bool RouteDeleteKey(int Key) override;
};
