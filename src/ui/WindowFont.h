#pragma once

#include <QFont>

namespace zelmor {

// The face both windows use: the designed one where installed, else a Japanese
// proportional face; 12 pixels high.
QFont WindowFont();

}  // namespace zelmor
