// The item attribute builders: the composite, and the VMFS builder with the
// boot-medium detection behind its "CaseSensitiveResolveFlag".

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "por/in_memory_unit_factory.h"
#include "por/print_unit.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "vmfs/boot_medium.h"
#include "vmfs/composite_item_attribute_builder.h"
#include "vmfs/vmfs_attribute_builder.h"

namespace {

namespace fs = std::filesystem;
using Gtob::Gct::CompositeItemAttributeBuilder;
using Gtob::Gct::ItemAttributeBuilder;

// One in-memory factory shared by all tests. The units built here and by the VMFS builder come
// from it.
Por::Construction::InMemoryUnitFactory factory;

// Writes its name into a shared log; throws when told to.
class LoggingBuilder : public ItemAttributeBuilder {
 public:
  LoggingBuilder(std::string name, std::vector<std::string>& log, bool throws = false)
      : name_(std::move(name)), log_(log), throws_(throws) {}
  // Logs before throwing, so a failing builder still appears in the log; the failure test relies
  // on "b" being there.
  void Build(Por::Construction::Unit&) override {
    log_.push_back(name_);
    if (throws_) throw Common::Error(0xB111D, "builder failed", Common::ErrorLocation{});
  }

 private:
  std::string name_;
  // Held by reference, so the log vector must outlive the builder.
  std::vector<std::string>& log_;
  bool throws_;
};

// A composite holding one property, Size = 42, so tests can see whether builders leave existing
// content alone.
std::unique_ptr<Por::Construction::Unit> Attributes() {
  auto unit = factory.CreateComposite();
  Por::Util::AddProperty(*unit, Por::Name("Size"), factory.CreateQWord(42), factory);
  return unit;
}

// Building with no builders, then after adding a null raw pointer and a null shared_ptr, must
// leave the unit's printed form unchanged. So both nulls are accepted and skipped.
TEST(CompositeItemAttributeBuilder, EmptyOrWithNullBuildersLeavesTheUnitAlone) {
  const auto unit = Attributes();
  const std::string before = Por::Util::UnitToString(*unit);
  CompositeItemAttributeBuilder composite;
  composite.Build(*unit);
  composite.Add(nullptr);
  composite.Add(std::shared_ptr<ItemAttributeBuilder>());
  composite.Build(*unit);
  EXPECT_EQ(Por::Util::UnitToString(*unit), before);
}

// A nested composite runs its children at its own position in the outer list, and the null entry
// is skipped, giving a, b, c, d.
TEST(CompositeItemAttributeBuilder, BuildsInInsertionOrderDepthFirst) {
  std::vector<std::string> log;
  auto inner = std::make_shared<CompositeItemAttributeBuilder>();
  inner->Add(std::make_shared<LoggingBuilder>("b", log));
  inner->Add(std::make_shared<LoggingBuilder>("c", log));
  CompositeItemAttributeBuilder outer;
  outer.Add(std::make_shared<LoggingBuilder>("a", log));
  outer.Add(inner);
  outer.Add(nullptr);
  outer.Add(std::make_shared<LoggingBuilder>("d", log));

  const auto unit = Attributes();
  outer.Build(*unit);
  EXPECT_THAT(log, testing::ElementsAre("a", "b", "c", "d"));
  outer.Build(*unit);  // the same builders again, nothing kept between builds
  EXPECT_THAT(log, testing::ElementsAre("a", "b", "c", "d", "a", "b", "c", "d"));
}

// An error thrown by "b" inside the inner composite propagates through both composites. "c" and
// "d" never run.
TEST(CompositeItemAttributeBuilder, TheFirstFailureStopsTheRest) {
  std::vector<std::string> log;
  auto inner = std::make_shared<CompositeItemAttributeBuilder>();
  inner->Add(std::make_shared<LoggingBuilder>("b", log, /*throws=*/true));
  inner->Add(std::make_shared<LoggingBuilder>("c", log));
  CompositeItemAttributeBuilder outer;
  outer.Add(std::make_shared<LoggingBuilder>("a", log));
  outer.Add(inner);
  outer.Add(std::make_shared<LoggingBuilder>("d", log));

  const auto unit = Attributes();
  try {
    outer.Build(*unit);
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& error) {
    // The code is the builder's own, so neither composite wraps or replaces the error.
    EXPECT_EQ(error.Code(), 0xB111Du);
  }
  EXPECT_THAT(log, testing::ElementsAre("a", "b"));
}

// A folder standing for the root of a system, with the files the detection
// reads; removed with everything in it.
class MediumFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates a unique folder. The constructor
  // throws if that fails, so no case runs against a shared path.
  MediumFolder() {
    std::string pattern = (fs::temp_directory_path() / "vmfs-medium-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Every file the detection reads points into this folder. The tests hand these paths to
    // SetBootMediumFiles.
    files_.commandLine = (root_ / "cmdline").string();
    files_.corvant = (root_ / "corvant").string();
    files_.busybox = (root_ / "busybox").string();
    files_.windowsMarker = (root_ / "media_for_windows").string();
    files_.linuxMarker = (root_ / "media_for_linux").string();
  }
  ~MediumFolder() {
    // The error_code overload of remove_all keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const Vmfs::Testing::BootMediumFiles& Files() const { return files_; }
  fs::path Path(const std::string& name) const { return root_ / name; }

  void Write(const std::string& path, const std::string& contents) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before detection reads it.
    std::ofstream(path, std::ios::binary) << contents;
  }

 private:
  fs::path root_;
  Vmfs::Testing::BootMediumFiles files_;
};

enum class Corvant { Missing, LinkToBusybox, RegularFile, LinkToOther, DanglingLink, LinkToFolder };
enum class Marker { Absent, File, Folder };

// kind is the GetBootMediumKind result a row expects. commandLine is the text written to the
// cmdline file.
struct MediumCase {
  const char* what;
  const char* commandLine;  // null: no such file
  Corvant corvant;
  bool busybox;
  Marker windows;
  Marker linux;
  std::uint32_t kind;
};

// A single line with 5000 'x' before the token, which places "media_for_linux" past the first 4095
// bytes.
const std::string kLongLine = std::string(5000, 'x') + " media_for_linux\n";

// The table expects kind 1 only when all of these hold: cmdline exists, busybox exists, and
// corvant is a symlink resolving to it. In addition, the Linux marker must be a regular file, or
// the first line within the first 4095 bytes must contain media_for_linux. Finally, the Windows
// marker must not be a regular file. Folders in place of marker files do not count.
const MediumCase kMediumCases[] = {
    {"ordinary system", "ro quiet\n", Corvant::Missing, true, Marker::Absent, Marker::File, 0},
    {"no command line", nullptr, Corvant::LinkToBusybox, true, Marker::Absent, Marker::File, 0},
    {"corvant a regular file", "media_for_linux\n", Corvant::RegularFile, true, Marker::Absent,
     Marker::File, 0},
    {"corvant links elsewhere", "media_for_linux\n", Corvant::LinkToOther, true, Marker::Absent,
     Marker::File, 0},
    {"corvant dangling", "media_for_linux\n", Corvant::DanglingLink, true, Marker::Absent,
     Marker::File, 0},
    {"corvant links to a folder", "media_for_linux\n", Corvant::LinkToFolder, true,
     Marker::Absent, Marker::File, 0},
    {"no busybox", "media_for_linux\n", Corvant::LinkToBusybox, false, Marker::Absent,
     Marker::File, 0},
    {"medium without markers", "ro quiet\n", Corvant::LinkToBusybox, true, Marker::Absent,
     Marker::Absent, 0},
    {"linux marker", "ro quiet\n", Corvant::LinkToBusybox, true, Marker::Absent, Marker::File, 1},
    {"linux marker is a folder", "ro quiet\n", Corvant::LinkToBusybox, true, Marker::Absent,
     Marker::Folder, 0},
    {"linux in the command line", "root=/dev/ram0 media_for_linux=1 quiet\n",
     Corvant::LinkToBusybox, true, Marker::Absent, Marker::Absent, 1},
    {"linux only on the second line", "ro quiet\nmedia_for_linux\n", Corvant::LinkToBusybox,
     true, Marker::Absent, Marker::Absent, 0},
    {"linux beyond the first 4095 bytes", kLongLine.c_str(), Corvant::LinkToBusybox, true,
     Marker::Absent, Marker::Absent, 0},
    {"windows marker", "ro quiet\n", Corvant::LinkToBusybox, true, Marker::File, Marker::Absent,
     0},
    {"both markers: windows wins", "media_for_linux\n", Corvant::LinkToBusybox, true,
     Marker::File, Marker::File, 0},
    {"windows marker is a folder", "ro quiet\n", Corvant::LinkToBusybox, true, Marker::Folder,
     Marker::File, 1},
};

// busybox is written before the link is made. With busybox false, the LinkToBusybox link dangles,
// which the table treats like any broken corvant.
void Prepare(const MediumFolder& folder, const MediumCase& c) {
  const auto& files = folder.Files();
  if (c.commandLine != nullptr) folder.Write(files.commandLine, c.commandLine);
  if (c.busybox) folder.Write(files.busybox, "#!busybox\n");
  switch (c.corvant) {
    case Corvant::Missing:
      break;
    case Corvant::LinkToBusybox:
      fs::create_symlink(files.busybox, files.corvant);
      break;
    case Corvant::RegularFile:
      folder.Write(files.corvant, "#!busybox\n");
      break;
    case Corvant::LinkToOther:
      folder.Write(folder.Path("other").string(), "#!other\n");
      fs::create_symlink(folder.Path("other"), files.corvant);
      break;
    case Corvant::DanglingLink:
      fs::create_symlink(folder.Path("nothing"), files.corvant);
      break;
    case Corvant::LinkToFolder:
      fs::create_directory(folder.Path("folder"));
      fs::create_symlink(folder.Path("folder"), files.corvant);
      break;
  }
  // Absent creates nothing. File creates an empty file, since only the marker's existence and type
  // matter.
  const auto marker = [&](Marker m, const std::string& path) {
    if (m == Marker::File) folder.Write(path, "");
    if (m == Marker::Folder) fs::create_directory(path);
  };
  marker(c.windows, files.windowsMarker);
  marker(c.linux, files.linuxMarker);
}

// Runs the VMFS builder on a fresh unit and returns the flag it added. A missing flag throws,
// which fails the calling test. The builder must also keep the existing Size property.
bool CaseSensitiveFlag() {
  const auto unit = Attributes();
  Vmfs::MakeVmfsAttributeBuilder(factory)->Build(*unit);
  const Por::View::Unit* flag =
      Por::Util::FindPropertyUnit(*unit, Por::Name("CaseSensitiveResolveFlag"));
  if (flag == nullptr) throw std::runtime_error("no CaseSensitiveResolveFlag");
  EXPECT_NE(Por::Util::FindPropertyUnit(*unit, Por::Name("Size")), nullptr);  // kept
  return Por::Util::GetValue<bool>(*flag);
}

class BootMediumTest : public testing::Test {
 protected:
  // Resets to default files, so later tests never detect against a deleted temporary folder.
  void TearDown() override { Vmfs::Testing::SetBootMediumFiles({}); }
};

TEST_F(BootMediumTest, DetectionTable) {
  // Each row gets its own folder, and its files are set before detecting. The flag must be true
  // exactly when the kind is 1.
  for (const MediumCase& c : kMediumCases) {
    SCOPED_TRACE(c.what);
    MediumFolder folder;
    Prepare(folder, c);
    Vmfs::Testing::SetBootMediumFiles(folder.Files());
    EXPECT_EQ(Vmfs::GetBootMediumKind(), c.kind);
    EXPECT_EQ(CaseSensitiveFlag(), c.kind == 1);
  }
}

// Detection is cached. After the kind is 1, removing the marker still gives 1 and a true flag.
// Setting the same files again clears the cache, so the next call re-reads them and gives 0.
TEST_F(BootMediumTest, TheFirstResultIsKeptUntilTheFilesAreSetAgain) {
  MediumFolder folder;
  Prepare(folder, {"linux", "ro\n", Corvant::LinkToBusybox, true, Marker::Absent, Marker::File, 1});
  Vmfs::Testing::SetBootMediumFiles(folder.Files());
  EXPECT_EQ(Vmfs::GetBootMediumKind(), 1u);

  fs::remove(folder.Files().linuxMarker);
  EXPECT_EQ(Vmfs::GetBootMediumKind(), 1u);
  EXPECT_TRUE(CaseSensitiveFlag());

  Vmfs::Testing::SetBootMediumFiles(folder.Files());
  EXPECT_EQ(Vmfs::GetBootMediumKind(), 0u);
  EXPECT_FALSE(CaseSensitiveFlag());
}

// The command line is a pipe here, so the first detection cannot finish
// before the test writes it; every caller that arrived meanwhile must get
// the detected kind, not the initial 0.
TEST_F(BootMediumTest, CallersDuringTheFirstDetectionGetItsResult) {
  MediumFolder folder;
  Prepare(folder, {"linux", nullptr, Corvant::LinkToBusybox, true, Marker::Absent,
                   Marker::Absent, 1});
  // The command line becomes a FIFO, so the detection's read blocks until a writer opens it and
  // writes.
  ASSERT_EQ(mkfifo(folder.Files().commandLine.c_str(), 0600), 0);
  Vmfs::Testing::SetBootMediumFiles(folder.Files());

  constexpr int kCallers = 8;
  std::atomic<int> started{0};
  // 99 is neither 0 nor 1, so a slot that a caller never filled fails the check.
  std::vector<std::uint32_t> kinds(kCallers, 99);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      ++started;
      kinds[i] = Vmfs::GetBootMediumKind();
    });
  }
  while (started.load() < kCallers) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them queue up

  // Opening for writing waits for the detecting reader.
  const int pipe = open(folder.Files().commandLine.c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  const std::string line = "boot=live media_for_linux\n";
  ASSERT_EQ(write(pipe, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Closing gives the reader end-of-file after the line, so detection can finish and release the
  // waiting callers.
  close(pipe);
  for (std::thread& caller : callers) caller.join();
  // All eight callers must report 1; none may return 0 while detection was still running.
  EXPECT_THAT(kinds, testing::Each(1u));
}

}  // namespace
