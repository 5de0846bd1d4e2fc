// vmfs-browse end to end on the bundled sample: what a person sees on the
// terminal and what a script reads from its JSON, its errors and exit
// statuses, and Ctrl-C in the middle of a long recursive listing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Passed to posix_spawn so the tool inherits the test's environment.
extern char** environ;

namespace {

using testing::HasSubstr;
using testing::Not;

// One finished run: the exit status as Finish reports it, and everything written to stdout and
// stderr.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads until end of file, so it returns only once every writer has closed its end. A read error
// ends it early with what was read so far.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Starts vmfs-browse with `args`; its standard output and error come back
// through pipes.
pid_t Start(const std::vector<std::string>& args, int& out, int& err) {
  // argv[0] is the tool's path, followed by args. The char pointers point into all, which stays
  // alive until posix_spawn returns.
  std::vector<std::string> all = {VMFS_BROWSE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. The dup2 copies on stdout and stderr
  // do not carry the flag.
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, VMFS_BROWSE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that ReadAll sees end of file once the child exits; an
  // open copy here would make it wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  out = outPipe[0];
  err = errPipe[0];
  return pid;
}

int Finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code; a death by signal gives 128 plus the signal number. So a SIGINT
  // death and an exit with 130 look the same.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolRun Browse(const std::vector<std::string>& args) {
  int out = -1, err = -1;
  const pid_t pid = Start(args, out, err);
  ToolRun run;
  // The listings here are small enough for the error pipe's buffer, so
  // reading one stream after the other cannot block the tool.
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  close(out);
  close(err);
  run.status = Finish(pid);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Each expected row must be a line that ends in its name and starts with its kind. Only the flat
// disk is checked for a size, "40G"; an empty size string matches any line.
TEST(VmfsBrowseTest, LongListingShowsVmAwareKindsSizesAndTimes) {
  const ToolRun run = Browse({"ls", "-l", "datastore1/web01"});
  ASSERT_EQ(run.status, 0) << run.err;
  struct Expected {
    const char* kind;
    const char* size;
    const char* name;
  };
  const Expected rows[] = {
      {"configuration", "", "web01.vmx"},       {"flat disk", "40G", "web01-flat.vmdk"},
      {"disk descriptor", "", "web01.vmdk"},    {"snapshot disk", "", "web01-000001.vmdk"},
      {"delta disk", "", "web01-000001-delta.vmdk"}, {"NVRAM", "", "web01.nvram"},
      {"log", "", "vmware.log"},                {"snapshot state", "", "web01-Snapshot1.vmsn"},
  };
  for (const Expected& row : rows) {
    bool found = false;
    for (const std::string& line : Lines(run.out)) {
      if (line.size() < std::string(row.name).size() ||
          line.compare(line.size() - std::string(row.name).size(), std::string::npos, row.name) != 0)
        continue;
      found = true;
      // rfind at position 0 returns 0 only when the line starts with the kind.
      EXPECT_EQ(line.rfind(row.kind, 0), 0u) << line;
      EXPECT_THAT(line, HasSubstr(row.size)) << line;
      EXPECT_THAT(line, HasSubstr("2024-05-1")) << line;
    }
    EXPECT_TRUE(found) << row.name << " in\n" << run.out;
  }
}

// Each entry in the VM folder is a file whose first parent is a directory. Its path is the folder
// plus its name, and its first alternative name is its own name.
TEST(VmfsBrowseTest, JsonCarriesTheModulesKeysAndAttributes) {
  const ToolRun run = Browse({"ls", "--json", "datastore1/web01"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json items = nlohmann::json::parse(run.out);
  ASSERT_TRUE(items.is_array());
  ASSERT_FALSE(items.empty());
  for (const nlohmann::json& item : items) {
    EXPECT_EQ(item["key"]["type"], "mms::vm::file");
    EXPECT_EQ(item["key"]["id"].get<std::string>().rfind("zvfs:/vmfile?file://", 0), 0u);
    EXPECT_EQ(item["parents"][0]["type"], "mms::vm::dir");
    EXPECT_TRUE(item["attributes"]["Size"].is_number_unsigned());
    EXPECT_EQ(item["attributes"]["AlternativeNames"][0], item["name"]);
    EXPECT_EQ(item["path"], "datastore1/web01/" + item["name"].get<std::string>());
  }
}

// With a pattern, only .vmx paths are printed. Folders whose names hold spaces, '#', '%',
// parentheses or a non-ASCII letter are still entered.
TEST(VmfsBrowseTest, RecursivePatternFindsEveryConfigurationAndPrunesNothing) {
  const ToolRun run = Browse({"ls", "-R", "--pattern", "*.vmx", "datastore1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("datastore1/web01/web01.vmx\n"));
  EXPECT_THAT(run.out, HasSubstr("datastore1/Build Server #2 (50%)/"));
  EXPECT_THAT(run.out, HasSubstr("datastore1/\xC3\x9C" "berwachung/"));
  for (const std::string& line : Lines(run.out)) EXPECT_THAT(line, testing::EndsWith(".vmx"));
}

// Exit status 3 marks a listing cut at 5000 items: the 5000 names go to stdout and the reason to
// stderr.
TEST(VmfsBrowseTest, ListingCutAtTheProviderLimitSaysSo) {
  const ToolRun run = Browse({"ls", "datastore2/many-files"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(Lines(run.out).size(), 5000u);
  EXPECT_THAT(run.err, HasSubstr("stops at 5000 items"));
}

TEST(VmfsBrowseTest, PathsLeavingTheDatastoreAreRefused) {
  // A link out of the datastore, dot-dot, an encoded slash, an unknown datastore and a path below
  // a file each end with status 1, empty stdout and a single error line. The last check confirms
  // no content of the link's target shows up in it.
  for (const char* path : {"datastore1/etc-link/passwd", "datastore1/../..", "datastore1/%2Fetc",
                           "datastore9", "datastore1/web01/web01.vmx/x"}) {
    const ToolRun run = Browse({"ls", path});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(run.out, "") << path;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr("vmfs-browse: ")) << path;
    EXPECT_THAT(run.err, Not(HasSubstr("passwd:x"))) << path;
  }
}

// A name holding byte 0xFF is printed byte for byte and is accepted again as a path in the next
// run.
TEST(VmfsBrowseTest, NameThatIsNotUtf8ListsAndOpensAgain) {
  const ToolRun listing = Browse({"ls", "datastore1/odd names"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_THAT(listing.out, HasSubstr("report-\377-2023.txt\n"));
  const ToolRun again = Browse({"ls", "-l", "datastore1/odd names/report-\377-2023.txt"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("report-\377-2023.txt"));
}

TEST(VmfsBrowseTest, ProtectRunsTheProtectorOfEachItemType) {
  const ToolRun run = Browse({"protect", "datastore1", "datastore1/web01", "datastore1/web01/web01.vmx"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("datastore1  mms::vm::sys_root  VmfsSysRootProtector: protected"));
  EXPECT_THAT(run.out, HasSubstr("datastore1/web01  mms::vm::dir  VmfsDirProtector: protected"));
  EXPECT_THAT(run.out,
              HasSubstr("datastore1/web01/web01.vmx  mms::vm::file  VmfsFileProtector: protected"));
}

TEST(VmfsBrowseTest, CtrlCCancelsARecursiveListingAndLeavesValidOutput) {
  // A tree large enough to be still listing when the signal comes.
  char pattern[] = "/tmp/vmfs-browse-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string ds = root + "/big";
  mkdir(ds.c_str(), 0755);
  // 200 folders of 300 empty files, mapped to the sample GUID as a machine root, so the recursive
  // listing is still running when the signal comes.
  for (int d = 0; d < 200; ++d) {
    const std::string dir = ds + "/d" + std::to_string(1000 + d);
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < 300; ++f)
      close(open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  int out = -1, err = -1;
  const pid_t pid = Start({"--machine", std::string(VMFS_SAMPLE_GUID) + "=" + root, "ls", "-R",
                           "--jsonl", "big"},
                          out, err);
  std::string text;
  char buffer[4096];
  // Waits for at least one whole line, so the signal lands while the listing is under way.
  while (text.find('\n') == std::string::npos) {
    const ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // After the signal both pipes are drained to end of file before waiting, so the tool is never
  // blocked on a full pipe.
  kill(pid, SIGINT);
  text += ReadAll(out);
  const std::string errors = ReadAll(err);
  close(out);
  close(err);
  EXPECT_EQ(Finish(pid), 130) << errors;
  const std::vector<std::string> lines = Lines(text);
  // 200 × 301 = 60200 lines would be the whole tree, each folder plus its 300 files, so fewer
  // means the run was cut short.
  EXPECT_LT(lines.size(), 200u * 301u);  // cut short
  // Every line that did arrive is whole JSON: the interrupt must not leave a half-written line.
  for (const std::string& line : lines)
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  EXPECT_THAT(errors, HasSubstr("interrupted"));
  (void)!std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
