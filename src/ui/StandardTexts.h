#pragma once

#include <QCoreApplication>

namespace zelmor {

// Makes Qt's own texts (the standard buttons はい, いいえ, OK, the folder picker) speak
// Japanese like the rest of the windows, whatever the system's language. Returns whether
// Qt's Japanese translation was found; without it those texts stay in English.
bool InstallStandardTexts(QCoreApplication& app);

}  // namespace zelmor
