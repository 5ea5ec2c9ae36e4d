// The Wayland clipboard's own steps: the offer's MIME types as the platform's type names (as the X11
// clipboard names them), and the bounded read of a transfer pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/wayland/clipboard_transfer.h"

namespace {

using platform::UniqueFd;
using platform::wayland::clipboardTypesForMimeTypes;
using platform::wayland::Clock;
using platform::wayland::PipeOutcome;
using platform::wayland::readPipe;

const std::string kText(platform::kPasteboardTypeString);
const std::string kFiles(platform::kPasteboardTypeFileURL);
const std::string kPng(platform::kPasteboardTypePNG);
const std::string kTiff(platform::kPasteboardTypeTIFF);

TEST(WaylandClipboard, MimeTypesAsPlatformTypes) {
  struct Case {
    const char* what;
    std::vector<std::string> offered;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {"nothing offered", {}, {}},
      // What wl-copy offers for text: every text name is the one type, other names stay as they are.
      {"wl-copy text", {"text/plain;charset=utf-8", "text/plain", "STRING", "UTF8_STRING", "TEXT"}, {kText, "TEXT"}},
      {"files from a file manager",
       {"x-special/gnome-copied-files", "text/uri-list", "text/plain;charset=utf-8"},
       {kFiles, kText}},
      {"mate files", {"x-special/mate-copied-files"}, {kFiles}},
      {"pictures, in the offer's order", {"image/tiff", "image/jpeg", "image/png"}, {kTiff, "image/jpeg", kPng}},
      {"text after a picture", {"image/png", "text/plain"}, {kPng, kText}},
      // Names of the X selection protocol that Xwayland passes on are not content.
      {"X protocol names",
       {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
        "UTF8_STRING"},
       {kText}},
      {"rich text", {"text/html", "text/plain;charset=utf-8", "text/html"}, {"text/html", kText}},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboardTypesForMimeTypes(c.offered), c.types) << c.what;
}

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Pipe makePipe() {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

TEST(WaylandClipboard, PipeReadsToTheEndWithinTheCap) {
  const auto later = [] { return Clock::now() + std::chrono::seconds(30); };
  struct Case {
    const char* what;
    std::string sent;
    std::size_t cap;
    PipeOutcome outcome;
  };
  const Case cases[] = {
      {"text",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9c\x93",
       1024, PipeOutcome::complete},
      {"nothing", "", 1024, PipeOutcome::complete},
      {"exactly the cap", "12345678", 8, PipeOutcome::complete},
      {"a byte over the cap", "123456789", 8, PipeOutcome::tooLarge},
      {"far over the cap", std::string(60000, 'x'), 1000, PipeOutcome::tooLarge},
  };
  // Each case fits in the pipe (64 KiB), so it is written whole before the read.
  for (const Case& c : cases) {
    Pipe pipe = makePipe();
    writeAll(pipe.writeEnd.fd, c.sent);
    pipe.writeEnd.reset();
    const auto read = readPipe(pipe.readEnd.fd, later(), std::chrono::seconds(10), c.cap);
    EXPECT_EQ(read.outcome, c.outcome) << c.what;
    if (c.outcome == PipeOutcome::complete) {
      EXPECT_EQ(read.bytes, c.sent) << c.what;
    }
  }

  // More than a pipe holds at once, written while it is read: every chunk arrives, in order.
  std::string large;
  for (int i = 0; large.size() < (std::size_t{3} << 20); ++i) large += std::to_string(i) + ' ';
  Pipe pipe = makePipe();
  std::thread writer([&] {
    writeAll(pipe.writeEnd.fd, large);
    pipe.writeEnd.reset();
  });
  const auto read = readPipe(pipe.readEnd.fd, later(), std::chrono::seconds(10), std::size_t{128} << 20);
  writer.join();
  EXPECT_EQ(read.outcome, PipeOutcome::complete);
  EXPECT_EQ(read.bytes, large);
}

TEST(WaylandClipboard, PipeGivesUpOnASilentOwner) {
  // The owner sent part of its data and holds the pipe open without writing more: given up on, whether
  // the silence or the whole read's deadline comes first.
  struct Case {
    const char* what;
    std::chrono::milliseconds deadlineIn;
    std::chrono::milliseconds silence;
  };
  const Case cases[] = {
      {"silence", std::chrono::seconds(30), std::chrono::milliseconds(20)},
      {"deadline", std::chrono::milliseconds(20), std::chrono::seconds(30)},
  };
  for (const Case& c : cases) {
    Pipe pipe = makePipe();
    writeAll(pipe.writeEnd.fd, "partial");
    const auto read = readPipe(pipe.readEnd.fd, Clock::now() + c.deadlineIn, c.silence, 1024);
    EXPECT_EQ(read.outcome, PipeOutcome::silent) << c.what;
    EXPECT_TRUE(read.bytes.empty()) << c.what;
  }
}

}  // namespace
