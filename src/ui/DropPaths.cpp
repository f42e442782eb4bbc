/*
 * Turns the URLs of a drop into local file paths, leaving out those that name no local file; null
 * or URL-free data gives an empty list.
 */
#include "ui/DropPaths.h"

#include <QFile>
#include <QUrl>

namespace zelmor {

std::vector<std::string> DropPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QByteArray bytes = QFile::encodeName(url.toLocalFile());
    paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return paths;
}

}  // namespace zelmor
