#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/FolderWalk.h"
#include "engine/PrepareRun.h"
#include "engine/fs/NativeFileSystem.h"
#include "support/TempTree.h"

namespace zelmor::test {

// Records the folder texts a walk shows and can request a stop on a chosen one.
class RecordingView : public WalkView {
 public:
  void SetFolderText(const std::string& text) override {
    shown.push_back(text);
    if (onShow) onShow(text);
  }
  std::vector<std::string> shown;
  std::function<void(const std::string&)> onShow;
};

// The rows of the files a run took, with the date each was judged by, in walk order.
inline std::vector<const FileRow*> TakenWithDates(const RunOutcome& outcome) {
  std::vector<const FileRow*> rows;
  for (const FileRow& row : outcome.files) {
    if (row.dated && row.fate != FileFate::Left) rows.push_back(&row);
  }
  return rows;
}

// One prepared run over folders of a temporary tree: sources under "src", the
// destination "dest".
struct WalkHarness {
  WalkHarness() {
    tree.Folder("src");
    tree.Folder("dest");
    settings.Partition = 0;
    settings.swDate1 = 0;
    texts.prefix = "IMG";
    texts.destination = tree.Path("dest");
    texts.extList = "jpg;png";
    texts.from = {"2000", "1", "1"};
    texts.to = {"2004", "12", "31"};
  }

  // Prepares and walks the listed folders (relative to the tree) in order.
  void Run(const std::vector<std::string>& listed = {"src"}) { Run(posix, listed); }
  void Run(fs::FileSystem& fs, const std::vector<std::string>& listed = {"src"}) {
    ASSERT_EQ(PrepareRun(settings, texts, params), PrepareResult::Ready);
    runState = 1;
    FolderWalk walk(fs, settings, params, runState, view, outcome);
    results.clear();
    for (const auto& folder : listed) results.push_back(walk.WalkFolder(tree.Path(folder)));
    walk.Finish();
  }

  TempTree tree;
  fs::NativeFileSystem posix;
  Settings settings;
  RunTexts texts;
  RunParameters params;
  RunOutcome outcome;
  std::atomic<std::int32_t> runState{0};
  RecordingView view;
  std::vector<std::int32_t> results;
};

}  // namespace zelmor::test
