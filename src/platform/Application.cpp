#include "platform/Application.h"

#include "platform/Exceptions.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace {

TApplication::TExceptionHandler &exceptionHandler() {
  static TApplication::TExceptionHandler handler;
  return handler;
}

void writeToStandardError(std::exception_ptr E) {
  std::fprintf(stderr, "%s\n", ExceptionMessage(E).toLocal8Bit().constData());
  std::fflush(stderr);
}

// The few texts Qt shows that its Ukrainian catalogue of this version lacks (the kinds of entry
// in the file dialog's list).
class TMissingQtTexts : public QTranslator {
public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char *Context, const char *SourceText, const char * = nullptr,
                    int = -1) const override {
    if (qstrcmp(Context, "QAbstractFileIconProvider") != 0)
      return QString();
    static const struct {
      const char *source;
      const char *text;
    } texts[] = {{"Folder", "Тека"}, {"Drive", "Диск"}, {"File", "Файл"}, {"%1 File", "Файл %1"}};
    for (const auto &t : texts)
      if (qstrcmp(SourceText, t.source) == 0)
        return QString::fromUtf8(t.text);
    return QString();
  }
};

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {
  auto *translator = new QTranslator(this);
  // "qt_uk" bundles the catalogues of Qt's modules (qtbase_uk holds the dialogs and menus).
  FQtTranslationLoaded =
      translator->load(QLocale(QLocale::Ukrainian), QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (FQtTranslationLoaded)
    installTranslator(translator);
  else
    // The program works without it; only Qt's standard texts stay English, so say why once.
    std::fprintf(stderr, "Qt's Ukrainian translation (qt_uk.qm) was not found in %s\n",
                 qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  installTranslator(new TMissingQtTexts(this));
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject *Receiver, QEvent *Event) {
  std::exception_ptr failure;
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    failure = std::current_exception();
  }
  // Shown outside the catch block: the handler runs a modal loop of its own.
  HandleException(failure);
  return true;
}

void TApplication::HandleException(std::exception_ptr E) {
  if (!exceptionHandler()) {
    writeToStandardError(E);
    return;
  }
  std::exception_ptr failure;
  try {
    exceptionHandler()(E);
  } catch (...) {
    failure = std::current_exception();
  }
  // A handler that fails cannot show anything more: both texts go to standard error.
  if (failure) {
    writeToStandardError(E);
    writeToStandardError(failure);
  }
}

TApplication::TExceptionHandler TApplication::SetExceptionHandler(TExceptionHandler Handler) {
  TExceptionHandler old = std::move(exceptionHandler());
  exceptionHandler() = std::move(Handler);
  return old;
}

TApplication *Application() { return qobject_cast<TApplication *>(QCoreApplication::instance()); }
