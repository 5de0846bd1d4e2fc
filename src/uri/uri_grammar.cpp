// Runs the generated URI lexer over a prepared text, with lexers and text
// buffers kept in a small pool between parses.

#include "uri/uri_grammar.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/SemanticException.hpp>
#include <atomic>
#include <cstdint>

#include "UriLexer.hpp"
#include "uri/uri_text_input.h"

namespace Common {
namespace UriGrammar {

struct ReaderWorkspace {
  std::string buffer;
  TextInputBuffer input;
  UriLexer lexer{input};
};

namespace {

// Enough for the threads that parse at the same time in practice (the
// host's work pool); further readers make a workspace of their own.
constexpr int kSlots = 8;

// A buffer grown by a long text is given back rather than kept.
constexpr std::size_t kLargestKeptBuffer = 64 * 1024;

// One cache line per slot, so that threads on different slots do not
// share one.
struct alignas(64) Slot {
  std::atomic<bool> busy{false};
  ReaderWorkspace* workspace = nullptr;  ///< made by the first reader of the slot
};

struct Pool {
  Slot slots[kSlots];
  ~Pool() {
    for (Slot& slot : slots) {
      delete slot.workspace;
      slot.workspace = nullptr;
    }
  }
};

// Constant-initialised, released when the module goes.
Pool g_pool;

// Each thread starts looking at a slot of its own.
std::atomic<unsigned> g_nextHint{0};
thread_local int t_slotHint = -1;

int SlotHint() {
  if (t_slotHint < 0) {
    t_slotHint = static_cast<int>(g_nextHint.fetch_add(1, std::memory_order_relaxed) % kSlots);
  }
  return t_slotHint;
}

}  // namespace

UriReader::UriReader() : workspace_(nullptr), slot_(-1) {
  const int hint = SlotHint();
  for (int n = 0; n < kSlots; ++n) {
    const int i = (hint + n) % kSlots;
    Slot& slot = g_pool.slots[i];
    if (!slot.busy.load(std::memory_order_relaxed) &&
        !slot.busy.exchange(true, std::memory_order_acquire)) {
      if (slot.workspace == nullptr) {
        try {
          slot.workspace = new ReaderWorkspace;
        } catch (...) {
          slot.busy.store(false, std::memory_order_release);
          throw;
        }
      }
      workspace_ = slot.workspace;
      slot_ = i;
      workspace_->buffer.clear();
      return;
    }
  }
  workspace_ = new ReaderWorkspace;
}

UriReader::~UriReader() {
  if (slot_ < 0) {
    delete workspace_;
    return;
  }
  if (workspace_->buffer.capacity() > kLargestKeptBuffer) {
    std::string().swap(workspace_->buffer);
  }
  workspace_->input.Reset({});
  g_pool.slots[slot_].busy.store(false, std::memory_order_release);
}

std::string& UriReader::Buffer() { return workspace_->buffer; }

ReadResult UriReader::Read(std::string_view utf8, UriParts& parts) {
  TextInputBuffer& input = workspace_->input;
  UriLexer& lexer = workspace_->lexer;
  input.Reset(utf8);
  try {
    lexer.ReadUri(input);
  } catch (const antlr::SemanticException&) {
    return ReadResult::kInvalid;
  } catch (const antlr::ANTLRException&) {
    // Mismatched or unexpected characters, and anything else the runtime
    // raises while recognising.
    return ReadResult::kIncorrectSymbol;
  }
  parts = lexer.parts;
  return ReadResult::kOk;
}

ReadResult ReadUriText(std::string_view utf8, UriParts& parts) {
  UriReader reader;
  return reader.Read(utf8, parts);
}

}  // namespace UriGrammar
}  // namespace Common
