/*
 * Loads Qt's Japanese translation and installs it for the application, which owns the translator;
 * a failed load deletes it and installs nothing.
 */
#include "ui/StandardTexts.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace zelmor {

bool InstallStandardTexts(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace zelmor
