#pragma once
// Shared pieces of the listing benchmarks: a folder of real files, the
// yardstick `find` run as a whole process, and a consumer that reads every
// attribute of every item it gets.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/completion.h"
#include "gtob/gxt/item_consumer.h"
#include "por/composite_value.h"
#include "por/property.h"
#include "por/visitors.h"

extern char** environ;

namespace BenchSupport {

/// A temporary folder `<root>/<datastore>/<folder>` with `files` small files.
class FileTree {
 public:
  FileTree(const std::string& datastore, const std::string& folder, int files) {
    char pattern[] = "/tmp/vmfs-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    const std::string ds = root_ + "/" + datastore;
    folder_ = ds + "/" + folder;
    mkdir(ds.c_str(), 0755);
    mkdir(folder_.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
      const std::string path = folder_ + "/file-" + std::to_string(100000 + i) + ".vmdk";
      const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + path);
      const std::string content = "extent " + std::to_string(i) + "\n";
      (void)!write(fd, content.data(), content.size());
      close(fd);
    }
  }
  ~FileTree() {
    const std::string command = "rm -rf '" + root_ + "'";
    (void)!std::system(command.c_str());
  }
  const std::string& Root() const { return root_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string root_;
  std::string folder_;
};

/// Runs `argv` with standard output to /dev/null and waits for it.
inline void RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

/// `find DIR -maxdepth 1 -printf '%s %T@ %y %p\n'`: size, time, type and path
/// of every entry, the fields a listing item carries.
inline void FindListing(const std::string& folder) {
  RunQuietly({"find", folder, "-maxdepth", "1", "-printf", "%s %T@ %y %p\n"});
}

/// Reads every property of a unit tree (the values are what a host shows).
class AttributeReader final : public Por::View::NullVisitor {
 public:
  using Por::View::NullVisitor::Visit;
  void Visit(const Por::View::ScalarValue<unsigned long long>& v) override { Sink(v.GetValue()); }
  void Visit(const Por::View::ScalarValue<long long>& v) override { Sink(v.GetValue()); }
  void Visit(const Por::View::ScalarValue<unsigned int>& v) override { Sink(v.GetValue()); }
  void Visit(const Por::View::ScalarValue<bool>& v) override { Sink(v.GetValue()); }
  void Visit(const Por::View::ComplexValue<std::u16string>& v) override {
    Sink(v.GetValue().size());
  }
  void Visit(const Por::View::ArrayValue& value) override {
    auto each = Por::MakeItemProcessor<const Por::View::Unit>([&](const Por::View::Unit& unit) {
      unit.Accept(*this);
      return false;
    });
    value.ForEach(each);
  }
  void Visit(const Por::View::CompositeValue& value) override {
    auto each =
        Por::MakeItemProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
          p.GetUnit().Accept(*this);
          return false;
        });
    value.ForEach(each);
  }

 private:
  template <class T>
  void Sink(T value) {
    benchmark::DoNotOptimize(value);
  }
};

/// Takes every item, reads its name, key and attributes, and counts it;
/// Wait() returns when the request completes.
class ReadingConsumer final : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    benchmark::DoNotOptimize(item->GetName().size());
    benchmark::DoNotOptimize(item->GetKey().id.size());
    if (std::shared_ptr<const Por::View::Unit> attributes = item->GetAttributes()) {
      AttributeReader reader;
      attributes->Accept(reader);
    }
    ++items_;
    item.reset();
    return false;
  }
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    done_ = true;
    cv_.notify_all();
  }
  /// The items consumed; throws when the request failed.
  std::size_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    if (error_) throw std::runtime_error("the listing failed");
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  Common::Error error_;
  std::size_t items_ = 0;
};

}  // namespace BenchSupport
