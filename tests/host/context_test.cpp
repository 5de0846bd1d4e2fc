/*
 * Tests the host operational context: a set of named properties, each a value or null, and a scope
 * that makes a context the calling thread's current one while it lives. GetOperationalContext
 * reports that context, or returns false and leaves its output untouched when none is set.
 */
#include "host/operational_context.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

// Returns the thread's current context, or null when GetOperationalContext reports none.
Core::OperationalContext* Current() {
  Core::OperationalContext* context = nullptr;
  return GetOperationalContext(&context, 1) ? context : nullptr;
}

TEST(OperationalContext, PropertiesPointAtTheirValuesOrNull) {
  Host::OperationalContext context(u"alice");
  EXPECT_EQ(context.GetUserName(), u"alice");
  context.Set("ClientProfileID", u"A");
  context.Set("EffectiveProfileID", std::nullopt);
  context.Set("ClientProfileID", u"B");  // replaces
  const auto& properties = context.GetProperties();
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(std::u16string(properties.at("ClientProfileID")), u"B");
  EXPECT_EQ(properties.at("EffectiveProfileID"), nullptr);

  // The copy keeps its own "B" after the original erases the key.
  Host::OperationalContext copy = context;  // its own storage
  context.Erase("ClientProfileID");
  EXPECT_EQ(context.GetProperties().count("ClientProfileID"), 0u);
  EXPECT_EQ(std::u16string(copy.GetProperties().at("ClientProfileID")), u"B");
}

TEST(OperationalContext, ScopesSetTheThreadsContextAndNest) {
  EXPECT_EQ(Current(), nullptr);
  Core::OperationalContext* sentinel = reinterpret_cast<Core::OperationalContext*>(0x1);
  Core::OperationalContext* untouched = sentinel;
  EXPECT_FALSE(GetOperationalContext(&untouched, 1));
  EXPECT_EQ(untouched, sentinel);

  Host::OperationalContext outer, inner;
  {
    Host::OperationalContextScope outerScope(outer);
    EXPECT_EQ(Current(), &outer);
    {
      Host::OperationalContextScope innerScope(inner);
      EXPECT_EQ(Current(), &inner);
      Core::OperationalContext* onOtherThread = sentinel;
      // Scopes are per thread: a new thread sees no context even while two scopes are active here.
      std::thread([&] { onOtherThread = Current(); }).join();
      EXPECT_EQ(onOtherThread, nullptr);
    }
    EXPECT_EQ(Current(), &outer);
  }
  EXPECT_EQ(Current(), nullptr);
}

}  // namespace
