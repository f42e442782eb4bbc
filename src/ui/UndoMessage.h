#pragma once

#include <QString>

#include <string>

#include "engine/journal/CutRuns.h"
#include "engine/journal/UndoJournal.h"

namespace zelmor {

// The texts of an undo from the window: the question before it, and what it restored
// and what it left.
QString UndoTitle();
// `started`: when the run began, as its journal records it (UTC).
QString UndoQuestion(const std::string& started);
QString UndoResultText(const UndoRunResult& result);
// Every entry the undo left, one per line: path, then why.
QString UndoLeftText(const UndoRunResult& result);
QString NothingToUndoText();
// A run found cut short at the window's start: when, what it recorded, where, and the
// choice between undoing it and keeping it.
QString CutRunTitle();
QString CutRunText(const CutRun& run);
QString CutRunKeptText(const CutRun& run, int markError);
QString NoUndoDuringARunText();

}  // namespace zelmor
