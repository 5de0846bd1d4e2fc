// The trace binding, the composite trace logic and the operational-context
// accessor. This process never creates the add-on controller, so the
// bindings made here are the only ones.

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "addons/context_properties.h"
#include "addons/logging_bind.h"
#include "addons/operational_context_accessor_impl.h"
#include "addons/trace.h"
#include "common/error.h"
#include "common/guid.h"
#include "common/trace_logic.h"
#include "host/operational_context.h"
#include "host/tracer.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("tests/addons/glue_test", 0x1F83D9ABFB41BD6Bull);

namespace {

using Host::TraceRecord;

// Assertions go to a counter of ours, quietly.
int assertions = 0;
// Runs during static initialisation, before any test: it sets the assertion mode in the
// environment and then installs a sink that counts each event in `assertions`.
[[maybe_unused]] const bool kCountAssertions = [] {
  setenv("CORVANT_SAFE_ASSERT", "event", 1);
  Common::SetSafeAssertEventSink([](const char*) { ++assertions; });
  return true;
}();

// Which of the three trace entry points Emit calls.
enum class Entry { Text, Message, Error };

struct TraceCase {
  Entry entry;
  std::int32_t level;
};

// Calls one of the module's entry points with a recognisable payload.
void Emit(Entry entry, std::int32_t level) {
  switch (entry) {
    case Entry::Text:
      // The literal is split in two so that the 'e' is not taken as part of the preceding \x9F hex
      // escape.
      Logging::TraceText(level, 3, 4, "Gr\xC3\xBC\xC3\x9F" "e");
      break;
    case Entry::Message:
      Logging::TraceMessage(level, 5, 6, u"message");
      break;
    case Entry::Error:
      // The function name given here is the one the error record's function field is compared with
      // below.
      Logging::TraceError(level, Common::Error(0x123456, "failed", VMFS_AT_FN("Emit", 10)));
      break;
  }
}

// gtest builds a new fixture for each test, so every test starts with an empty capture of the
// host's records.
class TracingTest : public testing::Test {
 protected:
  std::vector<TraceRecord> Records() const { return capture_.Records(); }
  Host::TraceCapture capture_;
};

// No Bind exists here, so none of the three entry points produces a record, even at level 9.
TEST_F(TracingTest, WithoutABindingNothingIsTraced) {
  for (Entry entry : {Entry::Text, Entry::Message, Entry::Error}) Emit(entry, 9);
  EXPECT_TRUE(Records().empty());
}

// The binding is forced: every level reaches the host, which filters.
TEST_F(TracingTest, EveryLevelReachesTheHostTracerThroughTheBinding) {
  Logging::Bind bind;
  ASSERT_TRUE(bind.IsRegistered());
  // The threshold is 2, but levels 0, 1 and -1 below it must still arrive, because the binding's
  // logic is forced.
  ASSERT_EQ(Logging::TraceThreshold(), 2);
  for (Entry entry : {Entry::Text, Entry::Message, Entry::Error}) {
    for (std::int32_t level : {0, 1, 2, 5, -1}) {
      SCOPED_TRACE(testing::Message() << "entry " << static_cast<int>(entry) << " level "
                                      << level);
      capture_.Clear();
      Emit(entry, level);
      const auto records = Records();
      ASSERT_EQ(records.size(), 1u);
      const TraceRecord& record = records[0];
      EXPECT_EQ(record.level, level);
      // The entry points trace with no operational context, so the host receives null.
      EXPECT_EQ(record.context, nullptr);
      switch (entry) {
        case Entry::Text:
          EXPECT_EQ(record.kind, TraceRecord::Kind::Text);
          EXPECT_EQ(record.text, u"Gr\u00FC\u00DFe");  // UTF-8 in, UTF-16 out
          EXPECT_EQ(record.a, 3);
          EXPECT_EQ(record.b, 4);
          break;
        case Entry::Message:
          EXPECT_EQ(record.kind, TraceRecord::Kind::Text);
          EXPECT_EQ(record.text, u"message");
          EXPECT_EQ(record.a, 5);
          EXPECT_EQ(record.b, 6);
          break;
        case Entry::Error:
          EXPECT_EQ(record.kind, TraceRecord::Kind::Error);
          EXPECT_EQ(record.code, 0x123456u);
          EXPECT_EQ(record.text, u"failed");
          EXPECT_EQ(record.function, "Emit");
          break;
      }
    }
  }
}

TEST_F(TracingTest, ANullTextPassesAsNull) {
  Logging::Bind bind;
  // A null text is expected to arrive as no text at all, not as an empty one.
  Logging::TraceText(3, 0, 0, nullptr);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].hasText);
}

// Only the outer Bind registers, so the host gets one record per message. Once the outer Bind is
// gone, even level 9 is dropped, until a new Bind registers again.
TEST_F(TracingTest, OnlyTheFirstBindingForwardsAndTracingStopsWhenItIsGone) {
  {
    Logging::Bind first;
    {
      Logging::Bind second;
      EXPECT_TRUE(first.IsRegistered());
      EXPECT_FALSE(second.IsRegistered());
      Emit(Entry::Message, 3);
      EXPECT_EQ(Records().size(), 1u);  // once, not once per binding
    }
    Emit(Entry::Message, 3);
    EXPECT_EQ(Records().size(), 2u);
  }
  capture_.Clear();
  for (Entry entry : {Entry::Text, Entry::Message, Entry::Error}) Emit(entry, 9);
  EXPECT_TRUE(Records().empty());

  // A later binding builds a new composite.
  Logging::Bind later;
  EXPECT_TRUE(later.IsRegistered());
  Emit(Entry::Message, 3);
  EXPECT_EQ(Records().size(), 1u);
}

// A logic of our own, registered beside (or instead of) the binding.
class CountingLogic : public Common::TraceLogic {
 public:
  // Overloads that take a context add to `seen`, the others add to `direct`; the test checks that
  // only `seen` ever grows.
  explicit CountingLogic(bool forced) : forced_(forced) {}
  void Trace(std::int32_t, std::uint16_t, std::uint16_t, const char16_t*) override { ++direct; }
  void Trace(void*, std::int32_t, std::uint16_t, std::uint16_t, const char16_t*) override {
    ++seen;
  }
  void TraceEx(std::int32_t, std::uint16_t, std::uint16_t, const char16_t*, std::uint64_t,
               std::uint32_t) override {
    ++direct;
  }
  void TraceEx(void*, std::int32_t, std::uint16_t, std::uint16_t, const char16_t*, std::uint64_t,
               std::uint32_t) override {
    ++seen;
  }
  void TraceError(std::int32_t, const Common::Error&) override { ++direct; }
  void TraceError(void*, std::int32_t, const Common::Error&) override { ++seen; }
  bool IsForced() const override { return forced_; }

  int seen = 0;
  int direct = 0;

 private:
  bool forced_;
};

TEST_F(TracingTest, ANonForcedLogicSeesOnlyTracesAtOrAboveTheThreshold) {
  CountingLogic plain(false), forced(true);
  Logging::RegisterTraceLogic(&plain);
  Logging::RegisterTraceLogic(&forced);
  struct Case {
    std::int32_t threshold;
    std::int32_t level;
    bool plainSees;
  };
  // Each case is threshold, level, expected. With threshold 2, levels 2 and 3 pass and levels 1
  // and 0 do not; with threshold -1, level -1 passes and -2 does not. A level passes when it is at
  // least the threshold.
  const Case cases[] = {{2, 1, false}, {2, 2, true}, {2, 3, true}, {2, 0, false},
                        {5, 4, false}, {5, 5, true}, {-1, -1, true}, {-1, -2, false}};
  for (const Case& c : cases) {
    for (Entry entry : {Entry::Text, Entry::Message, Entry::Error}) {
      SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " level " << c.level);
      // Only the counters are reset for each case; both logics stay registered for the whole loop.
      plain.seen = forced.seen = 0;
      Logging::SetTraceThreshold(c.threshold);
      Emit(entry, c.level);
      EXPECT_EQ(plain.seen, c.plainSees ? 1 : 0);
      // The forced logic sees every trace, whatever the threshold.
      EXPECT_EQ(forced.seen, 1);
    }
  }
  // Puts back the default value, which the binding test asserts as 2.
  Logging::SetTraceThreshold(2);
  // The module's entry points only use the operations with a context.
  EXPECT_EQ(plain.direct + forced.direct, 0);
  Logging::UnregisterTraceLogic(&plain);
  Logging::UnregisterTraceLogic(&forced);

  // After unregistering, not even the forced logic receives anything.
  forced.seen = 0;
  Emit(Entry::Message, 9);
  EXPECT_EQ(forced.seen, 0);
}

// The Bind lives for the whole test, so GetContext's own error trace reaches the capture.
class ContextTest : public TracingTest {
 protected:
  Logging::Bind bind_;
};

// With no context on this thread, GetContext returns null and also records one level-1 error, and
// its code, function, file and line are all checked.
TEST_F(ContextTest, WithoutAContextGetContextReturnsNullAndTracesOnce) {
  EXPECT_EQ(Core::OperationalContextAccessorImpl::Instance().GetContext(), nullptr);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, TraceRecord::Kind::Error);
  EXPECT_EQ(records[0].level, 1);
  EXPECT_EQ(records[0].code, 0xB70008u);
  EXPECT_EQ(records[0].function, "GetContext");
  EXPECT_EQ(records[0].file, "core/workers/operational_context_accessor_impl");
  EXPECT_EQ(records[0].line, 46u);
}

TEST_F(ContextTest, GetContextReturnsTheCallingThreadsContext) {
  Host::OperationalContext context(u"user");
  Host::OperationalContextScope scope(context);
  EXPECT_EQ(Core::OperationalContextAccessorImpl::Instance().GetContext(), &context);
  EXPECT_TRUE(Records().empty());

  // Starts out non-null, so the null checked afterwards proves the other thread really wrote it.
  Core::OperationalContext* elsewhere = &context;
  // The scope binds the context to this thread only, so another thread sees none.
  std::thread([&] {
    elsewhere = Core::OperationalContextAccessorImpl::Instance().GetContext();
  }).join();
  EXPECT_EQ(elsewhere, nullptr);
}

TEST_F(ContextTest, GuidPropertyHasAValueOnlyForAGuidText) {
  struct Case {
    const char* what;
    bool present;
    std::optional<std::u16string> value;  // no value: a null pointer
    const char* expected;                 // null: no value
  };
  const char* kGuid = "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C";
  const Case cases[] = {
      {"absent", false, std::nullopt, nullptr},
      {"null", true, std::nullopt, nullptr},
      {"empty", true, u"", nullptr},
      {"not a GUID", true, u"not a guid", nullptr},
      {"braces", true, u"{F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C}", nullptr},
      {"one byte short", true, u"F7B9FC1A-ECC6-45AB-809F-65CBAB37", nullptr},
      {"upper case", true, u"F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", kGuid},
      {"lower case", true, u"f7b9fc1a-ecc6-45ab-809f-65cbab379b9c", kGuid},
      {"blanks and a tail", true, u"  F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C;x", kGuid},
      // Units are narrowed to their low byte: U+0146 reads as 'F'.
      {"low bytes", true, u"\u01467B9FC1A-ECC6-45AB-809F-65CBAB379B9C", kGuid},
  };
  // Counted across all the cases; only the null-value case should add an assertion.
  const int assertionsBefore = assertions;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host::OperationalContext context;
    // A valid GUID stored under a different name, so any value found can only come from reading
    // "ClientProfileID".
    context.Set("Other", u"F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C");
    if (c.present) context.Set("ClientProfileID", c.value);
    // Per the cases, the parser accepts either letter case, leading blanks and text after the
    // GUID, and reads each UTF-16 unit by its low byte; it rejects braces, empty text and short
    // text.
    const std::optional<Common::Guid> guid = Core::GetGuidProperty(context, "ClientProfileID");
    if (c.expected == nullptr) {
      EXPECT_FALSE(guid.has_value());
    } else {
      ASSERT_TRUE(guid.has_value());
      EXPECT_EQ(Common::GuidToString(*guid), c.expected);
    }
  }
  // Only the null value reaches the parser as a null text, which asserts.
  EXPECT_EQ(assertions, assertionsBefore + 1);
}

}  // namespace
