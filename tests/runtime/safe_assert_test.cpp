// The reaction to a safe assertion under each CORVANT_SAFE_ASSERT setting.
// Settings are read once per process, so every case runs the probe program
// (safe_assert_probe.cpp) as a child with its own environment.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Declared here so Run can copy the test's own environment into the child before adjusting the
// CORVANT_SAFE_ASSERT variables.
extern char** environ;

namespace {

const std::string kProbeLine =
    "Assertion failed: probe_expression, file tests/runtime/safe_assert_probe, line 42";
// The first stack line is the caller of SafeAssert, with the demangled name,
// padded to 40 columns, and its offset.
const std::regex kProbeFrame(
    R"(\( ProbeFrames::RaiseProbeAssertion\(\) {6}  \+ 0x[0-9a-f]+ *\) \[0x[0-9a-f]+\]$)");

// Reads in binary mode, so output is compared byte for byte as the child wrote it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Splits on '\n' with getline, so a final newline adds no empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Holds the raw waitpid status and the full text the child wrote to its redirected stdout and
// stderr.
struct ProbeRun {
  int status = 0;
  std::string out;
  std::string err;

  // The probe's main returns 0 only after printing its result, and 2 on a usage error or an
  // unknown site.
  bool Continued() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  // True only when the child was killed by SIGABRT, not when it exited with any code.
  bool Aborted() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }
  // Matches the whole "result=N" line that main prints after SafeAssert returns, so "result=1"
  // does not match "result=10".
  bool Returned(int result) const {
    return out.find("result=" + std::to_string(result) + "\n") != std::string::npos;
  }
};

// Index of `line` among the lines of `text`, or -1.
int FindLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) {
      return static_cast<int>(i);
    }
  }
  // Returns -1 when no line matches.
  return -1;
}

// Looks only at the first occurrence of `line`, and only at the line right after it, which must
// name RaiseProbeAssertion as kProbeFrame describes.
bool StackFollows(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  const int at = FindLine(text, line);
  return at >= 0 && static_cast<std::size_t>(at + 1) < lines.size() &&
         std::regex_search(lines[at + 1], kProbeFrame);
}

class SafeAssertProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on success it
    // holds the new directory's path.
    char pattern[] = "/tmp/safe_assert_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Only these three names are removed, and rmdir succeeds only on an empty directory.
    for (const char* name : {"/stdout", "/stderr", "/assert.log"}) {
      unlink((dir_ + name).c_str());
    }
    rmdir(dir_.c_str());
  }

  // Runs the probe with CORVANT_SAFE_ASSERT(_LOGFILE) set as given (null:
  // unset), whatever the test's own environment holds.
  ProbeRun Run(const char* site, const char* setting, const char* logFile, bool sink = false) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // Comparing 19 characters drops every variable whose name starts with CORVANT_SAFE_ASSERT,
      // including the _LOGFILE one, so an inherited setting cannot leak into a case that leaves it
      // unset.
      if (std::strncmp(*entry, "CORVANT_SAFE_ASSERT", 19) != 0) {
        env.emplace_back(*entry);
      }
    }
    if (setting != nullptr) {
      env.push_back(std::string("CORVANT_SAFE_ASSERT=") + setting);
    }
    if (logFile != nullptr) {
      env.push_back(std::string("CORVANT_SAFE_ASSERT_LOGFILE=") + logFile);
    }
    // envp points into the strings held by env, which stays alive until posix_spawn has copied
    // them.
    std::vector<char*> envp;
    for (std::string& entry : env) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The probe's path comes from the VMFS_SAFE_ASSERT_PROBE macro; posix_spawn uses it as given
    // and does not search PATH.
    std::string probe = VMFS_SAFE_ASSERT_PROBE;
    std::string siteArg = site;
    std::string sinkArg = "--sink";
    // Local strings are used because posix_spawn takes non-const char pointers, which data()
    // supplies.
    std::vector<char*> argv = {probe.data(), siteArg.data()};
    if (sink) {
      argv.push_back(sinkArg.data());
    }
    argv.push_back(nullptr);

    const std::string outPath = dir_ + "/stdout";
    const std::string errPath = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC gives each run fresh files, so a second Run within one test sees only its own
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ProbeRun run;
    // posix_spawn returns an error number rather than setting errno, which is why strerror is
    // given `spawned`.
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0) {
      return run;
    }
    // Waiting before reading ensures both files are complete.
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
  }

  std::string dir_;
};

// ---- Settings --------------------------------------------------------------

enum class Target { kNone, kStdout, kStderr };

struct SettingsCase {
  const char* name;
  const char* setting;  // null: unset
  const char* logFile;  // null: unset
  bool sink;
  // The aborting cases leave stdout to the log line alone; the result is never printed there.
  Target line;  // where the assertion line goes
  bool stack;   // stack lines follow it
  bool events;  // the sink gets the line and the stack
  bool aborts;
  int result;  // SafeAssert's result when it returns
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SafeAssertSettings : public SafeAssertProbe,
                           public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SafeAssertSettings, React) {
  const SettingsCase& c = GetParam();
  const ProbeRun run = Run("assert", c.setting, c.logFile, c.sink);
  // Attaches both outputs to every failure below.
  SCOPED_TRACE("stdout:\n" + run.out + "\nstderr:\n" + run.err);

  // An aborting case checks only the signal, since SafeAssert never returns and no result is
  // printed.
  if (c.aborts) {
    EXPECT_TRUE(run.Aborted()) << "status " << run.status;
  } else {
    // ASSERT stops here so that a crash is not also reported as a missing result.
    ASSERT_TRUE(run.Continued()) << "status " << run.status;
    EXPECT_TRUE(run.Returned(c.result));
  }
  // Both streams are checked, so the line must appear in exactly the expected one, and kNone
  // requires it in neither.
  EXPECT_EQ(FindLine(run.out, kProbeLine) >= 0, c.line == Target::kStdout);
  EXPECT_EQ(FindLine(run.err, kProbeLine) >= 0, c.line == Target::kStderr);
  // The stack is only checked where the assertion line was printed.
  if (c.line != Target::kNone) {
    EXPECT_EQ(StackFollows(c.line == Target::kStdout ? run.out : run.err, kProbeLine), c.stack);
  }
  // The sink prints "event: " plus the text to stdout, so events are sought in run.out; stack text
  // passed to the sink must follow as its own next line.
  EXPECT_EQ(FindLine(run.out, "event: " + kProbeLine) >= 0, c.events);
  EXPECT_EQ(StackFollows(run.out, "event: " + kProbeLine), c.events && c.stack);
}

// Short names keep each table row on one line.
constexpr Target kNone = Target::kNone;
constexpr Target kOut = Target::kStdout;
constexpr Target kErr = Target::kStderr;

// Per the table, an empty setting behaves as unset even with a log file, an unknown word anywhere
// silences everything and makes SafeAssert return 0 without aborting, and "event" without a sink
// prints nothing yet still returns 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeAssertSettings,
    ::testing::Values(
        //           name                  setting        logfile   sink   line  stack  events abort result
        SettingsCase{"DefaultWithoutSink", nullptr, nullptr, false, kErr, true, false, false, 1},
        SettingsCase{"DefaultWithSink", nullptr, nullptr, true, kErr, true, true, false, 1},
        SettingsCase{"EmptyIsDefault", "", "stdout", false, kErr, true, false, false, 1},
        SettingsCase{"LogStackToStdout", "log stack", "stdout", false, kOut, true, false, false, 1},
        SettingsCase{"LogWithoutLogFile", "log", nullptr, false, kErr, false, false, false, 1},
        SettingsCase{"HexLogStack", "44", "stdout", false, kOut, true, false, false, 1},
        SettingsCase{"HexUpperPrefix", "0X4", "stderr", false, kErr, false, false, false, 1},
        SettingsCase{"HexLogAbort", "0x24", "stdout", false, kOut, false, false, true, 0},
        SettingsCase{"WordsLogAbort", "log abort", "stdout", false, kOut, false, false, true, 0},
        SettingsCase{"MsgboxAbort", "msgbox abort", nullptr, false, kNone, false, false, true, 0},
        SettingsCase{"UnknownWordLast", "log bogus", "stdout", false, kNone, false, false, false, 0},
        SettingsCase{"UnknownWordFirst", "bogus log abort", "stdout", false, kNone, false, false, false, 0},
        SettingsCase{"ZeroIsAWord", "0", "stdout", false, kNone, false, false, false, 0},
        SettingsCase{"EventStackToSink", "event stack", nullptr, true, kNone, true, true, false, 1},
        SettingsCase{"EventWithoutSink", "event", nullptr, false, kNone, false, false, false, 1},
        SettingsCase{"BreakWithoutTracer", "break log", "stdout", false, kOut, false, false, false, 1}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// Each of the two runs is a separate process, and each appends one line after the existing content
// without printing to stdout or stderr.
TEST_F(SafeAssertProbe, LogFileIsAppendedTo) {
  const std::string logFile = dir_ + "/assert.log";
  // The temporary stream is closed at the end of this statement, before any child starts.
  std::ofstream(logFile) << "earlier\n";
  for (int i = 0; i < 2; ++i) {
    const ProbeRun run = Run("assert", "log", logFile.c_str());
    ASSERT_TRUE(run.Continued());
    EXPECT_EQ(FindLine(run.out, kProbeLine), -1);
    EXPECT_EQ(FindLine(run.err, kProbeLine), -1);
  }
  EXPECT_EQ(ReadFile(logFile), "earlier\n" + kProbeLine + "\n" + kProbeLine + "\n");
}

// Worked numbers: "Assertion failed: " is 18 characters, so the 539-character line holds 521 x's;
// the match is on a whole line, so nothing follows the cut.
TEST_F(SafeAssertProbe, TextIsCutToItsBuffer) {
  const ProbeRun run = Run("long-expression", "log", "stdout");
  ASSERT_TRUE(run.Continued());
  const std::string expected =
      ("Assertion failed: " + std::string(1000, 'x')).substr(0, 539);
  EXPECT_GE(FindLine(run.out, expected), 0) << run.out;
}

// ---- The module's own assertion sites --------------------------------------

struct SiteCase {
  const char* site;
  const char* line;
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.site; }

class SafeAssertSites : public SafeAssertProbe, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(SafeAssertSites, ReportTheirExpressionAndOrigin) {
  // The "log" setting with "stdout" as its log file sends each module's own assertion line to
  // run.out while SafeAssert lets the process continue.
  const ProbeRun run = Run(GetParam().site, "log", "stdout");
  ASSERT_TRUE(run.Continued()) << run.err;
  EXPECT_GE(FindLine(run.out, GetParam().line), 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafeAssertSites,
    ::testing::Values(
        SiteCase{"guid-null", "Assertion failed: text != nullptr, file core/common/guid, line 88"},
        SiteCase{"tls-get",
                 "Assertion failed: key != Common::Tls::OUT_OF_INDEXES, "
                 "file core/common/unix/tls_unix, line 35"},
        SiteCase{"tls-free",
                 "Assertion failed: key != Common::Tls::OUT_OF_INDEXES, "
                 "file core/common/unix/tls_unix, line 29"},
        SiteCase{"mutex-non-owner",
                 "Assertion failed: ret == 0 && \"Probably unlock from non-owner thread!\", "
                 "file core/common/unix/mutex_unix, line 51"}),
    [](const ::testing::TestParamInfo<SiteCase>& info) {
      // gtest names allow only letters, digits and underscores, so "guid-null" becomes
      // "guid_null".
      std::string name = info.param.site;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
