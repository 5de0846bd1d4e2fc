/*
 * Tests Host::Tracer and TraceCapture. Format turns each record kind into one readable line; the
 * level filter governs only the FILE* output, while the sink set by SetSink receives every record.
 * TraceError fills a record with code, text, origin and the codes of its causes. OpenFile appends
 * to an owner-only file, concurrent traces come out as whole lines, and TraceCapture installs its
 * own tracer as the global one and restores the previous one when it ends, nesting included.
 */
#include "host/tracer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "runtime/error_source.h"

// Registers this file's source name, which TraceError later reports as record.file for errors
// raised here.
VMFS_ERROR_SOURCE("tests/host/tracer_test", 0x5BE0CD19137E2179ull);

namespace {

using Host::TraceRecord;

// Everything written to a FILE*, read back.
class Output {
 public:
  // tmpfile gives an anonymous read-write stream, deleted when the destructor closes it.
  Output() : file_(std::tmpfile()) {}
  ~Output() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Flushing and rewinding first lets the read see every byte written so far, from the start.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(Tracer, LinesAreReadable) {
  struct Case {
    const char* what;
    TraceRecord record;
    const char* line;
  };
  // Level 5 with a=0, b=27 gives the prefix "[L5 0:27]"; ü and ß each become two UTF-8 bytes.
  TraceRecord text;
  text.level = 5;
  text.a = 0;
  text.b = 27;
  text.hasText = true;
  text.text = u"Gr\u00FC\u00DFe";
  // hasText false prints "(null)", which keeps it apart from an empty text.
  TraceRecord null = text;
  null.hasText = false;
  null.text.clear();
  TraceRecord extended = text;
  extended.kind = TraceRecord::Kind::TextEx;
  extended.extra = 0xAB;
  extended.extraSize = 4;
  // Error lines show the code as eight hex digits, the quoted text (empty here) and "at function
  // (file:line)".
  TraceRecord error;
  error.kind = TraceRecord::Kind::Error;
  error.level = 1;
  error.hasText = true;
  error.code = 0xB70008;
  error.function = "GetContext";
  error.file = "core/workers/operational_context_accessor_impl";
  error.line = 46;
  // Clearing function and file drops the origin part, and each cause code follows with " <- " in
  // chain order.
  TraceRecord chained = error;
  chained.text = u"outer";
  chained.function.clear();
  chained.file.clear();
  chained.causes = {0x40006, 0x14B0001};

  // The literals are split after \x9F because a hex escape would otherwise swallow the following
  // "e".
  const Case cases[] = {
      {"text", text, "[L5 0:27] Gr\xC3\xBC\xC3\x9F" "e"},
      {"null text", null, "[L5 0:27] (null)"},
      {"extended", extended, "[L5 0:27] Gr\xC3\xBC\xC3\x9F" "e (extra 0xAB, size 4)"},
      {"error", error,
       "[L1] error 0x00B70008 \"\" at GetContext "
       "(core/workers/operational_context_accessor_impl:46)"},
      {"error with causes, no origin", chained,
       "[L1] error 0x00B70008 \"outer\" <- 0x00040006 <- 0x014B0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Host::Tracer::Format(c.record), c.line);
  }
}

TEST(Tracer, WritesTracesAtOrAboveItsLevelAndTheSinkSeesAll) {
  struct Case {
    std::int32_t tracerLevel;
    std::int32_t level;
    bool written;
  };
  // A line is written only when level >= tracerLevel: 2/1 is dropped, 2/2 written, 0/-1 dropped.
  const Case cases[] = {{2, 1, false}, {2, 2, true}, {2, 9, true}, {0, 0, true}, {0, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tracerLevel << " / " << c.level);
    Output output;
    Host::Tracer tracer(c.tracerLevel, output.file());
    int seen = 0;
    // The sink must see all three records whatever the level.
    tracer.SetSink([&](const TraceRecord&) { ++seen; });
    tracer.Trace(nullptr, c.level, 1, 2, u"text");
    tracer.TraceEx(nullptr, c.level, 1, 2, u"text", 0, 0);
    tracer.TraceError(nullptr, c.level, Common::Error(7, "x", VMFS_HERE));
    EXPECT_EQ(seen, 3);
    const std::string written = output.Text();
    // Each written trace ends in exactly one newline, so the count is 3 or 0.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.written ? 3 : 0) << written;
  }
}

TEST(Tracer, ErrorRecordsCarryCodeMessageOriginAndCauses) {
  // With level 0 and no file nothing is written; records reach only the sink.
  Host::Tracer tracer(0, nullptr);
  std::vector<TraceRecord> records;
  tracer.SetSink([&](const TraceRecord& record) { records.push_back(record); });
  const Common::Error inner(0x40006, "inner", VMFS_AT_FN("Inner", 20));
  // The context pointer is passed through unchanged and never dereferenced here, so any value will
  // do.
  tracer.TraceError(reinterpret_cast<void*>(0x10), 4,
                    Common::Error(0x14B0001, u"outer", VMFS_AT_FN("Outer", 30), inner));
  ASSERT_EQ(records.size(), 1u);
  const TraceRecord& record = records[0];
  EXPECT_EQ(record.kind, TraceRecord::Kind::Error);
  EXPECT_EQ(record.context, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(record.code, 0x14B0001u);
  EXPECT_EQ(record.text, u"outer");
  EXPECT_EQ(record.function, "Outer");
  // The file comes from this file's registered error source, not from VMFS_AT_FN.
  EXPECT_EQ(record.file, "tests/host/tracer_test");
  EXPECT_EQ(record.line, 30u);
  // Only the cause's code is kept; its message and origin do not enter the record.
  EXPECT_EQ(record.causes, std::vector<std::uint32_t>{0x40006});
}

TEST(Tracer, AppendsToAFileOnlyItsOwnerCanRead) {
  char folder[] = "/tmp/vmfs-tracer-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/trace.log";
  // A fresh tracer opens the same path each time, so the second must append, not truncate.
  for (const char16_t* text : {u"one", u"two"}) {
    Host::Tracer tracer(0, nullptr);
    ASSERT_TRUE(tracer.OpenFile(path));
    tracer.Trace(nullptr, 3, 0, 0, text);
  }
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_EQ(contents.str(), "[L3 0:0] one\n[L3 0:0] two\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Masking with 0777 checks that only the owner may read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // OpenFile fails rather than creating a missing parent directory.
  EXPECT_FALSE(Host::Tracer().OpenFile(std::string(folder) + "/missing/trace.log"));
  unlink(path.c_str());
  rmdir(folder);
}

TEST(Tracer, ConcurrentTracesGiveWholeLines) {
  Output output;
  Host::Tracer tracer(0, output.file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&tracer] {
      // Four threads of 200 traces give 800 lines, each of which must come out whole.
      for (int i = 0; i < 200; ++i) tracer.Trace(nullptr, 1, 0, 0, u"abcdefghijklmnopqrstuvwxyz");
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(output.Text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line, "[L1 0:0] abcdefghijklmnopqrstuvwxyz");
  }
  EXPECT_EQ(count, 800);
}

TEST(TraceCapture, ReplacesTheHostTracerForItsLifetime) {
  // With no capture alive the global tracer is the default one.
  Logging::Tracer* before = Logging_GetTracer();
  EXPECT_EQ(before, &Host::DefaultTracer());
  {
    Host::TraceCapture capture;
    EXPECT_EQ(Logging_GetTracer(), &capture.GetTracer());
    {
      // The nested capture takes over, so "inner" reaches only it; afterwards "outer" reaching
      // capture shows nesting restored it.
      Host::TraceCapture nested;
      Logging_GetTracer()->Trace(nullptr, 0, 0, 0, u"inner");
      EXPECT_EQ(nested.Records().size(), 1u);
    }
    Logging_GetTracer()->Trace(nullptr, 0, 0, 0, u"outer");
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text, u"outer");
  }
  // Ending the outermost capture restores the tracer that was global before it.
  EXPECT_EQ(Logging_GetTracer(), before);
}

}  // namespace
