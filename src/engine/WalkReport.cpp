#include "engine/WalkReport.h"

namespace zelmor {

void WalkReport::Fail(const std::string& path, const char* action, int error) {
  outcome_.failures.push_back(RunFailure{path, action, error});
  FileRow& row = Row(path);
  row.fate = FileFate::Failed;
  row.action = action;
  row.error = error;
  if (progress_ != nullptr) progress_->failed.fetch_add(1, std::memory_order_relaxed);
}

FileRow& WalkReport::Row(const std::string& path) {
  if (!listFiles_) {
    scratch_ = FileRow{};
    return scratch_;
  }
  const auto [at, made] = rows_.try_emplace(path, outcome_.files.size());
  if (made) {
    outcome_.files.emplace_back();
    outcome_.files.back().path = path;
  }
  return outcome_.files[at->second];
}

}  // namespace zelmor
