// Composing then parsing gives the components back, for every value whose
// components survive composition.
//
// Values that cannot survive, by the rules of composing and preparing:
// a scheme that is not letter + (letters, digits, "+-.")* of two or more
// characters; userInfo or port without a host; with a host, a path that
// does not begin with a slash (a "/" is put in front); "ftp", "smb" and
// "nfs" URIs with a fragment ("#" is taken as part of the path there).

#include <gtest/gtest.h>

#include <string>

#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri_test_support.h"

namespace {

using Common::ParseUri;
using Common::Uri;
using Common::UriComponents;
using UriTesting::Make;

const std::u16string kGuid = u"0F3C2A61-7A0B-4C3E-9D1E-5B6A7C8D9E0F";
const std::u16string kInner = u"file://" + kGuid + u"/datastore1/Win 10 #2/Win 10 #2.vmx";

struct RoundTripCase {
  const char* name;
  UriComponents value;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ParseOfComposedTextGivesTheValueBack) {
  const UriComponents& value = GetParam().value;
  const std::u16string text = Common::UnparseUri(value);
  SCOPED_TRACE(Common::ConvertToUtf8(text));
  EXPECT_EQ(ParseUri(text), value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"VmfileRoot", Make(u"zvfs", u"", u"", -1, u"/vmfile")},
        RoundTripCase{"VfsPathInQuery", Make(u"zvfs", u"", u"", -1, u"/vmfile", kInner)},
        RoundTripCase{"InnerUriInHost", Make(u"file", u"", kInner, -1, u"")},
        RoundTripCase{"ComposedInnerInQuery",
                      Make(u"zvfs", u"", u"", -1, u"/vmfile",
                           Common::UnparseUri(Make(u"file", u"", kInner, -1, u"")))},
        RoundTripCase{"QueryDelimiters",
                      Make(u"zvfs", u"", u"", -1, u"/vmfile", u"a=1&b=2#3%4?5/6\\7:8@9;+")},
        RoundTripCase{"PathWithEverything",
                      Make(u"file", u"", u"", -1, u"/ds/a b%20c#d&e=f?g+h;i@j:k~l[m]")},
        RoundTripCase{"NonAsciiNames", Make(u"file", u"", kGuid, -1,
                                            u"/datastore1/\u00dcberpr\u00fcfung/\u65e5\u672c\u8a9e/"
                                            u"\U0001F600.vmdk")},
        RoundTripCase{"Ipv4PortUserInfo",
                      Make(u"https", u"admin:s3cr%t@corp", u"192.168.0.10", 443, u"/sdk")},
        RoundTripCase{"Ipv6Host", Make(u"https", u"", u"[fe80::1]", 8443, u"/x")},
        RoundTripCase{"PortZero", Make(u"ht", u"", u"x", 0, u"")},
        RoundTripCase{"HostWithSpacesAndSubDelims",
                      Make(u"ht", u"", u"my host&=+!$'()*,", -1, u"/")},
        RoundTripCase{"BackslashPathAfterHost", Make(u"file", u"", u"srv", -1, u"\\share\\a b")},
        RoundTripCase{"DrivePath", Make(u"file", u"", u"", -1, u"C:\\Users\\a b\\c#1.txt")},
        RoundTripCase{"RelativePath", Make(u"file", u"", u"", -1, u"dir/a b")},
        RoundTripCase{"EmptyPathWithQuery", Make(u"zvfs", u"", u"", -1, u"", u"q")},
        RoundTripCase{"OneCharacterPaths", Make(u"zvfs", u"", u"", -1, u":")},
        RoundTripCase{"Backslash", Make(u"zvfs", u"", u"", -1, u"\\")},
        RoundTripCase{"FragmentWithHash", Make(u"ht", u"", u"x", -1, u"/p", u"q", u"frag#2 &x")},
        RoundTripCase{"ControlsAndZero",
                      Make(u"ht", u"", u"", -1, std::u16string(u"/a\0b\tc\x7f", 7), u"\n")},
        RoundTripCase{"NetworkSchemeWithoutFragment",
                      Make(u"smb", u"dom;user", u"srv", -1, u"/share/a b#c%d", u"x=1")}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// The other way round: whatever ParseUri returns composes, and the text it
// composes to reads back as the same value. Texts near the rules' edges:
// slashes after the scheme, dotted names, escapes, ports.
class ParsedValueTest : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(ParsedValueTest, ComposesAndReadsBackEqual) {
  const UriComponents value = ParseUri(GetParam());
  std::u16string text;
  ASSERT_NO_THROW(text = Common::UnparseUri(value)) << ::testing::PrintToString(value);
  SCOPED_TRACE(Common::ConvertToUtf8(text));
  EXPECT_EQ(ParseUri(text), value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParsedValueTest,
    ::testing::Values(u"file:////server/share/x", u"////server/share", u"sc:////x/",
                      u"file:////", u"file://///srv", u"file://////srv/a", u"////",
                      u"\\\\\\\\srv\\share", u"/\\/\\srv", u"file:///", u"file:///C:/x",
                      u"file:////@x/p", u"file:////u@x:9/p?q#f", u"//srv/share",
                      u"\\\\srv\\share", u"ht://1.2.3.256", u"ht://300.1.1.1:80/",
                      u"ht://1.2.3.2555", u"ht://1%2e2.3.999", u"ht://1.2.3.4", u"ht://x:0",
                      u"ht://x:2147483647", u"ht://[::1]/", u"ht:%2fx", u"ht:/a%2f%2fb",
                      u"ht://h//a", u"ht://%2f%2f/x", u"zvfs:/vmfile?file://srv/a%23b#c",
                      u"C:\\dir\\a b", u"relative/p", u"/", u"mailto:a@b", u"ht:?q", u"ht:#f",
                      u"smb://srv/share/a b#1.txt"));

// The nesting that item keys go through: the key's path becomes the host of
// an inner URI, whose text becomes the query of "zvfs:/vmfile"; reading the
// query's host back gives the path unchanged.
TEST(NestedUriTest, PathSurvivesTwoLevelsOfNesting) {
  const std::u16string paths[] = {
      kInner,
      u"/vmfs/volumes/datastore1/My VM/My VM.vmx",
      u"file://" + kGuid + u"/ds/100%25 done & more=yes/\u00e9t\u00e9%20%231.vmdk?x#y",
      u"C:\\VMs\\a b\\c.vmdk",
  };
  for (const std::u16string& path : paths) {
    Uri inner(path);
    inner.SetHost(path);
    inner.SetPath(u"");
    Uri outer(u"zvfs:/vmfile");
    outer.SetQuery(inner.ToString());
    const std::u16string vfsPath = outer.ToString();

    const Uri readOuter(vfsPath);
    const Uri readInner(readOuter.Query());
    EXPECT_EQ(readInner.Host(), path) << Common::ConvertToUtf8(vfsPath);
  }
}

}  // namespace
