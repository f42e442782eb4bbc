// The floor: the bare system calls a run cannot do without, from a precomputed list.
//   floor move LIST        "mkdir DIR" and "SRC\tDST" lines: mkdir, renameat2(NOREPLACE)
//   floor copydelete LIST  "SRC\tDST" lines: copy each, one syncfs, then delete each source
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Line {
  std::string a, b;
};

std::vector<Line> Read(const char* path) {
  std::vector<Line> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    lines.push_back(tab == std::string::npos ? Line{line, {}} : Line{line.substr(0, tab), line.substr(tab + 1)});
  }
  return lines;
}

int Move(const std::vector<Line>& lines) {
  int failed = 0;
  for (const auto& l : lines) {
    if (l.b.empty()) {
      ::mkdir(l.a.substr(6).c_str(), 0777);
    } else if (::renameat2(AT_FDCWD, l.a.c_str(), AT_FDCWD, l.b.c_str(), RENAME_NOREPLACE) != 0) {
      ++failed;
    }
  }
  return failed;
}

int CopyDelete(const std::vector<Line>& lines) {
  int failed = 0;
  int anyDest = -1;
  for (const auto& l : lines) {
    if (l.b.empty()) {
      ::mkdir(l.a.substr(6).c_str(), 0777);
      continue;
    }
    const int src = ::open(l.a.c_str(), O_RDONLY | O_CLOEXEC);
    const int dst = ::open(l.b.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (src < 0 || dst < 0) {
      ++failed;
    } else {
      while (::copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0) > 0) {
      }
    }
    if (src >= 0) ::close(src);
    if (dst >= 0) {
      if (anyDest < 0) anyDest = ::dup(dst);
      ::close(dst);
    }
  }
  if (anyDest >= 0) ::syncfs(anyDest);
  for (const auto& l : lines) {
    if (!l.b.empty()) ::unlink(l.a.c_str());
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor move|copydelete LIST\n");
    return 2;
  }
  const std::vector<Line> lines = Read(argv[2]);
  const std::string mode = argv[1];
  const int failed = mode == "move" ? Move(lines) : CopyDelete(lines);
  return failed == 0 ? 0 : 1;
}
