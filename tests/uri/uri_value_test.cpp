// The URI value: defaults, accessors, copies, and sharing between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "uri/uri.h"

namespace {

using Common::Uri;
using Common::UriComponents;

TEST(UriValueTest, DefaultIsEmptyWithoutPortAndHasEmptyText) {
  const Uri uri;
  EXPECT_EQ(uri.Components(), UriComponents());
  EXPECT_EQ(uri.Port(), -1);
  EXPECT_EQ(uri.ToString(), u"");
}

TEST(UriValueTest, SettersAndTextForm) {
  Uri uri;
  uri.SetScheme(u"zvfs");
  uri.SetPath(u"/vmfile");
  EXPECT_EQ(uri.ToString(), u"zvfs:/vmfile");
  uri.SetUserInfo(u"u");
  uri.SetHost(u"h");
  uri.SetPort(0);
  uri.SetQuery(u"q&");
  uri.SetFragment(u"f");
  EXPECT_EQ(uri.ToString(), u"zvfs://u@h:0/vmfile?q%26#f");
  EXPECT_EQ(uri.Scheme(), u"zvfs");
  EXPECT_EQ(uri.UserInfo(), u"u");
  EXPECT_EQ(uri.Host(), u"h");
  EXPECT_EQ(uri.Port(), 0);
  EXPECT_EQ(uri.Path(), u"/vmfile");
  EXPECT_EQ(uri.Query(), u"q&");
  EXPECT_EQ(uri.Fragment(), u"f");
  // An empty scheme hides everything else.
  uri.SetScheme(u"");
  EXPECT_EQ(uri.ToString(), u"");
}

TEST(UriValueTest, CopiesAreIndependent) {
  Uri original(u"zvfs:/vmfile?x");
  Uri copy(original);
  copy.SetQuery(u"y");
  Uri assigned;
  assigned = original;
  original.SetPath(u"/other");
  EXPECT_EQ(copy.ToString(), u"zvfs:/vmfile?y");
  EXPECT_EQ(assigned.ToString(), u"zvfs:/vmfile?x");
  assigned = assigned;
  EXPECT_EQ(assigned.ToString(), u"zvfs:/vmfile?x");
}

// Writers replace the whole value while readers take it whole: a reader
// never sees half of one value and half of the other.
TEST(UriValueTest, SharedBetweenThreads) {
  const UriComponents a = Uri(u"zvfs:/vmfile?file://a/ds/dir").Components();
  const UriComponents b = Uri(u"https://user@192.168.0.1:443/sdk#top").Components();
  Uri shared(a);
  std::atomic<bool> mixed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          shared.SetComponents(i % 2 ? a : b);
        } else {
          const UriComponents seen = Uri(shared).Components();
          if (seen != a && seen != b) {
            mixed = true;
          }
          const std::u16string text = shared.ToString();
          if (text.empty()) {
            mixed = true;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(mixed);
}

// Parsing shares its lexers and buffers between threads: more threads than
// are kept, each with texts of its own, long ones among them, must each get
// their own values.
TEST(UriValueTest, ParsedOnManyThreadsAtOnce) {
  std::vector<std::u16string> texts;
  std::vector<UriComponents> expected;
  for (int t = 0; t < 12; ++t) {
    const std::u16string n(1, static_cast<char16_t>(u'a' + t));
    texts.push_back(u"zvfs:/vmfile?file://" + n + u"/ds/" + std::u16string(20 + t * 997, u'x') + n);
    expected.push_back(Common::ParseUri(texts.back()));
  }
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const int k = (t + i) % 12;
        if (Common::ParseUri(texts[k]) != expected[k]) {
          wrong = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(wrong);
}

}  // namespace
