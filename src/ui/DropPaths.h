#pragma once

#include <QMimeData>

#include <string>
#include <vector>

namespace zelmor {

// The local paths of a drop, in the order of the drop, as the file system's bytes.
std::vector<std::string> DropPaths(const QMimeData* data);

}  // namespace zelmor
