#pragma once

#include <QString>

#include "engine/PrepareRun.h"

namespace zelmor {

// The title and text of the box that says why a start was refused, in the words of the
// window: which field holds what cannot be used.
QString RefusalTitle();
QString RefusalMessage(PrepareResult result, const RunTexts& texts);

}  // namespace zelmor
