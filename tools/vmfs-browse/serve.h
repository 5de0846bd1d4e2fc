#pragma once
// vmfs-browse serve: the picker page and its JSON API, served over HTTP by
// the host itself, so that a person picks items for protection in a
// browser the way a backup product's console offers it.
//
// Threads. The session is used from one thread: the module thread opens it
// (the operational context of the requests is that thread's) and issues
// every request to the module. HTTP handlers hand their module work to that
// thread and wait for it; a listing only starts there, its items arrive on
// the host's work service and stream to the client from the HTTP thread.
//
// Safety. The server can run protection, so it takes care against other
// web sites: the Host header must name this server (DNS rebinding), POST
// needs a JSON body and, when the browser sends an Origin, our own origin.
// Bodies are capped; every handler answers a JSON error instead of failing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "session.h"

namespace Browse {

struct ServerOptions {
  std::string host = "127.0.0.1";  ///< numeric IPv4 / IPv6 address
  int port = 8080;                 ///< 0: any free port
  std::string webRoot;             ///< folder of index.html, app.js, app.css
  std::size_t maxBody = std::size_t{1} << 20;
};

/// "127.0.0.1:8080", "[::1]:0", "localhost:8080", "0.0.0.0:8080". False with
/// `error` set when the text names no address and port.
bool ParseListen(const std::string& text, std::string& host, int& port, std::string& error);

/// Whether a numeric address is a loopback one (127.0.0.0/8, ::1).
bool IsLoopback(const std::string& host);

class Server {
 public:
  Server(SessionOptions session, ServerOptions options);
  ~Server();  // stops first
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Opens the session, binds and starts serving on a thread of its own.
  /// False with `error` set when the module or the address cannot be used.
  bool Start(std::string& error);
  /// "http://127.0.0.1:8080"
  std::string Origin() const;
  int Port() const;
  bool Running() const;
  /// Cancels the running listings, lets the handlers finish, closes the
  /// session. Idempotent.
  void Stop();

  /// Listings that ended because their client went away before the module
  /// had delivered every item; the module's job was cancelled.
  std::uint64_t CancelledListings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Browse
