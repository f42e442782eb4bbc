#include "run/FSearch.h"

#include <memory>
#include <mutex>
#include <string>

#include "engine/FolderWalk.h"

namespace zelmor {

namespace {

// The walk shows each folder it enters. The worker does not wait for the window to
// draw it: it leaves the newest name for the window thread and goes on, and folders
// passed while the window was busy are never drawn.
class HandedWalkView final : public WalkView {
 public:
  HandedWalkView(RunView& view, HandOff& handOff)
      : view_(view), handOff_(handOff), shown_(std::make_shared<Shown>()) {}
  void SetFolderText(const std::string& text) override {
    {
      std::lock_guard lock(shown_->mutex);
      shown_->text = text;
      if (shown_->posted) return;
      shown_->posted = true;
    }
    // The view outlives every run's actions; the slot is shared, as the action may be
    // served after this walk has ended.
    handOff_.Post([shown = shown_, &view = view_] {
      std::string newest;
      {
        std::lock_guard lock(shown->mutex);
        newest = std::move(shown->text);
        shown->posted = false;
      }
      view.SetFolderText(newest);
    });
  }

 private:
  struct Shown {
    std::mutex mutex;
    std::string text;
    bool posted = false;
  };
  RunView& view_;
  HandOff& handOff_;
  std::shared_ptr<Shown> shown_;
};

std::string StatusText(const std::string& folder) {
  std::string text = kStatusWalking;
  return text.replace(text.find("%s"), 2, folder);
}

}  // namespace

FSearch::FSearch(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
                 std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff,
                 RunProgress& progress, Finish finish, bool listFiles)
    : fs_(fs),
      settings_(settings),
      params_(params),
      runState_(runState),
      view_(view),
      handOff_(handOff),
      progress_(progress),
      finish_(std::move(finish)),
      listFiles_(listFiles),
      thread_([this] { Execute(); }) {}

FSearch::~FSearch() { Join(); }

void FSearch::Join() {
  if (thread_.joinable()) thread_.join();
}

void FSearch::Execute() {
  RunOutcome outcome;
  {
    HandedWalkView walkView(view_, handOff_);
    FolderWalk walk(fs_, settings_, params_, runState_, walkView, outcome, &progress_, listFiles_);
    // The list is read live: its length before every pass, an entry when its turn comes,
    // so edits made during the run take effect. A stop does not end this loop; each
    // later walk returns at its entry.
    for (int i = 0;; ++i) {
      bool inList = false;
      bool checked = false;
      std::string folder;
      handOff_.Run([&] {
        inList = i < view_.FolderCount();
        if (!inList) return;
        checked = view_.FolderChecked(i);
        if (checked) folder = view_.FolderText(i);
      });
      if (!inList) break;
      if (!checked) continue;
      ++outcome.listedWalked;
      handOff_.Run([&] { view_.SetStatusText(StatusText(folder)); });
      walk.WalkFolder(folder);
    }
    walk.Finish();
  }
  // Idle again, unless a stop was requested: that request stays for all to see.
  std::int32_t walking = 1;
  const bool stopped = !runState_.compare_exchange_strong(walking, 0);
  end_ = finish_(std::move(outcome), stopped);
  const std::string next = std::to_string(end_.nextSerial);
  handOff_.Run([&] {
    view_.SetInitialValue(next);
    view_.EnableStart();
    view_.SetStatusText(CompletionStatus(end_));
    view_.HideProgress();
    view_.RunEnded(end_);
  });
  ended_.store(true, std::memory_order_release);
  handOff_.Wake();
}

}  // namespace zelmor
