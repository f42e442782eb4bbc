#include "ui/WindowFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace zelmor {

QFont WindowFont() {
  const QStringList installed = QFontDatabase::families();
  QString family = QStringLiteral("Noto Sans CJK JP");
  for (const QString& wanted : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")}) {
    if (installed.contains(wanted)) {
      family = wanted;
      break;
    }
  }
  QFont font(family);
  font.setPixelSize(12);
  return font;
}

}  // namespace zelmor
