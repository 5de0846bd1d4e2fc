// vmfs-browse serve: the JSON API of the picker page over HTTP, on the
// bundled sample, with the module loaded through the reference host: what
// the page reads, what it may not send, and a client that walks away from a
// listing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;

const std::string kMachine = VMFS_SAMPLE_GUID;

std::string KeyId(const std::string& path) { return "zvfs:/vmfile?file://" + kMachine + "/" + path; }

// Percent-encodes every byte outside the unreserved set.
std::string Encode(const std::string& text) {
  // Each escaped byte becomes '%' plus two upper-case hex digits, high nibble first: a space
  // (0x20) gives "%20" and byte 0xC3 gives "%C3". Iterating as unsigned char keeps isalnum's
  // argument in its valid range and keeps c >> 4 between 0 and 15.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Splits a newline-delimited JSON body into one parsed value per line. An empty body gives an
// empty vector, and a malformed line makes json::parse throw inside the calling test.
std::vector<json> Lines(const std::string& body) {
  std::vector<json> lines;
  std::istringstream stream(body);
  for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
  return lines;
}

// One server is shared by the whole suite: it is started once, torn down once, and reached through
// a fresh client per request. A test that changes server-wide state, such as the language, has to
// set it back itself.
class ServeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The session loads the module from VMFS_MODULE_PATH and maps the sample GUID to the bundled
    // sample directory. An ASSERT here only returns early from SetUpTestSuite.
    Browse::SessionOptions session;
    session.modulePath = VMFS_MODULE_PATH;
    session.resourceDir = VMFS_RESOURCE_DIR;
    Common::Guid machine;
    ASSERT_TRUE(Common::StringToGuid(kMachine.c_str(), machine));
    session.machines.emplace_back(machine, VMFS_SAMPLE_DIR);
    Browse::ServerOptions options;
    // Port 0 lets the system choose a free port; tests always read the real one back through
    // Port().
    options.port = 0;
    options.webRoot = VMFS_WEB_ROOT;
    server_ = new Browse::Server(session, options);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Returns a new client aimed at the loopback address and the server's actual port. The 30-second
  // read timeout leaves time for the 5000-item listing to stream.
  static httplib::Client Client() {
    httplib::Client client("127.0.0.1", server_->Port());
    client.set_read_timeout(30, 0);
    return client;
  }

  // Key ids contain ':', '/' and '?', so both values are percent-encoded to keep them from
  // splitting the query string.
  static std::string Query(const std::string& id, const std::string& type) {
    return "key=" + Encode(id) + "&type=" + Encode(type);
  }

  // The streamed children of a key: the items, then the end line.
  static std::vector<json> Children(const std::string& id, const std::string& type) {
    httplib::Client client = Client();
    const httplib::Result result = client.Get("/api/children?" + Query(id, type));
    EXPECT_TRUE(result);
    // A failed request yields no lines, so callers' size checks fail instead of reading a missing
    // response.
    if (!result) return {};
    EXPECT_EQ(result->status, 200) << result->body;
    // A listing is newline-delimited JSON: one item per line, then an end line with end, capped,
    // count and error.
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/x-ndjson");
    return Lines(result->body);
  }

  // Linear search by "name". Lines without a name, such as the end line, fall back to value()'s
  // default and never match. A missing name records a non-fatal failure and returns an empty
  // object, so the test goes on.
  static json Find(const std::vector<json>& items, const std::string& name) {
    for (const json& item : items)
      if (item.value("name", "") == name) return item;
    ADD_FAILURE() << name << " not listed";
    return json::object();
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite; null outside that span.
  static Browse::Server* server_;
};

Browse::Server* ServeTest::server_ = nullptr;

// The root is the empty id with the machine type. The listed types are the three the module
// registers below it, compared without regard to order.
TEST_F(ServeTest, TypesAreTheModulesBelowTheMachineRoot) {
  const httplib::Result result = Client().Get("/api/types");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  const json body = json::parse(result->body);
  EXPECT_EQ(body["root"], json({{"id", ""}, {"type", "mms::vm::machine"}}));
  std::vector<std::string> names;
  for (const json& type : body["types"]) names.push_back(type["name"]);
  EXPECT_THAT(names, testing::UnorderedElementsAre("mms::vm::sys_root", "mms::vm::dir", "mms::vm::file"));
}

// Walks machine, datastore and VM folder, feeding each returned key and type back unchanged as the
// next request.
TEST_F(ServeTest, ChildrenStreamTheModulesItemsFolderByFolder) {
  const std::vector<json> root = Children("", "mms::vm::machine");
  // Two items plus the end line; the end line's count of 2 counts only the items.
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.back(), json({{"end", true}, {"capped", false}, {"count", 2}, {"error", nullptr}}));
  const json datastore = Find(root, "datastore1");
  EXPECT_EQ(datastore["key"]["type"], "mms::vm::sys_root");
  EXPECT_EQ(datastore["key"]["id"], KeyId("datastore1"));
  EXPECT_EQ(datastore["view"]["kind"], "datastore");

  // Keys go back exactly as they came.
  const std::vector<json> folders = Children(datastore["key"]["id"], datastore["key"]["type"]);
  const json vm = Find(folders, "web01");
  EXPECT_EQ(vm["key"]["type"], "mms::vm::dir");
  EXPECT_EQ(vm["path"], "datastore1/web01");

  const std::vector<json> files = Children(vm["key"]["id"], vm["key"]["type"]);
  const json vmx = Find(files, "web01.vmx");
  EXPECT_EQ(vmx["key"]["type"], "mms::vm::file");
  EXPECT_EQ(vmx["view"]["kind"], "configuration");
  EXPECT_EQ(vmx["view"]["container"], false);
  EXPECT_EQ(vmx["view"]["time"], "2024-05-14 09:30");
  // The view's size shows the same value as the module's raw Size attribute.
  EXPECT_EQ(vmx["attributes"]["Size"], vmx["view"]["size"]);
  EXPECT_EQ(Find(files, "web01-flat.vmdk")["view"]["kind"], "flat disk");
  // count equals every line except the final end line.
  EXPECT_EQ(files.back()["count"], files.size() - 1);
}

// The sample folder holds more entries than the limit. The stream stops at 5000 items and the end
// line marks capped true, giving 5000 item lines plus one.
TEST_F(ServeTest, ListingOfAFolderBeyondTheLimitStopsAt5000AndSaysSo) {
  const std::vector<json> lines = Children(KeyId("datastore2/many-files"), "mms::vm::dir");
  ASSERT_EQ(lines.size(), 5001u);
  EXPECT_EQ(lines.back()["capped"], true);
  EXPECT_EQ(lines.back()["count"], 5000);
}

// A vanished folder is not an HTTP error. The stream carries one item of type dms::error with the
// module's message, then the end line.
TEST_F(ServeTest, AFolderThatIsGoneIsAnErrorItemWithTheModulesMessage) {
  const std::vector<json> lines = Children(KeyId("datastore1/no-such-folder"), "mms::vm::dir");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["key"]["type"], "dms::error");
  EXPECT_THAT(lines[0]["error"]["message"].get<std::string>(), HasSubstr("does not exist"));
}

// An existing key gives 200 with its item; a key the module reports as missing gives 404 with a
// JSON error.
TEST_F(ServeTest, ResolveAnswersTheItemOfAKey) {
  const httplib::Result found =
      Client().Get("/api/resolve?" + Query(KeyId("datastore1/web01/web01.vmx"), "mms::vm::file"));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->status, 200) << found->body;
  EXPECT_EQ(json::parse(found->body)["item"]["name"], "web01.vmx");

  const httplib::Result missing =
      Client().Get("/api/resolve?" + Query(KeyId("datastore1/gone.vmx"), "mms::vm::file"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_THAT(json::parse(missing->body)["error"]["message"].get<std::string>(),
              HasSubstr("does not exist"));
}

// The five items are one of each module type, a missing file and the machine root. One result
// comes back per item, in request order.
TEST_F(ServeTest, ProtectRunsTheProtectorOfEachItemsTypeAndAnswersPerItem) {
  const json request = {{"items",
                         {{{"key", KeyId("datastore1")}, {"type", "mms::vm::sys_root"}},
                          {{"key", KeyId("datastore1/web01")}, {"type", "mms::vm::dir"}},
                          {{"key", KeyId("datastore1/web01/web01.vmx")}, {"type", "mms::vm::file"}},
                          {{"key", KeyId("datastore1/gone.vmx")}, {"type", "mms::vm::file"}},
                          {{"key", ""}, {"type", "mms::vm::machine"}}}}};
  httplib::Client client = Client();
  // The page's own origin is welcome.
  const httplib::Result result =
      client.Post("/api/protect", {{"Origin", server_->Origin()}}, request.dump(), "application/json");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  const json results = json::parse(result->body)["results"];
  ASSERT_EQ(results.size(), 5u);
  // Same order as the first three request items.
  const char* protectors[] = {"VmfsSysRootProtector", "VmfsDirProtector", "VmfsFileProtector"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i]["outcome"], "protected") << results[i];
    EXPECT_EQ(results[i]["protector"], protectors[i]);
  }
  EXPECT_EQ(results[3]["outcome"], "not found");
  EXPECT_THAT(results[3]["error"]["message"].get<std::string>(), HasSubstr("does not exist"));
  // The root key is refused while the other items still go through, so one refusal does not fail
  // the whole request.
  EXPECT_EQ(results[4]["outcome"], "refused");
}

TEST_F(ServeTest, LanguageSwitchBringsTheModulesMessagesInGerman) {
  // An unknown type is answered with 400 and an error holding a code and a localized message that
  // names the type.
  auto unknownType = [] {
    const httplib::Result result = Client().Get("/api/children?key=x&type=no::such::type");
    EXPECT_TRUE(result);
    EXPECT_EQ(result ? result->status : 0, 400);
    return result ? json::parse(result->body)["error"] : json();
  };
  const json english = unknownType();
  EXPECT_EQ(english["code"], "0x014B0015");
  auto set = [](const std::string& language) {
    const httplib::Result result = Client().Post(
        "/api/language", json({{"language", language}}).dump(), "application/json");
    EXPECT_TRUE(result);
    EXPECT_EQ(result ? result->status : 0, 200);
    return result ? json::parse(result->body)["language"] : json();
  };
  EXPECT_EQ(set("de"), "de");
  const json german = unknownType();
  set("en");
  EXPECT_EQ(german["code"], english["code"]);
  // The code is language-independent and only the message text changes; the last check confirms
  // English comes back identical.
  EXPECT_NE(german["message"], english["message"]);
  EXPECT_THAT(german["message"].get<std::string>(), HasSubstr("no::such::type"));
  EXPECT_EQ(unknownType(), english);
}

// One row of the refusal table: a label for failure messages, method, target, body, content type,
// extra headers and the expected status.
struct BadRequest {
  const char* what;
  const char* method;
  std::string path;
  std::string body;
  const char* contentType;
  httplib::Headers headers;
  int status;
};

TEST_F(ServeTest, BadRequestsAreRefusedWithA4xxAndAJsonError) {
  const std::string port = std::to_string(server_->Port());
  // 100000 opening brackets followed by 100000 closing ones. The server is expected to refuse this
  // with 400, like plain invalid JSON.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A long key gives 414 when it sits in the address but 400 inside a protect body. The oversize
  // body is 2 << 20 = 2097152 bytes and expects 413. A Host header naming another host or another
  // port gets 421.
  const BadRequest cases[] = {
      {"unknown type", "GET", "/api/children?key=x&type=nope", "", "", {}, 400},
      {"malformed key", "GET", "/api/children?key=garbage&type=mms::vm::dir", "", "", {}, 400},
      {"missing key", "GET", "/api/children?type=mms::vm::dir", "", "", {}, 400},
      {"missing type", "GET", "/api/resolve?key=x", "", "", {}, 400},
      {"key not UTF-8", "GET", "/api/children?key=%FF%FE&type=mms::vm::dir", "", "", {}, 400},
      {"address too long", "GET", "/api/resolve?key=" + std::string(20000, 'k') + "&type=mms::vm::dir",
       "", "", {}, 414},
      {"key too long", "POST", "/api/protect",
       json({{"items", {{{"key", std::string(20000, 'k')}, {"type", "mms::vm::dir"}}}}}).dump(),
       "application/json", {}, 400},
      {"resolve of a foreign type", "GET", "/api/resolve?" + Query(KeyId("datastore1"), "bogus"), "", "",
       {}, 400},
      {"oversize body", "POST", "/api/protect", std::string(2 << 20, ' '), "application/json", {}, 413},
      {"wrong content type", "POST", "/api/protect", "{\"items\":[]}", "text/plain", {}, 415},
      {"foreign origin", "POST", "/api/protect", "{\"items\":[]}", "application/json",
       {{"Origin", "http://evil.example"}}, 403},
      {"foreign host", "GET", "/api/types", "", "", {{"Host", "evil.example:" + port}}, 421},
      {"host on another port", "GET", "/api/types", "", "", {{"Host", "127.0.0.1:1"}}, 421},
      {"not JSON", "POST", "/api/protect", "{items", "application/json", {}, 400},
      {"nested too deep", "POST", "/api/protect", deep, "application/json", {}, 400},
      {"items not keys", "POST", "/api/protect", "{\"items\":[{\"key\":1}]}", "application/json", {}, 400},
      {"unknown language", "POST", "/api/language", "{\"language\":\"xx\"}", "application/json", {}, 400},
      {"path leaving the page", "GET", "/../../etc/passwd", "", "", {}, 404},
      {"no such API", "GET", "/api/nothing", "", "", {}, 404},
      {"wrong method", "GET", "/api/protect", "", "", {}, 405},
  };
  for (const BadRequest& c : cases) {
    httplib::Client client = Client();
    // The table holds only GET and POST, so every method other than "GET" is sent as a POST with
    // the row's body and content type.
    const httplib::Result result =
        std::string(c.method) == "GET" ? client.Get(c.path.c_str(), c.headers)
                                       : client.Post(c.path.c_str(), c.headers, c.body, c.contentType);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    // Parsing without exceptions turns a non-JSON body into a discarded value. The is_object check
    // then reports it under the row's label instead of throwing.
    const json body = json::parse(result->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << result->body;
    EXPECT_THAT(body["error"]["code"].get<std::string>(), testing::StartsWith("0x")) << c.what;
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty()) << c.what;
  }
  // The server is still there.
  EXPECT_EQ(Client().Get("/api/types")->status, 200);
}

// Only the page's own files are served, each with nosniff. A test source and a percent-encoded
// dot-dot path both get 404.
TEST_F(ServeTest, PageFilesAreServedAndNothingElse) {
  for (const char* path : {"/", "/app.js", "/app.css"}) {
    const httplib::Result result = Client().Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 200) << path;
    EXPECT_FALSE(result->body.empty()) << path;
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(Client().Get("/serve_test.cpp")->status, 404);
  EXPECT_EQ(Client().Get("/%2e%2e/CMakeLists.txt")->status, 404);
}

// A client that stops reading and goes away in the middle of a listing: the
// module's work is cancelled and the server answers the next request.
TEST_F(ServeTest, ClientLeavingAListingCancelsItsJob) {
  // Read first, so the final check counts only this test's cancellation, whatever earlier tests
  // did.
  const std::uint64_t before = server_->CancelledListings();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // A small window keeps most of the listing waiting on the server's side.
  const int small = 4096;
  // Set before connect, so the small receive window is in effect from the start of the connection.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /api/children?" + Query(KeyId("datastore2/many-files"), "mms::vm::dir") +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->Port()) +
                              "\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE in the test
  // process.
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buffer[1024];
  ASSERT_GT(recv(fd, buffer, sizeof buffer, 0), 0);  // the listing has begun
  // Closed with most of the listing still unread, leaving the server's remaining writes with no
  // reader.
  close(fd);
  // Polls at most 300 times, 50 ms apart, so up to 15 seconds, and stops as soon as the counter
  // moves.
  for (int i = 0; i < 300 && server_->CancelledListings() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Exactly one more: the abandoned listing is counted once.
  EXPECT_EQ(server_->CancelledListings(), before + 1);
  const httplib::Result next = Client().Get("/api/types");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST(ServeListenTest, AddressesAreNumericAndLoopbackIsTold) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
      {"localhost:0", true, "127.0.0.1", 0, true},
      {"[::1]:9000", true, "::1", 9000, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
      {"192.168.1.2:80", true, "192.168.1.2", 80, false},
      {"example.com:80", false, "", 0, false},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"[::1]9000", false, "", 0, false},
      {"::1:9000", false, "", 0, false},
  };
  for (const Case& c : cases) {
    std::string host, error;
    // Starts at -1 so an accepted parse must really write it; host and port are checked only for
    // accepted cases.
    int port = -1;
    EXPECT_EQ(Browse::ParseListen(c.text, host, port, error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(Browse::IsLoopback(host), c.loopback) << c.text;
  }
}

}  // namespace
