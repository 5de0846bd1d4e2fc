// vmfs-browse: browses the datastores of ESXi hosts through the VMFS item
// provider module, loaded by the reference host, and runs the protection of
// chosen items.
//
//   vmfs-browse [global options] ls [-l] [-R] [--tree] [--json|--jsonl] [--pattern GLOB] [PATH]
//   vmfs-browse [global options] protect PATH...
//   vmfs-browse [global options] serve [--listen 127.0.0.1:8080] [--web-root DIR]
//   vmfs-browse token-digest --token-file FILE|-
//
// Exit status: 0 success; 1 an error (printed as one line); 2 bad usage;
// 3 a listing was cut at the provider's limit; 130 interrupted (Ctrl-C).

#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "browser.h"
#include "host/access_management.h"
#include "item_view.h"
#include "protect.h"
#include "runtime/strings.h"
#include "serve.h"
#include "session.h"

namespace {

// These are the exit codes listed at the top; 130 is 128 plus SIGINT's number, the shell
// convention for Ctrl-C.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCapped = 3;
constexpr int kExitInterrupted = 130;

// The handler only sets an atomic flag, which the listing checks between folders.
void OnInterrupt(int) { Browse::InterruptFlag().store(true); }

std::string ExecutableDirectory() {
  char path[4096];
  // readlink does not add a terminating NUL, so the string is built from the length it returns;
  // any failure falls back to the current directory.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  const std::string::size_type slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

void PrintError(const std::string& text) { std::fprintf(stderr, "vmfs-browse: %s\n", text.c_str()); }

// Joins the top message and every non-empty cause message with ": ", then appends the code as
// eight uppercase hex digits in parentheses.
std::string ErrorLine(const Common::Error& error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", error.Code());
  std::string text = Browse::Utf8(error.Message());
  for (Common::Error cause = error.Cause(); cause; cause = cause.Cause()) {
    const std::string more = Browse::Utf8(cause.Message());
    if (!more.empty()) text += (text.empty() ? "" : ": ") + more;
  }
  return text + " (" + code + ")";
}

// Progress on standard error while a long listing runs, when it is a terminal.
class ProgressLine {
 public:
  // Only a terminal on standard error gets the line, so redirected output stays free of carriage
  // returns and escape codes.
  explicit ProgressLine(Browse::Progress& progress)
      : progress_(progress), enabled_(isatty(STDERR_FILENO) == 1),
        start_(std::chrono::steady_clock::now()) {}
  ~ProgressLine() { Clear(); }

  void Tick() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 200 ms, even though the browser's tick may call Tick more often.
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::size_t items = progress_.items.load();
    // "\r\033[K" returns to the start of the line and erases it before the new text; the rate is
    // items per second since construction.
    std::fprintf(stderr, "\r\033[K%zu items, %zu folders, %.0f items/s", items,
                 progress_.folders.load(), seconds > 0 ? items / seconds : 0.0);
    shown_ = true;
  }
  // Callers clear the line before printing an error or the final output, so that text does not
  // land after the progress text.
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }

 private:
  Browse::Progress& progress_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
};

struct LsOptions {
  bool longForm = false;
  bool recursive = false;
  bool tree = false;
  bool json = false;
  bool jsonLines = false;
  std::string pattern;
};

class Lister {
 public:
  Lister(Browse::Browser& browser, const LsOptions& options, ProgressLine& progress)
      : browser_(browser), options_(options), progress_(progress) {}

  // The listing starts from the located item: a file is printed as itself, a folder or datastore
  // is walked, and no item means the root above the machines.
  int Run(const Browse::UserPath& path, const std::string& shownPath) {
    Browse::Browser::Located start = browser_.Locate(path);
    if (start.interrupted) return kExitInterrupted;
    if (!start.error.empty()) {
      PrintError(start.error);
      return kExitError;
    }
    // With --json the items form one array; the closing bracket depends on whether Print wrote any
    // element, so an empty result prints "[]".
    if (options_.json) std::cout << "[";
    if (start.item && !Browse::ReadItem(*start.item).isContainer) {
      Print(*start.item, shownPath, "");  // a file: ls shows the file itself
    } else {
      const Gtob::Gxt::ItemKey key = start.item ? start.item->GetKey() : Browse::Session::RootKey();
      Walk(key, shownPath);
    }
    if (options_.json) std::cout << (first_ ? "]\n" : "\n]\n");
    std::cout.flush();
    progress_.Clear();
    if (interrupted_) {
      PrintError("interrupted; the output above is complete up to that point");
      return kExitInterrupted;
    }
    // An error outranks a capped listing, and an interruption outranks both.
    if (failed_) return kExitError;
    return capped_ ? kExitCapped : 0;
  }

 private:
  // Holds a folder's sorted items and the index of the next one to print; path and prefix are what
  // its children's lines are built from.
  struct Frame {
    std::vector<std::unique_ptr<Gtob::Gxt::Item>> items;
    std::size_t next = 0;
    std::string path;    // of the folder
    std::string prefix;  // tree drawing
  };

  // Depth first with an explicit stack: folders may nest as deep as paths allow.
  void Walk(const Gtob::Gxt::ItemKey& key, const std::string& path) {
    std::vector<Frame> stack;
    if (!Open(key, path, "", stack)) return;
    while (!stack.empty() && !interrupted_) {
      Frame& frame = stack.back();
      if (frame.next == frame.items.size()) {
        stack.pop_back();
        continue;
      }
      // last picks the tree glyph: the final child gets a corner, and its subtree is indented with
      // blanks instead of a vertical bar.
      const bool last = frame.next + 1 == frame.items.size();
      std::unique_ptr<Gtob::Gxt::Item> item = std::move(frame.items[frame.next++]);
      const Browse::ItemInfo info = Browse::ReadItem(*item);
      const std::string name = Browse::NameBytes(info.name);
      const std::string childPath = frame.path.empty() ? name : frame.path + "/" + name;
      // childPath and prefix are copies, so nothing of frame is read after Open pushes onto the
      // stack, which may reallocate it.
      const std::string prefix = frame.prefix;
      Print(*item, childPath, prefix + (last ? "└── " : "├── "));
      // Error items appear on standard output only in the JSON forms and are otherwise reported on
      // standard error; the walk goes on with the next sibling.
      if (info.isError) {
        PrintError((frame.path.empty() ? std::string("/") : frame.path) + ": " + info.errorText);
        failed_ = true;
        continue;
      }
      // Descends only for -R or --tree, only into containers, and not into items whose fileType is
      // 1, which KindOf labels a link.
      if ((options_.recursive || options_.tree) && info.isContainer && info.fileType != 1u)
        Open(item->GetKey(), childPath, prefix + (last ? "    " : "│   "), stack);
    }
  }

  bool Open(const Gtob::Gxt::ItemKey& key, const std::string& path, const std::string& prefix,
            std::vector<Frame>& stack) {
    Browse::Listing listing = browser_.List(key);
    // The global flag is checked as well, so a Ctrl-C that arrives while a listing completes still
    // stops the walk.
    if (listing.interrupted || Browse::InterruptFlag().load()) {
      interrupted_ = true;
      return false;
    }
    if (listing.error) {
      PrintError((path.empty() ? std::string("/") : path) + ": " + ErrorLine(listing.error));
      failed_ = true;
      return false;
    }
    // A capped folder is still shown and walked, after a warning that names the limit.
    if (listing.capped) {
      capped_ = true;
      progress_.Clear();
      PrintError((path.empty() ? std::string("/") : path) + ": the listing stops at " +
                 std::to_string(Browse::Browser::kListingLimit) +
                 " items (the provider's limit); further items are not shown");
    }
    Frame frame;
    frame.items = std::move(listing.items);
    frame.path = path;
    frame.prefix = prefix;
    stack.push_back(std::move(frame));
    return true;
  }

  bool Matches(const std::string& name) const {
    // fnmatch with no flags lets '*' match '/' as well, but only the item's name is tested here,
    // not its path.
    return options_.pattern.empty() || fnmatch(options_.pattern.c_str(), name.c_str(), 0) == 0;
  }

  void Print(const Gtob::Gxt::Item& item, const std::string& path, const std::string& treePrefix) {
    const Browse::ItemInfo info = Browse::ReadItem(item);
    const std::string name = Browse::NameBytes(info.name);
    // Error items skip the pattern test, so the JSON forms always include them.
    if (!info.isError && !Matches(name)) return;
    if (options_.json || options_.jsonLines) {
      nlohmann::json value = Browse::ItemToJson(item);
      // The path holds raw bytes; converting it through NameFromBytes and Utf8 turns bytes that
      // are not UTF-8 into U+F7xx characters, and dump replaces any invalid sequence that remains.
      value["path"] = Browse::Utf8(Browse::NameFromBytes(path));
      const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (options_.json) {
        std::cout << (first_ ? "\n  " : ",\n  ") << text;
        first_ = false;
      } else {
        std::cout << text << '\n';
      }
      return;
    }
    if (info.isError) return;  // reported on standard error
    std::string line;
    if (options_.longForm) {
      char columns[96];
      // Fixed-width columns of kind, size (a dash for containers) and UTC time come before the
      // name.
      std::snprintf(columns, sizeof columns, "%-16s %6s  %s  ", Browse::KindOf(info).c_str(),
                    info.isContainer ? "-" : Browse::HumanSize(info.size).c_str(),
                    Browse::FormatTime(info.modificationTime).c_str());
      line = columns;
    }
    if (options_.tree) {
      line += treePrefix + name;
    } else {
      // Recursive and filtered listings show the path from the start point, since a bare name
      // would not tell where a match lies.
      line += options_.recursive || !options_.pattern.empty() ? path : name;
    }
    if (info.isContainer) line += "/";
    std::cout << line << '\n';
  }

  Browse::Browser& browser_;
  const LsOptions& options_;
  ProgressLine& progress_;
  bool first_ = true;
  bool capped_ = false;
  bool failed_ = false;
  bool interrupted_ = false;
};

// Every path is parsed and located before any protection runs, so one bad path stops the command
// with nothing protected.
int Protect(Browse::Session& session, Browse::Browser& browser,
            const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::unique_ptr<Gtob::Gxt::Item>>> items;
  for (const std::string& text : paths) {
    Browse::UserPath path;
    std::string error;
    if (!Browse::ParseUserPath(text, path, error)) {
      PrintError(error);
      return kExitError;
    }
    Browse::Browser::Located located = browser.Locate(path);
    if (located.interrupted) return kExitInterrupted;
    if (!located.error.empty()) {
      PrintError(located.error);
      return kExitError;
    }
    if (!located.item) {
      PrintError(text + ": the machine level cannot be protected; name a datastore, folder or file");
      return kExitError;
    }
    items.emplace_back(text, std::move(located.item));
  }
  // status ends as the code of the last failed outcome; an interrupted failure gives 130.
  int status = 0;
  for (const Browse::ProtectOutcome& outcome : Browse::Protect(session, std::move(items))) {
    if (outcome.protector.empty()) {
      std::printf("%s  %s  no protector for this item type\n", outcome.path.c_str(),
                  outcome.itemType.c_str());
      status = kExitError;
    } else if (outcome.error) {
      std::printf("%s  %s  %s: failed: %s\n", outcome.path.c_str(), outcome.itemType.c_str(),
                  outcome.protector.c_str(), ErrorLine(outcome.error).c_str());
      status = outcome.interrupted ? kExitInterrupted : kExitError;
    } else {
      std::printf("%s  %s  %s: protected\n", outcome.path.c_str(), outcome.itemType.c_str(),
                  outcome.protector.c_str());
    }
  }
  return status;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Serves the picker page until SIGINT or SIGTERM. The signals are taken
// synchronously by this thread; every other thread has them blocked.
int Serve(const Browse::SessionOptions& session, const std::string& listen,
          const std::string& webRoot, const std::string& here) {
  Browse::ServerOptions options;
  std::string error;
  if (!Browse::ParseListen(listen, options.host, options.port, error)) {
    PrintError(error);
    return kExitUsage;
  }
  if (!webRoot.empty()) {
    options.webRoot = webRoot;
  } else {
    // Without --web-root, the folder beside the executable is tried before the installed share
    // folder; the first one holding index.html is used.
    for (const std::string& candidate : {here + "/web", here + "/../share/vmfs-browse/web"}) {
      if (IsFile(candidate + "/index.html")) {
        options.webRoot = candidate;
        break;
      }
    }
  }
  // A missing index.html only prints a warning; the server is started anyway.
  if (options.webRoot.empty() || !IsFile(options.webRoot + "/index.html"))
    PrintError("the page's files are not found" +
               (webRoot.empty() ? std::string() : " in '" + webRoot + "'") +
               "; serving the API only");

  // SIGINT and SIGTERM are blocked before the server starts, so any threads it creates inherit the
  // mask and the signals stay pending for sigtimedwait here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignoring SIGPIPE makes a write to a closed connection fail with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  Browse::Server server(session, options);
  if (!server.Start(error)) {
    PrintError(error);
    return kExitError;
  }
  if (!Browse::IsLoopback(options.host))
    PrintError("listening on " + options.host +
               ", which other machines can reach; the page can run protection");
  std::printf("Serving on %s/\n", server.Origin().c_str());
  std::fflush(stdout);
  // Waiting at most one second at a time lets the loop also notice when the server stops on its
  // own.
  const timespec second{1, 0};
  while (server.Running()) {
    if (sigtimedwait(&stopSignals, nullptr, &second) > 0) break;
  }
  server.Stop();
  return 0;
}

// Only the first line is read; trailing carriage returns and spaces are removed, and an empty or
// non-UTF-8 token counts as a failure.
bool ReadToken(const std::string& source, std::u16string& token) {
  std::string text;
  if (source == "-") {
    std::getline(std::cin, text);
  } else {
    std::ifstream file(source);
    if (!file || !std::getline(file, text)) return false;
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return Common::Utf8ToUtf16(token, text.data(), text.size()) && !token.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string here = ExecutableDirectory();
  CLI::App app{"Browses VMFS datastores through the VMFS item provider module and protects "
               "chosen items."};
  app.require_subcommand(1);

  Browse::SessionOptions session;
  // Installed, the module sits in the library folder beside bin/; in the
  // build tree, in lib/.
  session.modulePath = here + "/../" VMFS_INSTALL_LIBDIR "/libvmfs_item_provider.so";
  // Falls back to the build tree's lib/ when the installed library folder has no module file.
  if (access(session.modulePath.c_str(), F_OK) != 0) {
    session.modulePath = here + "/../lib/libvmfs_item_provider.so";
  }
  session.resourceDir = here + "/../resources";
  std::vector<std::string> machines;
  std::string profile;
  std::string tokenSource;
  app.add_option("--module", session.modulePath, "The module file")->capture_default_str();
  app.add_option("--resources", session.resourceDir, "Folder of the per-language resources")
      ->capture_default_str();
  app.add_option("--machine", machines,
                 "GUID=DIR: a machine whose datastores are the sub-folders of DIR (repeatable; "
                 "default: the bundled sample)");
  app.add_option("--access", session.accessFile,
                 "File of access profiles and tokens (readable by its owner only)");
  app.add_option("--profile", profile, "GUID of the access profile the requests run for");
  app.add_option("--token-file", tokenSource,
                 "File holding the access token of the requests ('-': standard input); a token is "
                 "never taken from the command line, where other users could read it");
  app.add_option("--language", session.language, "Language of the module's messages (en, de)")
      ->capture_default_str();
  app.add_option("--trace-level", session.traceLevel, "Lowest trace level written to stderr")
      ->capture_default_str();

  LsOptions ls;
  std::string lsPath;
  CLI::App* lsCommand = app.add_subcommand("ls", "List a folder (default: the datastores)");
  lsCommand->add_flag("-l,--long", ls.longForm, "Kind, size, modification time and name");
  lsCommand->add_flag("-R,--recursive", ls.recursive, "Walk every folder below");
  lsCommand->add_flag("--tree", ls.tree, "Draw the folders below as a tree");
  lsCommand->add_flag("--json", ls.json, "One JSON document: the items as the module wrote them");
  lsCommand->add_flag("--jsonl", ls.jsonLines, "JSON lines: one item per line");
  lsCommand->add_option("--pattern", ls.pattern, "Show only names matching this glob");
  lsCommand->add_option("path", lsPath,
                        "datastore/dir, <machine GUID>:datastore/dir, or a full key id");

  std::vector<std::string> protectPaths;
  CLI::App* protectCommand =
      app.add_subcommand("protect", "Protect items with the protector of their item type");
  protectCommand->add_option("paths", protectPaths, "Items to protect")->required();
  std::string listen = "127.0.0.1:8080";
  std::string webRoot;
  CLI::App* serveCommand = app.add_subcommand(
      "serve", "Serve the picker page: browse and protect items in a web browser");
  serveCommand
      ->add_option("--listen", listen,
                   "ADDRESS:PORT to listen on (port 0: any free port); only loopback unless named "
                   "here")
      ->capture_default_str();
  serveCommand->add_option("--web-root", webRoot,
                           "Folder of the page's files (default: web/ beside the tool, or "
                           "../share/vmfs-browse/web)");
  CLI::App* digestCommand = app.add_subcommand(
      "token-digest", "Print the SHA-256 digest of an access token, as the access file keeps it");
  CLI11_PARSE(app, argc, argv);

  // Checks that CLI11 cannot express are made after parsing and exit with the usage code.
  if (ls.json && ls.jsonLines) {
    PrintError("--json and --jsonl exclude each other");
    return kExitUsage;
  }
  for (const std::string& entry : machines) {
    const std::string::size_type equals = entry.find('=');
    Common::Guid guid;
    // Each entry is split at its first '='; the GUID must fill exactly the 36 characters before
    // it, so a directory whose path contains '=' still works.
    if (equals != 36 || !Common::StringToGuid(entry.substr(0, equals).c_str(), guid)) {
      PrintError("--machine takes GUID=DIR, not '" + entry + "'");
      return kExitUsage;
    }
    session.machines.emplace_back(guid, entry.substr(equals + 1));
  }
  // With no --machine, the bundled sample machine and directory are used.
  if (session.machines.empty()) {
    Common::Guid sample;
    Common::StringToGuid(VMFS_SAMPLE_GUID, sample);
    session.machines.emplace_back(sample, VMFS_SAMPLE_DIR);
  }
  if (!profile.empty()) {
    Common::Guid guid;
    if (profile.size() != 36 || !Common::StringToGuid(profile.c_str(), guid)) {
      PrintError("--profile takes a GUID, not '" + profile + "'");
      return kExitUsage;
    }
    session.profile = guid;
  }
  // The token is read before the subcommand is dispatched, so token-digest and the browsing
  // session see the same value.
  if (!tokenSource.empty()) {
    std::u16string token;
    if (!ReadToken(tokenSource, token)) {
      PrintError("cannot read an access token from '" + tokenSource + "'");
      return kExitUsage;
    }
    session.token = std::move(token);
  }

  // token-digest needs no session, so it returns before the module is opened.
  if (*digestCommand) {
    if (!session.token) {
      PrintError("token-digest reads the token from --token-file FILE (or '-')");
      return kExitUsage;
    }
    std::printf("%s\n", Host::AccessManagement::TokenDigest(*session.token).c_str());
    return 0;
  }

  // serve returns before the SIGINT handler is installed, because it takes the signal with
  // sigtimedwait instead.
  if (*serveCommand) return Serve(session, listen, webRoot, here);

  // For ls and protect, Ctrl-C only raises the interrupt flag instead of ending the process, so
  // partial output can be flushed and exit code 130 returned.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  Browse::Session browsing;
  if (Common::Error error = browsing.Open(session)) {
    PrintError(ErrorLine(error));
    return kExitError;
  }
  Browse::Browser browser(browsing);

  if (*protectCommand) return Protect(browsing, browser, protectPaths);

  Browse::UserPath path;
  std::string error;
  if (!Browse::ParseUserPath(lsPath, path, error)) {
    PrintError(error);
    return kExitUsage;
  }
  // shown is the typed path rebuilt from the parsed names as bytes, without any machine prefix; it
  // becomes the start of the paths printed by recursive listings.
  std::string shown;
  for (const std::u16string& name : path.names)
    shown += (shown.empty() ? "" : "/") + Browse::NameBytes(name);
  ProgressLine progress(browser.GetProgress());
  // The tick runs on this thread during each request, so the progress line is drawn without
  // locking.
  browser.SetTick([&] { progress.Tick(); });
  Lister lister(browser, ls, progress);
  return lister.Run(path, shown);
}
