// Component lookup errors and the textual form of error chains.

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "runtime/component_errors.h"
#include "runtime/error_source.h"
#include "runtime/error_text.h"

// Declares this test file as an error source for Common::Error.
VMFS_ERROR_SOURCE("tests/runtime/component_errors_test", 0x100ull);

namespace {

using Common::Error;

// Each case holds make, which builds the error, and the code, message and function it must report.
struct ComponentCase {
  const char* name;
  Error (*make)();
  std::uint32_t code;
  const char16_t* message;
  const char* function;
};

// Known ids put the component's name into the message and unknown ones the numeric id. A null type
// name leaves the interface quotes empty.
const ComponentCase kComponentCases[] = {
    {"not found, unknown id", [] { return Common::MakeNotFoundError(202); }, 0x00AC0002,
     u"Cannot find a component with ID '202'.", "MakeNotFoundError"},
    {"not found, known id", [] { return Common::MakeNotFoundError(182); }, 0x00AC0002,
     u"'ConfigurationManagement::ConfigurationManager' cannot be found.", "MakeNotFoundError"},
    {"not found, last known id", [] { return Common::MakeNotFoundError(344); }, 0x00AC0002,
     u"'Core::Sessions::SessionManager' cannot be found.", "MakeNotFoundError"},
    {"bad cast, known id",
     [] { return Common::MakeBadCastError(304, "PN4Gtob3Gxt12ItemProviderE"); }, 0x017E0019,
     u"Invalid cast of component 'Qen::MesssageProcessor' to interface "
     u"'PN4Gtob3Gxt12ItemProviderE'.",
     "MakeBadCastError"},
    {"bad cast, unknown id", [] { return Common::MakeBadCastError(422, "PN4Core5AddonE"); },
     0x017E0019, u"Invalid cast of component with ID '422' to interface 'PN4Core5AddonE'.",
     "MakeBadCastError"},
    {"bad cast, no type name", [] { return Common::MakeBadCastError(7, nullptr); }, 0x017E0019,
     u"Invalid cast of component with ID '7' to interface ''.", "MakeBadCastError"},
};

class ComponentErrorTest : public testing::TestWithParam<ComponentCase> {};

// The origin is the maker inside the library, not this test: File, Function and a nonzero Line
// come from where the error is built.
TEST_P(ComponentErrorTest, CodeMessageAndOrigin) {
  const Error error = GetParam().make();
  EXPECT_EQ(error.Code(), GetParam().code);
  EXPECT_EQ(error.Message(), GetParam().message);
  EXPECT_STREQ(error.Function(), GetParam().function);
  EXPECT_STREQ(error.File(), "core/common/error");
  EXPECT_NE(error.Line(), 0u);
  // Every error also carries the module's name under "$module".
  EXPECT_STREQ(error.GetString("$module"), "vmfs_item_provider_glxa64_42582");
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentErrorTest, testing::ValuesIn(kComponentCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Each level is indented two spaces deeper than its parent, starting from the 2 passed below.
// Codes print in decimal, so 0xFA0019 prints as 16384025. Line tags print in hex without a prefix,
// and messages as UTF-8.
TEST(ErrorText, ChainIsPrintedWithIndentedSubErrors) {
  const Error inner(3, Common::ErrorLocation{0xABC, nullptr, nullptr, 0});
  const Error middle(0xFA0019, u"POR: b\u00E9", Common::ErrorLocation{0x10, nullptr, nullptr, 0},
                     inner);
  const Error head(42, "head", Common::ErrorLocation{0xDEADBEEF0ull, nullptr, nullptr, 0}, middle);
  std::string text = "prefix:";
  // Text is appended after the existing "prefix:", not written over it.
  Common::AppendErrorText(text, head, "Root (Common::Error)", 2);
  EXPECT_EQ(text,
            "prefix:"
            "  Root (Common::Error) Code = 42 LineTag = deadbeef0 Message = head\n"
            "    (SubError) Code = 16384025 LineTag = 10 Message = POR: b\xC3\xA9\n"
            "      (SubError) Code = 3 LineTag = abc Message = \n");
}

TEST(ErrorText, SuccessIsOneEntry) {
  std::string text;
  // A default Error prints as one entry with code 0. The empty last argument leaves it without the
  // trailing newline each entry gets above.
  Common::AppendErrorText(text, Error(), "E", 0, "");
  EXPECT_EQ(text, "E Code = 0 LineTag = 0 Message = ");
}

}  // namespace
