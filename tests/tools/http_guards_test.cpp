/*
 * Checks two header parsers against tables of inputs: one splits a Host header into a name and a
 * port, the other decides whether a Content-Type names JSON.
 */
#include "http_guards.h"

#include <gtest/gtest.h>

namespace dax::http_guards {
namespace {

// The port follows the last colon outside the brackets: evil.example:80:8080 keeps evil.example:80
// as its name, and [::1] has no port for all its colons.
TEST(HttpGuards, AHostSplitsIntoItsLowerCasedNameAndItsPort) {
  const struct {
    const char* header;
    const char* name;
    const char* port;
  } cases[] = {
      {"LocalHost:8080", "localhost", "8080"},
      {" 127.0.0.1 ", "127.0.0.1", ""},
      {"[::1]:443", "[::1]", "443"},
      {"[::1]", "[::1]", ""},
      {"[::1", "[::1", ""},  // no closing bracket: no port to be found in it
      {"evil.example:80:8080", "evil.example:80", "8080"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const Host h = SplitHost(c.header);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.port, c.port);
  }
}

TEST(HttpGuards, OnlyJsonBodiesPass) {
  for (const char* type :
       {"application/json", "Application/JSON; charset=utf-8", " application/json ;charset=UTF-8"})
    EXPECT_TRUE(IsJsonContentType(type)) << type;
  // The last two begin with the accepted type, so a plain prefix match would let them pass.
  for (const char* type :
       {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
        "application/jsonp", "application/json+x"})
    EXPECT_FALSE(IsJsonContentType(type)) << type;
}

}  // namespace
}  // namespace dax::http_guards
