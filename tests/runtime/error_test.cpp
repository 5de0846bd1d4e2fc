// Error frames: sizes and text storage, the success path, the out-of-memory
// frame, sharing along the chain, kinds and parameters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "por/serialize/stream_buffers.h"
#include "runtime/catalogue.h"
#include "runtime/error_frame.h"
#include "runtime/error_serialization.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("tests/runtime/error_test", 0x7E57000000000000ull);

// Every allocation of this program goes through here, so that tests can
// count them and make the non-throwing ones (frame blocks) fail.
namespace {
// Counts every allocation on the current thread, through both the throwing and the non-throwing
// forms; tests compare it before and after a block, so only allocations on the test's own thread
// are seen.
thread_local long g_allocations = 0;
// When set, only the nothrow forms fail, so allocations made with the throwing forms, such as
// those of gtest and std::string, keep working while frame allocation is made to fail.
thread_local bool g_failNothrow = false;
}  // namespace

// The replacements below pair malloc with free throughout; GCC cannot see
// that through the replaced operators and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++g_allocations;
  // A zero-byte request asks malloc for one byte, so the result is still a distinct non-null
  // pointer as operator new requires; a null result turns into std::bad_alloc.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form so array allocations are counted too.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  // The attempt is counted even when the flag makes it fail, and a forced failure returns null
  // without calling malloc.
  return g_failNothrow ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, since free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Common::Error;
using Common::ErrorFrame;

// Reads the frame's reference count atomically, because counts may change on other threads; the
// error must have a frame, since Frame() is dereferenced.
std::uint64_t Refs(const Error& error) {
  return __atomic_load_n(&error.Frame()->refs, __ATOMIC_SEQ_CST);
}

// Returns the catalogue's own pointer, so a frame that references this text rather than copying it
// can be told apart by address.
const char16_t* CatalogueText() { return Common::Message(Msg::kComponentNotFoundById); }

// An owned copy with the same characters as the catalogue text but a different address.
std::u16string Copy(const char16_t* text) { return std::u16string(text); }

// Byte size of UTF-16 text with its terminator, two bytes per unit: u"ab" gives (2 + 1) * 2 = 6,
// the 6 in the "string family, copied text" case.
std::size_t Bytes16(const char16_t* text) {
  return (std::char_traits<char16_t>::length(text) + 1) * 2;
}

// --- sizes and the text storage rule ------------------------------------------

struct SizeCase {
  const char* name;
  Error (*build)();
  // The expected total frame size in bytes.
  std::size_t size;
  // The message field: referenced (pointer to the catalogue) or copied at 80.
  enum { kNone, kReferenced, kCopiedAt80 } text;
};

// Kept static so the returned reference stays valid after a build lambda returns; its text equals
// the catalogue entry but lives elsewhere, so the frame must copy it.
const std::u16string& LocalCopy() {
  static const std::u16string copy = Copy(CatalogueText());
  return copy;
}

// A plain frame is 72 bytes and a message adds an 8-byte field, giving 80; a copied text is
// appended after that, so "abc" gives 80 + 4 (three bytes and a terminator), and a null narrow
// text is stored as a lone terminator, giving 81. Catalogue pointers, wide or narrow, add no
// bytes.
const SizeCase kSizeCases[] = {
    {"plain", [] { return Error(0x10001, VMFS_HERE); }, 72, SizeCase::kNone},
    {"catalogue text", [] { return Error(0x10001, CatalogueText(), VMFS_HERE); }, 80,
     SizeCase::kReferenced},
    {"same text copied", [] { return Error(0x10001, LocalCopy(), VMFS_HERE); },
     80 + Bytes16(CatalogueText()), SizeCase::kCopiedAt80},
    {"narrow text", [] { return Error(0x10001, "abc", VMFS_HERE); }, 80 + 4,
     SizeCase::kCopiedAt80},
    {"narrow catalogue entry",
     [] { return Error(0x10001, Common::NarrowMessage(Msg::kCodePageConverter), VMFS_HERE); }, 80,
     SizeCase::kReferenced},
    {"null narrow text", [] { return Error(0x10001, static_cast<const char*>(nullptr), VMFS_HERE); },
     81, SizeCase::kCopiedAt80},
    {"string family, catalogue text",
     [] {
       // With a family the fixed part grows to 88; the catalogue message is referenced and only
       // the parameter "abc" is copied, adding its 4 bytes.
       return Error(0x10001, CatalogueText(), Common::kStringErrorFamily, {"abc"}, VMFS_HERE);
     },
     88 + 4, SizeCase::kReferenced},
    {"string family, copied text",
     [] { return Error(0x10001, u"ab", Common::kStringErrorFamily, {"abc"}, VMFS_HERE); },
     88 + 6 + 4, SizeCase::kNone},
    {"access family",
     [] {
       // By the Bytes16 rule u"root" and u"HOST" take 10 bytes each and u"esx" takes 8; the number
       // 9 adds no text bytes.
       return Error(0x40014, CatalogueText(), Common::kAccessResourceErrorFamily,
                    {u"root", std::uint64_t{9}, u"HOST", u"esx"}, VMFS_HERE);
     },
     80 + 32 + 10 + 10 + 8, SizeCase::kReferenced},
};

class FrameSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizeTest, SizeAndTextStorage) {
  const SizeCase& c = GetParam();
  const Error error = c.build();
  ASSERT_TRUE(error);
  EXPECT_EQ(error.Frame()->size, c.size);
  if (c.text == SizeCase::kReferenced) {
    // A referenced message is expected to leave field 0 at or above the frame size, so it cannot
    // read as an offset inside the block; a copied one holds 80, the offset where the text begins.
    EXPECT_GE(Common::GetField(error.Frame(), 0), error.Frame()->size);
  } else if (c.text == SizeCase::kCopiedAt80) {
    EXPECT_EQ(Common::GetField(error.Frame(), 0), 80u);
  }
}

// The name generator turns every character that is not a letter or digit into '_', since gtest
// test names allow only those; "catalogue text" becomes "catalogue_text".
INSTANTIATE_TEST_SUITE_P(Kinds, FrameSizeTest, testing::ValuesIn(kSizeCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast to unsigned char keeps bytes above 127 from reaching
                             // isalnum as negative values, which it does not accept.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(ErrorText, ReferencedAndCopiedTextsReadTheSame) {
  const Error referenced(0x10001, CatalogueText(), VMFS_HERE);
  const Error copied(0x10001, LocalCopy(), VMFS_HERE);
  EXPECT_EQ(referenced.Message(), u"Cannot find a component with ID '{0}'.");
  EXPECT_EQ(copied.Message(), referenced.Message());
  // The copy does not depend on the caller's buffer.
  std::u16string local = u"temporary";
  const Error fromLocal(0x10001, local, VMFS_HERE);
  // Overwrites the caller's buffer in place with the same length; the error still reads
  // "temporary" only if it took its own copy.
  local.assign(local.size(), u'x');
  EXPECT_EQ(fromLocal.Message(), u"temporary");
}

TEST(ErrorText, NarrowMessagesAreWidened) {
  EXPECT_EQ(Error(1, "plain ascii", VMFS_HERE).Message(), u"plain ascii");
  // The literal is split before "e" because e is a hex digit and would otherwise extend the \x9F
  // escape; each two-byte UTF-8 sequence becomes one UTF-16 unit.
  EXPECT_EQ(Error(1, "gr\xC3\xBC\xC3\x9F" "e", VMFS_HERE).Message(), u"gr\u00FC\u00DFe");
  // Bytes that are not UTF-8 keep their values.
  EXPECT_EQ(Error(1, "a\xFC" "b", VMFS_HERE).Message(), u"a\u00FCb");
}

// --- the success path -----------------------------------------------------------

TEST(ErrorSuccess, CodeZeroAllocatesNothing) {
  // Built before the count is taken, so its own frame allocation is not counted.
  const Error cause(5, u"cause", VMFS_HERE);
  const std::string narrowParam = "abc";
  const std::u16string wideText = u"text";
  const long before = g_allocations;
  {
    // Code 0 yields an empty error from every constructor, even when a text, a family parameter or
    // a cause is given; none of them allocates.
    const Error all[] = {
        Error(),
        Error(0, VMFS_HERE),
        Error(0, "narrow", VMFS_HERE, cause),
        Error(0, u"wide", VMFS_HERE, cause),
        Error(0, wideText, VMFS_HERE),
        Error(0, u"family", Common::kStringErrorFamily, {narrowParam}, VMFS_HERE, cause),
    };
    for (const Error& error : all) {
      EXPECT_FALSE(error);
      EXPECT_EQ(error.Code(), 0u);
      EXPECT_EQ(error.Frame(), nullptr);
      // An empty error still answers the $module parameter.
      EXPECT_STREQ(error.GetString("$module"), Common::kModuleName);
      EXPECT_STREQ(error.GetParameterNames(), "$module");
      EXPECT_FALSE(error.Cause());
    }
    // Copies of a real error are a reference count, not an allocation.
    Error copy = cause;
    Error moved = std::move(copy);
    // After copy, move and copy-assignment the frame has three holders: cause, moved and copy.
    copy = moved;
    const long after = g_allocations;
    EXPECT_EQ(after, before);
    EXPECT_EQ(Refs(cause), 3u);
  }
  // Leaving the scope drops copy and moved; the empty errors never held the cause, so one
  // reference remains.
  EXPECT_EQ(Refs(cause), 1u);
}

// --- out of memory --------------------------------------------------------------

class OutOfMemoryTest : public testing::Test {
 protected:
  // Resets the flag even when an assertion ends the test early, so later tests can allocate
  // frames.
  void TearDown() override { g_failNothrow = false; }
};

TEST_F(OutOfMemoryTest, EveryConstructorFallsBackToTheSharedFrame) {
  const Error cause(5, u"cause", VMFS_HERE);
  ErrorFrame* shared = Common::OutOfMemoryFrame();
  const std::uint64_t refsBefore = shared->refs;
  // Set only after the cause exists, so the cause has a real frame of its own.
  g_failNothrow = true;
  {
    // Each frame allocation fails here, so every constructor falls back to the shared frame.
    const Error all[] = {
        Error(1, VMFS_HERE, cause),
        Error(1, "narrow", VMFS_HERE, cause),
        Error(1, u"wide", VMFS_HERE, cause),
        Error(1, u"family", Common::kStringErrorFamily, {"abc"}, VMFS_HERE, cause),
    };
    for (const Error& error : all) {
      EXPECT_EQ(error.Frame(), shared);
      EXPECT_EQ(error.Code(), Common::kOutOfMemoryCode);
      // The shared frame carries no file, line or cause.
      EXPECT_EQ(error.File(), nullptr);
      EXPECT_EQ(error.Line(), 0u);
      EXPECT_FALSE(error.Cause());
      EXPECT_STREQ(error.GetString("$module"), Common::kModuleName);
    }
    // Each of the four errors holds one reference to the shared frame.
    EXPECT_EQ(shared->refs, refsBefore + 4);
    // The cause was not attached anywhere.
    EXPECT_EQ(Refs(cause), 1u);
    // Cloning reports the shortage instead of failing loudly.
    EXPECT_EQ(cause.Frame()->kind->clone(cause.Frame()), nullptr);
  }
  g_failNothrow = false;
  // The four errors were released at the close of the scope, which brings the count back.
  EXPECT_EQ(shared->refs, refsBefore);
}

TEST_F(OutOfMemoryTest, ReadingFallsBackToTheSharedFrame) {
  Serialization::Streams::DynamicBuffer buffer;
  // Written while allocations still succeed; only the read below runs with failing frame
  // allocation.
  ASSERT_TRUE(Common::WriteError(buffer, Error(1, u"x", VMFS_HERE)));
  g_failNothrow = true;
  const Error read = Common::ReadError(buffer.Data(), buffer.GetSize());
  g_failNothrow = false;
  EXPECT_EQ(read.Frame(), Common::OutOfMemoryFrame());
}

// --- sharing and the chain ------------------------------------------------------

TEST(ErrorChain, CausesAreSharedAndReleasedAlongTheChain) {
  Error inner(1, VMFS_HERE);
  Error middle(2, u"middle", VMFS_HERE, inner);
  Error head(3, "head", VMFS_HERE, middle);
  EXPECT_EQ(Refs(inner), 2u);   // `inner` and middle's frame
  EXPECT_EQ(Refs(middle), 2u);  // `middle` and head's frame

  EXPECT_TRUE(head.Contains(3));
  // Contains searches down the whole chain: head holds 3, its cause 2 and that one's cause 1.
  EXPECT_TRUE(head.Contains(1));
  EXPECT_FALSE(head.Contains(4));
  // The search goes only down the chain, so middle never sees head's code.
  EXPECT_FALSE(middle.Contains(3));
  EXPECT_EQ(head.Cause().Cause().Frame(), inner.Frame());
  EXPECT_FALSE(head.Cause().Cause().Cause());

  // Dropping the head keeps the middle frame (still held) with its cause.
  const ErrorFrame* innerFrame = inner.Frame();
  inner = Error();
  // Releasing head frees its frame, which drops middle back to one reference; inner's frame
  // survives through middle's cause.
  head = Error();
  EXPECT_EQ(Refs(middle), 1u);
  // ASSERT, because the next line follows the cause pointer.
  ASSERT_EQ(middle.Frame()->cause, innerFrame);
  EXPECT_EQ(middle.Cause().Code(), 1u);
  EXPECT_EQ(middle.Message(), u"middle");
}

TEST(ErrorChain, CopiesMayBeReleasedOnAnyThread) {
  const Error error(7, u"shared", VMFS_HERE, Error(8, VMFS_HERE));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each round takes and drops two references on every thread at once; the counts end exact only
    // if they change atomically.
    threads.emplace_back([&error] {
      for (int i = 0; i < 10000; ++i) {
        Error copy = error;
        Error cause = copy.Cause();
        // A failing ASSERT here leaves only this lambda, not the test.
        ASSERT_EQ(cause.Code(), 8u);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Refs(error), 1u);
  EXPECT_EQ(error.Frame()->cause->refs, 1u);
}

TEST(ErrorChain, LocationIsKept) {
  const Error error(9, u"x", VMFS_AT_FN("Apply", 46));
  // The line tag is the tag given to VMFS_ERROR_SOURCE plus the line, here 46.
  EXPECT_EQ(error.LineTag(), 0x7E57000000000000ull + 46);
  EXPECT_STREQ(error.File(), "tests/runtime/error_test");
  EXPECT_STREQ(error.Function(), "Apply");
  EXPECT_EQ(error.Line(), 46u);
  // Facility is the high 16 bits and Number the low 16 bits: 0x017E0019 splits into 0x017E and
  // 0x0019.
  EXPECT_EQ(Common::Facility(0x017E0019), 0x017E);
  EXPECT_EQ(Common::Number(0x017E0019), 0x0019);
}

TEST(ErrorChain, CloneCopiesTheBlockWithoutTheCause) {
  const Error error(9, u"copied text", Common::kStringErrorFamily, {"param"}, VMFS_HERE,
                    Error(1, VMFS_HERE));
  // The clone comes from the frame's own kind.
  ErrorFrame* clone = error.Frame()->kind->clone(error.Frame());
  ASSERT_NE(clone, nullptr);
  // Adopt takes over the clone's single reference without adding one, so the count stays 1.
  const Error copy = Error::Adopt(clone);
  EXPECT_EQ(clone->refs, 1u);
  EXPECT_EQ(clone->cause, nullptr);
  EXPECT_EQ(clone->size, error.Frame()->size);
  EXPECT_EQ(copy.Message(), u"copied text");
  EXPECT_STREQ(copy.GetString("string"), "param");
  // Each block keeps its parameter text inline, so the clone's copy has its own address.
  EXPECT_NE(copy.GetString("string"), error.GetString("string"));  // inline in the clone
}

// --- kinds and parameters -------------------------------------------------------

struct ParamCase {
  const char* name;
  Error (*build)();
  // The expected comma-separated names, family parameters first and $module last.
  const char* names;
  // A null name skips the check for that type.
  const char* narrowName;
  const char* narrowValue;
  const char* wideName;
  const char16_t* wideValue;
  const char* numberName;
  std::uint64_t numberValue;
};

// Builds the error by reading a serialized record rather than constructing it; its expected name
// list omits $module, yet the getters still answer $module.
Error ReceivedWithValues() {
  // One 'A', one 'W' and one 'N' value.
  static const unsigned char kRecord[] = {
      1,   1,   0,   0,   0,   2,   0,   0,   0,   0,   0,   0,   0,   'm', 0,
      'a', 0,   'A', 'x', 0,   'w', 0,   'W', 0xC3, 0xA9, 0,   'n', 0,   'N', 5,
      0,   0,   0,   0,   0,   0,   0,   0};
  return Common::ReadError(kRecord, sizeof kRecord);
}

// A UTF-16 value for the string family is read back as narrow UTF-8; the access resource values
// go, in order, to UserName, ResourceType, ResourceAddress and ResourceName.
const ParamCase kParamCases[] = {
    {"plain", [] { return Error(1, VMFS_HERE); }, "$module", nullptr, nullptr, nullptr, nullptr,
     nullptr, 0},
    {"narrow", [] { return Error(1, "n", VMFS_HERE); }, "$module", nullptr, nullptr, nullptr,
     nullptr, nullptr, 0},
    {"wide", [] { return Error(1, u"w", VMFS_HERE); }, "$module", nullptr, nullptr, nullptr,
     nullptr, nullptr, 0},
    {"string",
     [] { return Error(1, u"m", Common::kStringErrorFamily, {"bad%"}, VMFS_HERE); },
     "string,$module", "string", "bad%", nullptr, nullptr, nullptr, 0},
    {"string given as UTF-16",
     [] { return Error(1, u"m", Common::kStringErrorFamily, {u"\u00E9"}, VMFS_HERE); },
     "string,$module", "string", "\xC3\xA9", nullptr, nullptr, nullptr, 0},
    {"symbol", [] { return Error(1, u"m", Common::kSymbolErrorFamily, {"?"}, VMFS_HERE); },
     "symbol,$module", "symbol", "?", nullptr, nullptr, nullptr, 0},
    {"trace level",
     [] { return Error(1, u"m", Common::kTraceLevelErrorFamily, {std::uint64_t{4}}, VMFS_HERE); },
     "TraceLevel,$module", nullptr, nullptr, nullptr, nullptr, "TraceLevel", 4},
    {"unit", [] { return Error(1, u"m", Common::kUnitErrorFamily, {u"Root (NIL)"}, VMFS_HERE); },
     "Unit,$module", nullptr, nullptr, "Unit", u"Root (NIL)", nullptr, 0},
    {"access resource",
     [] {
       return Error(0x40014, u"m", Common::kAccessResourceErrorFamily,
                    {u"root", std::uint64_t{9}, u"HOST-1", u"esx"}, VMFS_HERE);
     },
     "UserName,ResourceType,ResourceAddress,ResourceName,$module", nullptr, nullptr,
     "ResourceAddress", u"HOST-1", "ResourceType", 9},
    {"received", ReceivedWithValues, "a,w,n", "a", "x", "w", u"\u00E9", "n", 5},
};

class ErrorParameterTest : public testing::TestWithParam<ParamCase> {};

TEST_P(ErrorParameterTest, GettersAnswerByNameAndType) {
  const ParamCase& c = GetParam();
  const Error error = c.build();
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.GetParameterNames(), c.names);
  // Every kind answers $module, and nothing for names it does not carry.
  EXPECT_STREQ(error.GetString("$module"), Common::kModuleName);
  // Unknown names give null for text and 0 for numbers, and a null name gives null.
  EXPECT_EQ(error.GetString("nope"), nullptr);
  EXPECT_EQ(error.GetWideString("nope"), nullptr);
  EXPECT_EQ(error.GetNumber("nope"), 0u);
  EXPECT_EQ(error.GetString(nullptr), nullptr);
  if (c.narrowName) {
    EXPECT_STREQ(error.GetString(c.narrowName), c.narrowValue);
    EXPECT_EQ(error.GetWideString(c.narrowName), nullptr);  // the type must match
  }
  if (c.wideName) {
    // ASSERT, since building a u16string from a null pointer is not allowed.
    ASSERT_NE(error.GetWideString(c.wideName), nullptr);
    EXPECT_EQ(std::u16string(error.GetWideString(c.wideName)), c.wideValue);
    EXPECT_EQ(error.GetString(c.wideName), nullptr);
  }
  if (c.numberName) {
    EXPECT_EQ(error.GetNumber(c.numberName), c.numberValue);
    EXPECT_EQ(error.GetString(c.numberName), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ErrorParameterTest, testing::ValuesIn(kParamCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(ErrorParameters, CatalogueParameterTextsAreReferenced) {
  const char16_t* text = CatalogueText();
  // The parameter is the catalogue pointer, so it is referenced and the frame stays at 88 bytes
  // with no copied text.
  const Error error(1, text, Common::kUnitErrorFamily, {text}, VMFS_HERE);
  EXPECT_EQ(error.Frame()->size, 88u);
  // Pointer equality shows the parameter was not copied.
  EXPECT_EQ(error.GetWideString("Unit"), text);
}

TEST(ErrorParameters, MissingParametersReadEmpty) {
  // Only UserName is given; the three parameters left out still read as values rather than as
  // absent.
  const Error error(1, u"m", Common::kAccessResourceErrorFamily, {u"root"}, VMFS_HERE);
  EXPECT_EQ(std::u16string(error.GetWideString("UserName")), u"root");
  EXPECT_EQ(error.GetNumber("ResourceType"), 0u);
  // An omitted text parameter reads as an empty string, not null, so building the u16string is
  // valid.
  EXPECT_EQ(std::u16string(error.GetWideString("ResourceName")), u"");
}

}  // namespace
