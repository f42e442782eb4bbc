#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/DateReaderPool.h"
#include "engine/FileDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// A short limit: the fake reader's "hang" never answers at all.
constexpr std::chrono::milliseconds kLimit{1500};

struct Case {
  std::string head;
  CaptureLook look;
  WallClock when;
};

// What the fake reader (support/FakeDateReader.cpp) makes of each head.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"date 2001-02-03 04:05:06", CaptureLook::Found, {2001, 2, 3, 4, 5, 6}},
      {"crash", CaptureLook::Unreadable, {}},
      {"date 2002-03-04 05:06:07", CaptureLook::Found, {2002, 3, 4, 5, 6, 7}},
      {"no date here", CaptureLook::Absent, {}},
      {"hang", CaptureLook::Unreadable, {}},
      {"date 2003-04-05 06:07:08", CaptureLook::Found, {2003, 4, 5, 6, 7, 8}},
      {"crash again", CaptureLook::Unreadable, {}},
      {"date 2004-05-06 07:08:09", CaptureLook::Found, {2004, 5, 6, 7, 8, 9}},
  };
  return cases;
}

std::vector<CaptureRequest> Requests(const std::vector<Case>& cases) {
  std::vector<CaptureRequest> requests;
  for (const Case& c : cases) {
    requests.push_back(CaptureRequest{reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size(), true});
  }
  return requests;
}

void ExpectResults(const std::vector<Case>& cases, const std::vector<CaptureResult>& results) {
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].head);
    EXPECT_EQ(results[i].look, cases[i].look);
    if (cases[i].look == CaptureLook::Found) {
      EXPECT_EQ(results[i].when, cases[i].when);
    }
  }
}

// Previews come from the same readers, between dates: a file whose preview crashes or
// hangs its reader has none, and the next file's date and preview are read as ever.
TEST(DateReaderPool, APreviewThatCostsItsReaderCostsThatPreviewAlone) {
  DateReaderPool pool(ZELMOR_FAKE_DATES_PATH, kLimit);
  const auto bytes = [](const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); };
  const auto preview = [&](const std::string& head) {
    const std::vector<unsigned char> picture = pool.Preview(bytes(head), head.size(), true);
    return std::string(picture.begin(), picture.end());
  };
  const std::string date = "date 2001-02-03 04:05:06";
  EXPECT_EQ(preview("picture one"), "\xFF\xD8one");
  EXPECT_EQ(pool.Read(bytes(date), date.size(), true).look, CaptureLook::Found);
  EXPECT_EQ(preview("no picture"), "");
  EXPECT_EQ(preview("crash"), "");
  EXPECT_EQ(pool.Replaced(), 1u);
  EXPECT_EQ(preview("picture two"), "\xFF\xD8two");
  EXPECT_EQ(preview("hang"), "");
  EXPECT_EQ(pool.Replaced(), 2u);
  const CaptureResult after = pool.Read(bytes(date), date.size(), true);
  EXPECT_EQ(after.look, CaptureLook::Found);
  EXPECT_EQ(after.when, (WallClock{2001, 2, 3, 4, 5, 6}));
  EXPECT_EQ(preview("picture three"), "\xFF\xD8three");
}

TEST(DateReaderPool, AReaderThatCrashesOrHangsCostsThatFileAlone) {
  // Asked in one exchange, and one file at a time: either way the file that crashed or
  // hung its reader has no date, and each of the others has its own answer. In one
  // exchange the first reader goes at the first of them, with the answers it had not
  // written yet; the rest are asked one by one, each that costs a reader by itself then.
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "in one exchange" : "one by one");
    DateReaderPool pool(ZELMOR_FAKE_DATES_PATH, kLimit);
    const std::vector<CaptureRequest> requests = Requests(Cases());
    std::vector<CaptureResult> results(requests.size());
    if (together) {
      pool.ReadAll(requests.data(), requests.size(), results.data());
    } else {
      for (std::size_t i = 0; i < requests.size(); ++i) {
        results[i] = pool.Read(requests[i].data, requests[i].size, requests[i].whole);
      }
    }
    ExpectResults(Cases(), results);
    EXPECT_EQ(pool.Replaced(), together ? 4u : 3u);
    EXPECT_EQ(pool.Started(), together ? 5u : 4u);
  }
}

TEST(DateReaderPool, RequestsOfEverySizeInOneExchangeEachHaveTheirOwnAnswer) {
  // Short requests go together and long ones from where they lie; the reader takes what
  // waits at once, and grows its buffer for a long one: every answer is the request's own,
  // in order, from one reader that never went.
  const auto padded = [](const std::string& head, std::size_t size) { return head + std::string(size, ' '); };
  const std::vector<Case> cases = {
      {"date 2001-02-03 04:05:06", CaptureLook::Found, {2001, 2, 3, 4, 5, 6}},
      {"", CaptureLook::Absent, {}},
      {padded("date 2002-03-04 05:06:07", 40 * 1024), CaptureLook::Found, {2002, 3, 4, 5, 6, 7}},
      {padded("date 2003-04-05 06:07:08", 70 * 1024), CaptureLook::Found, {2003, 4, 5, 6, 7, 8}},
      {"date 2004-05-06 07:08:09", CaptureLook::Found, {2004, 5, 6, 7, 8, 9}},
      {padded("no date", 300 * 1024), CaptureLook::Absent, {}},
      {padded("date 2005-06-07 08:09:10", 64 * 1024 - 24), CaptureLook::Found, {2005, 6, 7, 8, 9, 10}},
      {padded("date 2006-07-08 09:10:11", 1024 * 1024), CaptureLook::Found, {2006, 7, 8, 9, 10, 11}},
      {"date 2007-08-09 10:11:12", CaptureLook::Found, {2007, 8, 9, 10, 11, 12}},
  };
  DateReaderPool pool(ZELMOR_FAKE_DATES_PATH, kLimit);
  const std::vector<CaptureRequest> requests = Requests(cases);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first exchange" : "the same reader again");
    std::vector<CaptureResult> results(requests.size());
    pool.ReadAll(requests.data(), requests.size(), results.data());
    ExpectResults(cases, results);
  }
  EXPECT_EQ(pool.Replaced(), 0u);
  EXPECT_EQ(pool.Started(), 1u);
}

TEST(DateReaderPool, ThreadsAskingAtOnceEachHaveAReader) {
  DateReaderPool pool(ZELMOR_FAKE_DATES_PATH, kLimit);
  const std::vector<CaptureRequest> requests = Requests(Cases());
  std::vector<std::vector<CaptureResult>> results(4, std::vector<CaptureResult>(requests.size()));
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&pool, &requests, &r] { pool.ReadAll(requests.data(), requests.size(), r.data()); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) ExpectResults(Cases(), r);
  EXPECT_EQ(pool.Replaced(), 4u * results.size());
}

TEST(DateReaderPool, AReaderThatCannotStartLeavesEveryFileUnreadable) {
  // Tried a few times, then given up: the files are not kept waiting for it, and none is
  // said to have no date when it may have one.
  test::TempTree tree;
  // A program that starts and says something else than a reader's greeting.
  tree.File("not-a-reader", "#!/bin/sh\necho hello\n");
  std::filesystem::permissions(tree.Path("not-a-reader"), std::filesystem::perms::owner_all);
  for (const std::string& program : {tree.Path("missing"), tree.Path("not-a-reader")}) {
    SCOPED_TRACE(program);
    DateReaderPool pool(program, kLimit);
    const std::vector<CaptureRequest> requests = Requests(Cases());
    std::vector<CaptureResult> results(requests.size());
    pool.ReadAll(requests.data(), requests.size(), results.data());
    for (const CaptureResult& r : results) EXPECT_EQ(r.look, CaptureLook::Unreadable);
    EXPECT_EQ(pool.Started(), 0u);
  }
}

TEST(DateReaderPool, AFileThatCostItsReaderFallsBackAndIsMarkedUnreadable) {
  // Through the reading of a folder's files: the heads the walk reads go to the reader
  // in one exchange, a file asks for a longer head in a second one, and the file that
  // crashed the reader is judged by its creation time, marked as unreadable.
  test::TempTree tree;
  tree.File("a.jpg", "date 2010-01-02 03:04:05");
  tree.File("b.jpg", "crash");
  tree.File("c.jpg", "head 20000" + std::string(30000, ' ') + "date");
  tree.File("d.jpg", "hang");
  tree.File("e.jpg", "plain");
  tree.File("f.jpg", "date 2011-01-02 03:04:05");
  DateReaderPool pool(ZELMOR_FAKE_DATES_PATH, kLimit);
  fs::NativeFileSystem fs;
  std::vector<std::string> names;
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) names.push_back(tree.Path(n));
  std::vector<const std::string*> named;
  for (const std::string& n : names) named.push_back(&n);
  std::vector<FileDate> dates(names.size());
  std::vector<int> errors(names.size(), -1);
  ReadFileDates(fs, &pool, fs::kCurrentDir, named.data(), named.size(), dates.data(), errors.data());
  const struct {
    bool captured;
    bool unreadable;
  } want[] = {{true, false}, {false, true}, {false, false}, {false, true}, {false, false}, {true, false}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(errors[i], 0);
    EXPECT_EQ(dates[i].origin == DateOrigin::Capture, want[i].captured);
    EXPECT_EQ(dates[i].unreadable, want[i].unreadable);
    EXPECT_EQ(dates[i].fellBack, !want[i].captured);
    if (!want[i].captured) {
      EXPECT_GT(dates[i].created.sec, 0);
    }
  }
  EXPECT_EQ(dates[0].captured, (WallClock{2010, 1, 2, 3, 4, 5}));
  // The first exchange, then each of the two files alone.
  EXPECT_EQ(pool.Replaced(), 3u);
}

}  // namespace
}  // namespace zelmor
