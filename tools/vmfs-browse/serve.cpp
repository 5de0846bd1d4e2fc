/*
 * Serves a local HTTP API and page over the browsing session. httplib threads check Host, Origin
 * and content type, then hand every module call to one ModuleThread that owns the Session.
 * Listings stream as NDJSON through a StreamedListing, a bounded queue that the module's workers
 * fill and a chunked content provider drains. Resolve and protect gather the module's answers and
 * reply with one JSON body. Start opens the session on the module thread, reads its item types,
 * then binds and listens; Stop abandons open listings, stops httplib and drops the session on the
 * module thread.
 */
#include "serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "browser.h"
#include "gtob/gxt/item_type_visitor.h"
#include "host/resource_library.h"
#include "item_view.h"
#include "protect.h"
#include "runtime/strings.h"
#include "uri/uri.h"

namespace Browse {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Lines of a listing waiting for a slow client. When they pile up the
// module's work waits, so a client that stops reading holds one worker of
// the host's service, not the memory of the whole listing.
constexpr std::size_t kMaxQueuedLines = 256;
// A protect request names at most as many items as one listing shows.
constexpr std::size_t kMaxProtectItems = Browser::kListingLimit;
// Deeper JSON than this is refused before it is parsed.
constexpr int kMaxJsonDepth = 16;
// A key id or type name longer than this is no key of the module's.
constexpr std::size_t kMaxKeyBytes = 16 * 1024;
// How long Take and Gather::Wait sleep between checks, so a vanished client or a stop request is
// noticed within about 100 ms.
constexpr auto kPoll = std::chrono::milliseconds(100);

std::string Dump(const Json& value) {
  // Compact output (indent -1) that keeps non-ASCII as UTF-8; invalid UTF-8 from the module is
  // replaced rather than thrown on, so odd item names still serialise.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Hex(std::uint32_t code) {
  char text[16];
  // Fixed eight hex digits, e.g. 5 becomes "0x00000005"; the 16-byte buffer holds those 10
  // characters and the terminator.
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

// The message of an error and its causes, outermost first.
std::string ChainText(const Common::Error& error) {
  std::string text;
  int depth = 0;
  // Follows at most 16 causes. Trailing dots and spaces are stripped and empty messages skipped,
  // so "Cannot open." caused by "Access denied. " becomes "Cannot open: Access denied".
  for (Common::Error e = error; e && depth < 16; e = e.Cause(), ++depth) {
    std::string message = Utf8(e.Message());
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    if (message.empty()) continue;
    text += (text.empty() ? "" : ": ") + message;
  }
  return text;
}

Json ErrorJson(const Common::Error& error) {
  return {{"code", Hex(error.Code())}, {"message", ChainText(error)}};
}

// The server's own refusals, in the page's two languages. The module's
// errors carry the module's localised messages instead.
enum class Refusal {
  kMissingParameter,
  kNotText,
  kTooLong,
  kNotJson,
  kWrongContentType,
  kForeignOrigin,
  kForeignHost,
  kTooLarge,
  kNotFound,
  kMethod,
  kUnknownLanguage,
  kTooManyItems,
  kNoSuchItem,
  kRootNotProtectable,
  kStopping,
  kInternal,
  kPageMissing,
  kMalformed,
};

struct RefusalText {
  int status;
  const char* en;
  const char* de;
};

// Built once on first use; at() throws for a refusal without an entry, and the handlers' guards
// turn such a throw into kInternal.
const RefusalText& TextOf(Refusal refusal) {
  static const std::map<Refusal, RefusalText> texts = {
      {Refusal::kMissingParameter,
       {400, "The parameter '{}' is missing.", "Der Parameter '{}' fehlt."}},
      {Refusal::kNotText,
       {400, "The parameter '{}' is not valid UTF-8 text.",
        "Der Parameter '{}' ist kein gültiger UTF-8-Text."}},
      {Refusal::kTooLong,
       {400, "The parameter '{}' is too long.", "Der Parameter '{}' ist zu lang."}},
      {Refusal::kNotJson,
       {400, "The request body is not the JSON this request takes: {}",
        "Der Inhalt der Anfrage ist nicht das JSON, das sie erwartet: {}"}},
      {Refusal::kWrongContentType,
       {415, "This request takes a JSON body (Content-Type: application/json).",
        "Diese Anfrage erwartet JSON (Content-Type: application/json)."}},
      {Refusal::kForeignOrigin,
       {403, "Requests that change something must come from this page.",
        "Ändernde Anfragen müssen von dieser Seite kommen."}},
      {Refusal::kForeignHost,
       {421, "This server answers only to its own address.",
        "Dieser Server antwortet nur unter seiner eigenen Adresse."}},
      {Refusal::kTooLarge,
       {413, "The request is too large.", "Die Anfrage ist zu groß."}},
      {Refusal::kNotFound, {404, "There is nothing at '{}'.", "Unter '{}' gibt es nichts."}},
      {Refusal::kMethod,
       {405, "'{}' does not take this method.", "'{}' erlaubt diese Methode nicht."}},
      {Refusal::kUnknownLanguage,
       {400, "The language '{}' is not available.", "Die Sprache '{}' ist nicht verfügbar."}},
      {Refusal::kTooManyItems,
       {400, "A selection holds at most {} items.", "Eine Auswahl umfasst höchstens {} Elemente."}},
      {Refusal::kNoSuchItem,
       {404, "The module knows no item of this key.", "Das Modul kennt kein Element mit diesem Schlüssel."}},
      {Refusal::kRootNotProtectable,
       {400, "The machine level cannot be protected; choose a datastore, folder or file.",
        "Die Maschinenebene kann nicht geschützt werden; wählen Sie einen Datenspeicher, Ordner oder eine Datei."}},
      {Refusal::kStopping,
       {503, "The server is stopping.", "Der Server wird beendet."}},
      {Refusal::kInternal,
       {503, "The request could not be completed.", "Die Anfrage konnte nicht ausgeführt werden."}},
      {Refusal::kMalformed,
       {400, "The request is malformed.", "Die Anfrage ist fehlerhaft."}},
      {Refusal::kPageMissing,
       {404, "The page's files are not installed (see --web-root).",
        "Die Dateien der Seite sind nicht installiert (siehe --web-root)."}},
  };
  return texts.at(refusal);
}

// Prefix match at position 0, so "de" or "de-AT" selects German and every other language English.
bool German() { return Host::ResourceLibrary::Instance().Language().rfind("de", 0) == 0; }

std::string RefusalMessage(Refusal refusal, const std::string& argument) {
  const RefusalText& text = TextOf(refusal);
  std::string message = German() ? text.de : text.en;
  // Only the first "{}" is replaced, with the argument inserted as given; texts without "{}"
  // ignore the argument.
  const std::string::size_type at = message.find("{}");
  if (at != std::string::npos) message.replace(at, 2, argument);
  return message;
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(Dump(body), "application/json; charset=utf-8");
}

void SendRefusal(httplib::Response& res, Refusal refusal, const std::string& argument = {}) {
  // Code 0x00000000 marks the server's own refusals, apart from module errors, which carry the
  // module's code.
  SendJson(res, TextOf(refusal).status,
           {{"error", {{"code", Hex(0)}, {"message", RefusalMessage(refusal, argument)}}}});
}

void SendModuleError(httplib::Response& res, int status, const Common::Error& error) {
  SendJson(res, status, {{"error", ErrorJson(error)}});
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsNumericAddress(const std::string& host) {
  // The buffer is sized for the larger IPv6 form. Only address literals pass, so "localhost" and
  // other names return false here.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// "datastore1/web01" of "zvfs:/vmfile?file://<GUID>/datastore1/web01", as
// `ls --jsonl` writes the path of an item.
std::string PathOfKey(const std::u16string& id) {
  // The id is a URI whose query is itself a URI; the inner path is taken with its leading slashes
  // removed. Any parse failure or a missing query gives an empty path.
  try {
    const Common::UriComponents outer = Common::ParseUri(id);
    if (outer.query.empty()) return {};
    std::u16string path = Common::ParseUri(outer.query).path;
    while (!path.empty() && path.front() == u'/') path.erase(path.begin());
    return Utf8(path);
  } catch (...) {
    return {};
  }
}

// One streamed line: the item as `ls --jsonl` writes it, plus what the page
// shows of it.
Json ItemLine(const Gtob::Gxt::Item& item) {
  Json line = ItemToJson(item);
  const ItemInfo info = ReadItem(item);
  line["path"] = PathOfKey(item.GetKey().id);
  Json view = {{"kind", KindOf(info)},
               {"container", info.isContainer},
               {"size", info.size},
               {"time", info.modificationTime ? FormatTime(info.modificationTime) : ""}};
  line["view"] = std::move(view);
  if (info.isError) line["error"] = {{"code", Hex(info.errorCode)}, {"message", info.errorText}};
  return line;
}

// Nesting depth of a JSON text, counted without parsing it.
bool NestedTooDeep(const std::string& text) {
  // Counts brackets outside strings, and a backslash-escaped quote does not end a string. Only an
  // opener beyond depth 16 returns true, e.g. seventeen nested "[" characters, so nlohmann's
  // recursive parser never sees that depth.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      // Stray closers may drive depth below zero; that alone never refuses the text.
      --depth;
    }
  }
  return false;
}

// The thread that owns the session: every request to the module starts
// here, one after the other.
class ModuleThread {
 public:
  ~ModuleThread() { Stop(); }

  // Start must come before any Run, because Run blocks until the loop has executed its task.
  void Start() { thread_ = std::thread([this] { Loop(); }); }

  /// Runs `task` on the module thread and waits for it; rethrows what it
  /// threw.
  void Run(const std::function<void()>& task) {
    // The promise is shared so that the copyable std::function stored in the queue can hold it.
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // After Stop, Run throws instead of queueing a task that no loop would take; Children
      // catches this and answers kStopping.
      if (stopped_) throw std::runtime_error("stopped");
      tasks_.push_back([task, promise] {
        try {
          task();
          promise->set_value();
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
    }
    wake_.notify_one();
    // get() rethrows on the calling thread whatever the task threw.
    done.get();
  }

  /// Runs what is queued, then ends the thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_one();
    // Joining only when joinable lets Stop run again, e.g. from the destructor after Server::Stop,
    // without harm.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
        // The loop ends only when the queue is empty, so tasks queued before Stop still run.
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs outside the lock, so other threads can queue work while it runs.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

// The items of a short request (Resolve), gathered until its completion.
class Gather final : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // At most 16 items are kept and later ones dropped; returning false never asks the module to
    // stop.
    if (items_.size() < 16) items_.push_back(std::move(item));
    return false;
  }
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    done_ = true;
    wake_.notify_all();
  }
  /// Waits for the completion, cancelling the job once `stop` is raised.
  Common::Error Wait(const std::shared_ptr<Async::Job>& job, const std::atomic<bool>& stop) {
    bool cancelled = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kPoll, [this] { return done_; })) {
      if (!cancelled && job && stop.load()) {
        cancelled = true;
        // The lock is released around Cancel, so a Complete delivered from inside Cancel can take
        // the same mutex.
        lock.unlock();
        job->Cancel();
        lock.lock();
      }
    }
    return error_;
  }
  std::vector<std::unique_ptr<Gtob::Gxt::Item>>& Items() { return items_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Gtob::Gxt::Item>> items_;
  Common::Error error_;
  bool done_ = false;
};

// One streamed listing: the module's work fills it on a worker of the
// host's service, the HTTP thread drains it into the response.
class StreamedListing final : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    // The line is built before locking, and any exception returns true, which stops the request
    // rather than letting a throw reach the module's worker.
    try {
      std::string line = Dump(ItemLine(*item));
      line += '\n';
      std::unique_lock<std::mutex> lock(mutex_);
      // With 256 lines queued the worker waits here until Take drains some or the listing is
      // abandoned; abandonment makes Consume return true to stop the request.
      room_.wait(lock, [this] { return abandoned_ || lines_.size() < kMaxQueuedLines; });
      if (abandoned_) return true;
      lines_.push_back(std::move(line));
      ++count_;
      ready_.notify_all();
      return false;
    } catch (...) {
      return true;  // nothing may leave toward the module
    }
  }

  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    done_ = true;
    ready_.notify_all();
  }

  // GetChildren may deliver items, or the client may leave, before the job pointer is stored. If
  // Abandon ran meanwhile and the work is unfinished, the cancel it could not issue is issued
  // here.
  void SetJob(std::shared_ptr<Async::Job> job) {
    bool cancel = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
      cancel = abandoned_ && !done_;
    }
    if (cancel && job_) job_->Cancel();
  }

  /// The client is gone (or the server stops): the work is told to stop.
  /// True when the module had not delivered everything yet.
  bool Abandon() {
    std::shared_ptr<Async::Job> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the first call returns true, and only when the module had not completed, so each
      // unfinished listing raises the cancelled counter at most once.
      if (abandoned_) return false;
      abandoned_ = true;
      // Waking room_ releases a Consume blocked on a full queue, and waking ready_ lets Take
      // return kGone.
      room_.notify_all();
      ready_.notify_all();
      if (done_) return false;
      job = job_;
    }
    if (job) job->Cancel();
    return true;
  }

  /// Waits until the module has called the completion, after which it no
  /// longer touches this object.
  void WaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
  }

  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  Common::Error Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  // kLines: out holds text to write; kEnd: end holds the closing object; kIdle: nothing new yet;
  // kGone: the listing was abandoned.
  enum class Step { kLines, kEnd, kIdle, kGone };
  /// Takes what has arrived, waiting a little for more.
  Step Take(std::string& out, Json& end) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, kPoll, [this] { return abandoned_ || done_ || !lines_.empty(); });
    // Abandonment wins even when lines remain, so nothing more is written to a client that has
    // gone.
    if (abandoned_) return Step::kGone;
    if (!lines_.empty()) {
      // Batches until about 256 KiB; the last line taken may push the batch past that.
      while (!lines_.empty() && out.size() < 256 * 1024) {
        out += lines_.front();
        lines_.pop_front();
      }
      // Freeing queue room wakes a Consume waiting for space.
      room_.notify_all();
      return Step::kLines;
    }
    // kEnd comes only after the queue is empty and the completion has arrived, so the end line
    // always follows every item.
    if (!done_) return Step::kIdle;
    end = {{"end", true},
           {"capped", count_ >= Browser::kListingLimit},
           {"count", count_},
           {"error", error_ ? ErrorJson(error_) : Json(nullptr)}};
    return Step::kEnd;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::string> lines_;
  std::size_t count_ = 0;
  bool done_ = false;
  bool abandoned_ = false;
  Common::Error error_;
  std::shared_ptr<Async::Job> job_;
};

// Collects item types with no wait or lock; Types and Start read types and error as soon as
// EnumerateItemTypes returns on the module thread.
class TypeList final : public Gtob::Gxt::ItemTypeVisitor, public Async::Completion {
 public:
  void Add(std::shared_ptr<const Gtob::Gxt::ItemType> type) override {
    if (type) types.push_back(std::move(type));
  }
  void Complete(const Common::Error& e) override { error = e; }
  std::vector<std::shared_ptr<const Gtob::Gxt::ItemType>> types;
  Common::Error error;
};

struct StaticFile {
  const char* name;
  const char* contentType;
};

// Only these four request paths reach the filesystem, and each maps to a fixed file name, so the
// request path never becomes part of a file path.
const std::map<std::string, StaticFile>& StaticFiles() {
  static const std::map<std::string, StaticFile> files = {
      {"/", {"index.html", "text/html; charset=utf-8"}},
      {"/index.html", {"index.html", "text/html; charset=utf-8"}},
      {"/app.js", {"app.js", "text/javascript; charset=utf-8"}},
      {"/app.css", {"app.css", "text/css; charset=utf-8"}},
  };
  return files;
}

bool ReadSmallFile(const std::string& path, std::string& contents) {
  struct stat info {};
  // Refuses anything that is not a regular file, or that is larger than 4 << 20 = 4,194,304 bytes.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (4 << 20))
    return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  contents = text.str();
  return true;
}

}  // namespace

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // For IPv6 only ::1 counts; host names always return false.
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
  return false;
}

bool ParseListen(const std::string& text, std::string& host, int& port, std::string& error) {
  std::string address;
  std::string portText;
  // The bracket form "[::1]:8080" gives address "::1" and port "8080"; a bracket not followed by
  // ":" is refused.
  if (!text.empty() && text.front() == '[') {
    const std::string::size_type close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "--listen takes ADDRESS:PORT or [IPv6]:PORT, not '" + text + "'";
      return false;
    }
    address = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    const std::string::size_type colon = text.rfind(':');
    // Without brackets exactly one colon is required, so an unbracketed IPv6 address such as
    // "::1:80" is refused.
    if (colon == std::string::npos || text.find(':') != colon) {
      error = "--listen takes ADDRESS:PORT or [IPv6]:PORT, not '" + text + "'";
      return false;
    }
    address = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  if (address == "localhost") address = "127.0.0.1";
  if (!IsNumericAddress(address)) {
    error = "--listen takes a numeric address (or localhost), not '" + address + "'";
    return false;
  }
  // At most five digits are checked before stoi, so stoi cannot overflow. Port 0 is accepted and
  // makes Start bind any free port.
  if (portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(portText) > 65535) {
    error = "--listen takes a port from 0 to 65535, not '" + portText + "'";
    return false;
  }
  host = address;
  port = std::stoi(portText);
  return true;
}

struct Server::State {
  SessionOptions sessionOptions;
  ServerOptions options;
  // Created and destroyed only inside module tasks, so every use of the Session happens on that
  // one thread.
  std::unique_ptr<Session> session;  // lives on the module thread
  ModuleThread module;
  httplib::Server http;
  std::thread listener;
  int port = 0;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> listenerEnded{false};
  std::atomic<std::uint64_t> cancelled{0};
  std::mutex listingsMutex;
  // Streams still open, kept so that Stop can abandon them; each is erased once its module work
  // has ended.
  std::set<std::shared_ptr<StreamedListing>> listings;
  std::vector<std::string> languages;
  std::set<std::string> itemTypes;  // the module's, read once at start

  // Everything the module is asked runs here.
  void OnModule(const std::function<void(Session&)>& task) {
    // Capturing by reference works because Run waits for the task; a throw in the task reaches the
    // caller.
    module.Run([&] { task(*session); });
  }

  bool HostAllowed(const httplib::Request& req) const;
  bool OriginAllowed(const httplib::Request& req) const;
  void Routes();
  void Types(httplib::Response& res);
  void Children(const httplib::Request& req, httplib::Response& res);
  void Resolve(const httplib::Request& req, httplib::Response& res);
  void ProtectItems(const httplib::Request& req, httplib::Response& res);
  void Language(const httplib::Request& req, httplib::Response& res);
  void Page(const httplib::Request& req, httplib::Response& res);
  bool KeyParameters(const httplib::Request& req, httplib::Response& res, Gtob::Gxt::ItemKey& key);
  bool ReadKey(const std::string& id, const std::string& type, Gtob::Gxt::ItemKey& key,
               Refusal& refusal, std::string& what);
  std::unique_ptr<Gtob::Gxt::Item> ResolveOnModule(Session& session, const Gtob::Gxt::ItemKey& key,
                                                   Common::Error& error, bool& missing);
};

bool Server::State::HostAllowed(const httplib::Request& req) const {
  if (!req.has_header("Host")) return false;
  // The Host header is lowercased, then split into name and port; "[::1]:8080" gives name "::1".
  const std::string host = Lower(req.get_header_value("Host"));
  std::string name;
  std::string portText;
  if (!host.empty() && host.front() == '[') {
    const std::string::size_type close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(1, close - 1);
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      portText = host.substr(close + 2);
    }
  } else {
    const std::string::size_type colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string::npos) portText = host.substr(colon + 1);
  }
  // The port must match the listening one; a Host without a port is accepted only when listening
  // on 80. E.g. "localhost:8080" passes on port 8080 and fails on 8081.
  if (portText.empty() ? port != 80 : portText != std::to_string(port)) return false;
  // A name other than localhost may be one a foreign site controls and
  // points at this machine (DNS rebinding); addresses cannot be.
  return name == "localhost" || IsNumericAddress(name);
}

bool Server::State::OriginAllowed(const httplib::Request& req) const {
  if (!req.has_header("Origin")) return true;  // not sent by a browser on behalf of a page
  return Lower(req.get_header_value("Origin")) == "http://" + Lower(req.get_header_value("Host"));
}

bool Server::State::ReadKey(const std::string& id, const std::string& type,
                            Gtob::Gxt::ItemKey& key, Refusal& refusal, std::string& what) {
  // Sizes are checked before any conversion; what names the longer of the two, or "key" when the
  // id is over the limit.
  if (id.size() > kMaxKeyBytes || type.size() > kMaxKeyBytes) {
    refusal = Refusal::kTooLong;
    what = id.size() > kMaxKeyBytes ? "key" : "type";
    return false;
  }
  std::u16string wide;
  // An empty id is accepted and becomes an empty wide string; only the id is checked as UTF-8,
  // while the type is kept as bytes.
  if (!id.empty() && !Common::Utf8ToUtf16(wide, id.data(), id.size())) {
    refusal = Refusal::kNotText;
    what = "key";
    return false;
  }
  key = Gtob::Gxt::ItemKey(std::move(wide), type);
  return true;
}

bool Server::State::KeyParameters(const httplib::Request& req, httplib::Response& res,
                                  Gtob::Gxt::ItemKey& key) {
  // Both parameters are required; on refusal the answer is already sent, so callers only return.
  for (const char* name : {"key", "type"}) {
    if (!req.has_param(name)) {
      SendRefusal(res, Refusal::kMissingParameter, name);
      return false;
    }
  }
  Refusal refusal{};
  std::string what;
  if (!ReadKey(req.get_param_value("key"), req.get_param_value("type"), key, refusal, what)) {
    SendRefusal(res, refusal, what);
    return false;
  }
  return true;
}

void Server::State::Types(httplib::Response& res) {
  TypeList list;
  OnModule([&](Session& session) { session.Provider().EnumerateItemTypes(list, list); });
  // A module error answers 400 with the module's code and message chain.
  if (list.error) return SendModuleError(res, 400, list.error);
  Json types = Json::array();
  for (const auto& type : list.types)
    types.push_back({{"name", type->GetName()}, {"parents", type->GetParentTypes()}});
  SendJson(res, 200,
           {{"root", {{"id", Utf8(Session::RootKey().id)}, {"type", Session::RootKey().type}}},
            {"types", std::move(types)}});
}

void Server::State::Children(const httplib::Request& req, httplib::Response& res) {
  Gtob::Gxt::ItemKey key;
  if (!KeyParameters(req, res, key)) return;
  auto listing = std::make_shared<StreamedListing>();
  {
    std::lock_guard<std::mutex> lock(listingsMutex);
    listings.insert(listing);
  }
  auto forget = [this, listing] {
    std::lock_guard<std::mutex> lock(listingsMutex);
    listings.erase(listing);
  };
  try {
    OnModule([&](Session& session) {
      listing->SetJob(session.Provider().GetChildren(key, session.RequestOptions(), *listing, *listing));
    });
  } catch (...) {
    // The module thread is gone; nothing was started.
    forget();
    return SendRefusal(res, Refusal::kStopping);
  }
  // A stop that began while the request was being started cancels the work at once.
  if (stopping.load()) listing->Abandon();
  // A request the module refused at once (a foreign type, a key that is no
  // path) has completed before any item: an error answer, not a stream.
  if (listing->Done() && listing->Error()) {
    forget();
    return SendModuleError(res, 400, listing->Error());
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "application/x-ndjson",
      [this, listing](std::size_t, httplib::DataSink& sink) {
        std::string text;
        Json end;
        switch (listing->Take(text, end)) {
          case StreamedListing::Step::kGone:
            return false;
          case StreamedListing::Step::kIdle:
            // While idle, a closed connection or a stop abandons the work, so a client that leaves
            // without reading frees the worker within about kPoll.
            if (stopping.load() || !sink.is_writable()) {
              if (listing->Abandon()) ++cancelled;
              return false;
            }
            return true;
          case StreamedListing::Step::kLines:
            if (stopping.load() || !sink.write(text.data(), text.size())) {
              if (listing->Abandon()) ++cancelled;
              return false;
            }
            return true;
          case StreamedListing::Step::kEnd:
            text = Dump(end) + "\n";
            if (!sink.write(text.data(), text.size())) return false;
            // done() closes the chunked body after the end line; returning false in other cases
            // ends the response early.
            sink.done();
            return true;
        }
        return false;
      },
      [this, listing, forget](bool) {
        // However the response ended, the module's work has ended before
        // the listing goes.
        if (listing->Abandon()) ++cancelled;
        listing->WaitDone();
        forget();
      });
}

std::unique_ptr<Gtob::Gxt::Item> Server::State::ResolveOnModule(Session& session,
                                                                const Gtob::Gxt::ItemKey& key,
                                                                Common::Error& error,
                                                                bool& missing) {
  missing = false;
  // Types outside the set read at Start do not go to Resolve; instead a listing of that type, with
  // an empty id, is started and cancelled at once to draw the module's own refusal.
  if (itemTypes.count(key.type) == 0) {
    // The provider resolves any type it is handed; a type it does not serve
    // is refused here with the module's own words, which a listing of that
    // type draws from it before any work starts.
    Gather probe;
    const std::shared_ptr<Async::Job> job =
        session.Provider().GetChildren(Gtob::Gxt::ItemKey(u"", key.type), session.RequestOptions(),
                                       probe, probe);
    if (job) job->Cancel();
    error = probe.Wait(job, stopping);
    // The error is kept only when GetChildren returned no job and completed with an error; a
    // started job or no error means "no such item".
    if (!error || job) missing = true;
    if (missing) error = Common::Error();
    return nullptr;
  }
  Gather gather;
  const std::shared_ptr<Async::Job> job =
      session.Provider().Resolve(key, session.RequestOptions(), gather, gather);
  // The wait honours stopping, so a server shutdown cancels a pending resolve.
  error = gather.Wait(job, stopping);
  if (error) return nullptr;
  if (gather.Items().empty()) {
    missing = true;
    return nullptr;
  }
  // The first item wins; Gather keeps up to 16, and none at all counts as missing.
  return std::move(gather.Items().front());
}

void Server::State::Resolve(const httplib::Request& req, httplib::Response& res) {
  Gtob::Gxt::ItemKey key;
  if (!KeyParameters(req, res, key)) return;
  Common::Error error;
  bool missing = false;
  std::unique_ptr<Gtob::Gxt::Item> item;
  OnModule([&](Session& session) { item = ResolveOnModule(session, key, error, missing); });
  // Module errors answer 400, unknown keys 404 with kNoSuchItem.
  if (error) return SendModuleError(res, 400, error);
  if (missing) return SendRefusal(res, Refusal::kNoSuchItem);
  Json line = ItemLine(*item);
  // An item that itself carries an error answers 404 with both the error and the item line.
  if (line.contains("error")) return SendJson(res, 404, {{"error", line["error"]}, {"item", line}});
  SendJson(res, 200, {{"item", std::move(line)}});
}

void Server::State::ProtectItems(const httplib::Request& req, httplib::Response& res) {
  if (NestedTooDeep(req.body)) return SendRefusal(res, Refusal::kNotJson, "nested too deeply");
  // Parsing without exceptions yields a discarded value on bad input instead of throwing.
  const Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return SendRefusal(res, Refusal::kNotJson, "not JSON");
  if (!body.is_object() || !body.contains("items") || !body["items"].is_array())
    return SendRefusal(res, Refusal::kNotJson, "{\"items\": [{\"key\": ..., \"type\": ...}]}");
  const Json& entries = body["items"];
  // Over kMaxProtectItems entries, the whole request is refused before any key is read.
  if (entries.size() > kMaxProtectItems)
    return SendRefusal(res, Refusal::kTooManyItems, std::to_string(kMaxProtectItems));
  std::vector<Gtob::Gxt::ItemKey> keys;
  for (const Json& entry : entries) {
    // The first malformed entry refuses the whole request, so nothing is resolved or protected.
    if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string() ||
        !entry.contains("type") || !entry["type"].is_string())
      return SendRefusal(res, Refusal::kNotJson, "{\"key\": \"...\", \"type\": \"...\"}");
    Gtob::Gxt::ItemKey key;
    Refusal refusal{};
    std::string what;
    if (!ReadKey(entry["key"].get<std::string>(), entry["type"].get<std::string>(), key, refusal,
                 what))
      return SendRefusal(res, refusal, what);
    keys.push_back(std::move(key));
  }

  Json results = Json::array();
  // Resolving and protecting run as one module task, so no other module request interleaves with
  // them.
  OnModule([&](Session& session) {
    // Each key is resolved through the module, so that what is protected is
    // the module's item, never a key taken on trust.
    std::vector<Json> answers(keys.size());
    std::vector<std::pair<std::string, std::unique_ptr<Gtob::Gxt::Item>>> items;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      answers[i] = {{"key", Utf8(keys[i].id)}, {"type", keys[i].type}};
      // Keys of the root's type are refused per item and never resolved.
      if (keys[i].type == Session::RootKey().type) {
        answers[i]["outcome"] = "refused";
        answers[i]["error"] = {{"code", Hex(0)},
                               {"message", RefusalMessage(Refusal::kRootNotProtectable, "")}};
        continue;
      }
      Common::Error error;
      bool missing = false;
      std::unique_ptr<Gtob::Gxt::Item> item = ResolveOnModule(session, keys[i], error, missing);
      // An item the module resolves but marks as an error is reported as not found with the item's
      // own code and text.
      if (item && ReadItem(*item).isError) {
        const ItemInfo info = ReadItem(*item);
        answers[i]["outcome"] = "not found";
        answers[i]["error"] = {{"code", Hex(info.errorCode)}, {"message", info.errorText}};
      } else if (error || missing) {
        answers[i]["outcome"] = "not found";
        answers[i]["error"] = error ? ErrorJson(error)
                                    : Json{{"code", Hex(0)},
                                           {"message", RefusalMessage(Refusal::kNoSuchItem, "")}};
      } else {
        answers[i]["name"] = Utf8(item->GetName());
        // The decimal index stands as the path, so each Protect outcome maps back to its answer by
        // stoul.
        items.emplace_back(std::to_string(i), std::move(item));
      }
    }
    // Keys that failed to resolve never reach Protect and keep their "not found" answer; results
    // stay in request order.
    for (const ProtectOutcome& outcome : Protect(session, std::move(items))) {
      Json& answer = answers[std::stoul(outcome.path)];
      answer["protector"] = outcome.protector;
      if (outcome.protector.empty()) {
        answer["outcome"] = "no protector";
      } else if (outcome.error) {
        answer["outcome"] = "failed";
        answer["error"] = ErrorJson(outcome.error);
      } else {
        answer["outcome"] = "protected";
      }
    }
    for (Json& answer : answers) results.push_back(std::move(answer));
  });
  SendJson(res, 200, {{"results", std::move(results)}});
}

void Server::State::Language(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") {
    if (NestedTooDeep(req.body)) return SendRefusal(res, Refusal::kNotJson, "nested too deeply");
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("language") ||
        !body["language"].is_string())
      return SendRefusal(res, Refusal::kNotJson, "{\"language\": \"de\"}");
    const std::string language = body["language"].get<std::string>();
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      return SendRefusal(res, Refusal::kUnknownLanguage, language.substr(0, 32));
    // Subscribers (the module's catalogue) switch on the thread that asks.
    OnModule([&](Session&) { Host::ResourceLibrary::Instance().SetLanguage(language); });
  }
  // GET and POST both answer with the current language and the available ones.
  SendJson(res, 200,
           {{"language", Host::ResourceLibrary::Instance().Language()}, {"languages", languages}});
}

void Server::State::Page(const httplib::Request& req, httplib::Response& res) {
  const auto found = StaticFiles().find(req.path);
  if (found == StaticFiles().end()) return SendRefusal(res, Refusal::kNotFound, req.path.substr(0, 64));
  std::string contents;
  // An empty web root, or a file that is missing, not regular or too large, answers 404 with
  // kPageMissing.
  if (options.webRoot.empty() || !ReadSmallFile(options.webRoot + "/" + found->second.name, contents))
    return SendRefusal(res, Refusal::kPageMissing);
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(contents), found->second.contentType);
}

void Server::State::Routes() {
  // Every handler answers; nothing it meets may end the process.
  auto guard = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        // Once stopping, every routed request is refused with 503 before its handler runs.
        if (stopping.load()) return SendRefusal(res, Refusal::kStopping);
        handler(req, res);
      } catch (...) {
        // Any exception becomes a JSON refusal: 503 kStopping during shutdown, 503 kInternal
        // otherwise.
        SendRefusal(res, stopping.load() ? Refusal::kStopping : Refusal::kInternal);
      }
    };
  };
  auto wrongMethod = [](const httplib::Request& req, httplib::Response& res) {
    SendRefusal(res, Refusal::kMethod, req.path);
  };

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    try {
      // Every request, of any method, must name an allowed Host before routing.
      if (!HostAllowed(req)) {
        SendRefusal(res, Refusal::kForeignHost);
        return httplib::Server::HandlerResponse::Handled;
      }
      // Only changing methods must pass the Origin and content-type checks; GET requests skip
      // them.
      if (req.method == "POST" || req.method == "PUT" || req.method == "DELETE" ||
          req.method == "PATCH") {
        if (!OriginAllowed(req)) {
          SendRefusal(res, Refusal::kForeignOrigin);
          return httplib::Server::HandlerResponse::Handled;
        }
        const std::string type = Lower(req.get_header_value("Content-Type"));
        // Accepts "application/json" exactly or with parameters, e.g. "application/json;
        // charset=utf-8", ignoring case.
        if (type != "application/json" && type.rfind("application/json;", 0) != 0) {
          SendRefusal(res, Refusal::kWrongContentType);
          return httplib::Server::HandlerResponse::Handled;
        }
      }
    } catch (...) {
      SendRefusal(res, Refusal::kInternal);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Unhandled lets httplib go on to the routes below.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.Get("/api/types", guard([this](const httplib::Request&, httplib::Response& res) { Types(res); }));
  http.Get("/api/children", guard([this](const httplib::Request& req, httplib::Response& res) {
             Children(req, res);
           }));
  http.Get("/api/resolve", guard([this](const httplib::Request& req, httplib::Response& res) {
             Resolve(req, res);
           }));
  http.Post("/api/protect", guard([this](const httplib::Request& req, httplib::Response& res) {
              ProtectItems(req, res);
            }));
  http.Get("/api/language", guard([this](const httplib::Request& req, httplib::Response& res) {
             Language(req, res);
           }));
  http.Post("/api/language", guard([this](const httplib::Request& req, httplib::Response& res) {
              Language(req, res);
            }));
  // The other method on each API path answers 405 instead of falling through to the page route.
  http.Post("/api/types", wrongMethod);
  http.Post("/api/children", wrongMethod);
  http.Post("/api/resolve", wrongMethod);
  http.Get("/api/protect", wrongMethod);
  http.Get("/.*", guard([this](const httplib::Request& req, httplib::Response& res) { Page(req, res); }));

  // Whatever httplib itself refuses (an unknown route, a body over the cap,
  // a malformed request) still answers in the API's form.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A response that already has a body, such as one of the refusals above, is left as it is.
    if (!res.body.empty()) return;
    try {
      switch (res.status) {
        case 413:
        // Size refusals keep httplib's 413 or 414 status, since SendRefusal would set 413.
        case 414: {
          const int status = res.status;
          SendRefusal(res, Refusal::kTooLarge);
          res.status = status;
          break;
        }
        case 404: SendRefusal(res, Refusal::kNotFound, req.path.substr(0, 64)); break;
        case 400: SendRefusal(res, Refusal::kMalformed); break;
        default: {
          // Server-side failures are reported as 503; other statuses keep their code with the
          // kInternal text.
          const int status = res.status >= 500 ? 503 : res.status;
          SendRefusal(res, Refusal::kInternal);
          res.status = status;
        }
      }
    } catch (...) {
    }
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        try {
          SendRefusal(res, Refusal::kInternal);
        } catch (...) {
          // If even the refusal fails, at least the status is set.
          res.status = 503;
        }
      });
}

// Only stores the options; nothing is opened or bound until Start.
Server::Server(SessionOptions session, ServerOptions options) : state_(std::make_unique<State>()) {
  state_->sessionOptions = std::move(session);
  state_->options = std::move(options);
}

Server::~Server() { Stop(); }

bool Server::Start(std::string& error) {
  State& s = *state_;
  // The module thread starts first so the session is opened on the thread that will own it.
  s.module.Start();
  Common::Error opened;
  s.module.Run([&] {
    s.session = std::make_unique<Session>();
    opened = s.session->Open(s.sessionOptions);
    // A failed Open drops the session at once, so no half-open session remains.
    if (opened) s.session.reset();
  });
  if (!opened) {
    s.module.Run([&] {
      TypeList list;
      s.session->Provider().EnumerateItemTypes(list, list);
      // Item type names are read once here; ResolveOnModule checks keys against this set.
      for (const auto& type : list.types) s.itemTypes.insert(type->GetName());
    });
  }
  if (opened) {
    // The error reads as the message chain with the outermost code, e.g. "Cannot open: Access
    // denied (0x00000005)".
    error = ChainText(opened) + " (" + Hex(opened.Code()) + ")";
    s.module.Stop();
    return false;
  }

  // English is built into the module; other languages are catalogue images.
  s.languages = {"en"};
  for (const char* language : {"de"}) {
    struct stat info {};
    const std::string image = s.sessionOptions.resourceDir + "/" + language + "/vmfs_item_provider.msg";
    // German is offered only when its catalogue file exists as a regular file under the resource
    // directory.
    if (stat(image.c_str(), &info) == 0 && S_ISREG(info.st_mode)) s.languages.push_back(language);
  }

  // httplib answers bodies over maxBody with 413, which the error handler turns into kTooLarge.
  s.http.set_payload_max_length(s.options.maxBody);
  s.http.set_read_timeout(10, 0);
  s.http.set_write_timeout(5, 0);
  s.http.set_keep_alive_timeout(5);
  s.http.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
       "form-action 'none'"},
  });
  s.Routes();

  if (s.options.port == 0) {
    // Port 0 lets httplib pick a free port; a bind failure yields a value of 0 or below.
    s.port = s.http.bind_to_any_port(s.options.host);
  } else {
    s.port = s.http.bind_to_port(s.options.host, s.options.port) ? s.options.port : -1;
  }
  if (s.port <= 0) {
    error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port);
    // On a bind failure the session is dropped on its own thread before that thread ends.
    s.module.Run([&] { s.session.reset(); });
    s.module.Stop();
    return false;
  }
  s.running = true;
  s.listener = std::thread([&s] {
    s.http.listen_after_bind();
    // running and listenerEnded are set when listen returns, whether after Stop or on failure.
    s.running = false;
    s.listenerEnded = true;
  });
  // Stop() can only reach a server that has begun to listen.
  while (!s.http.is_running() && !s.listenerEnded.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

std::string Server::Origin() const {
  const std::string& host = state_->options.host;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(state_->port);
}

int Server::Port() const { return state_->port; }

bool Server::Running() const { return state_->running.load(); }

std::uint64_t Server::CancelledListings() const { return state_->cancelled.load(); }

void Server::Stop() {
  State& s = *state_;
  // exchange lets only the first call proceed; later calls, including the destructor's, return at
  // once.
  if (s.stopping.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(s.listingsMutex);
    // Abandoning under the lock cancels every unfinished listing, and each one that was still
    // running is counted.
    for (const std::shared_ptr<StreamedListing>& listing : s.listings)
      if (listing->Abandon()) ++s.cancelled;
  }
  // The handlers can now end their streams, so joining the listener does not wait on slow clients.
  s.http.stop();
  if (s.listener.joinable()) s.listener.join();
  s.running = false;
  // The handlers have ended and with them every listing; the session goes
  // on the thread that opened it.
  try {
    // Run throws when the module thread has already stopped, e.g. after a failed Start, and that
    // is ignored.
    s.module.Run([&] { s.session.reset(); });
  } catch (...) {
  }
  s.module.Stop();
}

}  // namespace Browse
