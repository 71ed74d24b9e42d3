// The panel's JSON API over real HTTP on loopback: arming and disarming
// faults, what it refuses, the state, the drawer, the event stream, and the
// password that must not show anywhere.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/command_table.h"
#include "emulator/emulator.h"
#include "emulator/panel/http_panel.h"
#include "emulator/wire.h"

namespace dax::test {
namespace {

using nlohmann::json;

constexpr char kPassword[] = "7731";

// Runs a real panel on loopback, and a test reaches the emulator from two sides: Exchange plays
// the till on the line, the HTTP client plays the browser. A change made on one side must be
// visible on the other.
class PanelApiTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free one, and Start returns it for the client. The time-outs
  // turn a server that hangs into a failed test instead of an endless wait.
  PanelApiTest()
      : emulator(Options()),
        panel(emulator),
        port(panel.Start("127.0.0.1", 0)),
        client("127.0.0.1", port) {
    client.set_read_timeout(10, 0);
    client.set_connection_timeout(10, 0);
  }
  static emu::Options Options() {
    emu::Options o;
    o.password = kPassword;
    return o;
  }
  // The result is handed over unchecked, and it is empty when the request failed, so it has to be
  // tested before it is dereferenced.
  httplib::Result Post(const std::string& path, const std::string& body,
                       const char* type = "application/json") {
    return client.Post(path.c_str(), body, type);
  }
  json Get(const std::string& path) {
    const auto r = client.Get(path.c_str());
    EXPECT_TRUE(r);
    // ASSERT cannot be used in a function that returns a value, so a failed request is recorded by
    // the EXPECT above and a null JSON value is returned.
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << path;
    return json::parse(r->body);
  }
  // Builds what a till would send. The id runs from '1' to '9' and round again (next_id 0 gives
  // '1', 8 gives '9', 9 gives '1'), so two requests in a row never share one. Another password can
  // be passed to imitate a wrong one.
  std::string Request(uint8_t code, const std::vector<std::string>& fields = {},
                      std::string_view password = kPassword) {
    std::vector<std::string> all = fields;
    // Commands marked with a stamp in the command table need date and time ahead of their own
    // fields. An unknown code has no entry and goes out without them.
    if (FindCommand(code) != nullptr && FindCommand(code)->stamp)
      all.insert(all.begin(), {"231226", "1200"});
    return emu::BuildRequest(password, static_cast<char>('1' + (next_id++ % 9)), code, all);
  }

  // The order of these members matters: they are built from top to bottom, and each of the next
  // three needs the one above it. Destruction runs the other way, so the panel goes before the
  // emulator it refers to.
  emu::Emulator emulator;
  emu::HttpPanel panel;
  uint16_t port;
  httplib::Client client;
  int next_id = 0;
};

TEST_F(PanelApiTest, FaultArmedFiresOnItsCommandAndIsGone) {
  const auto armed = Post("/api/faults", R"({"kind":"lose","count":1,"code":"01"})");
  ASSERT_TRUE(armed);
  EXPECT_EQ(armed->status, 201);
  const int id = json::parse(armed->body).at("id").get<int>();
  // JSON values are compared, so the order of keys is free, but an extra or missing field in the
  // entry fails the test.
  EXPECT_EQ(Get("/api/faults")["armed"],
            json::parse(R"([{"id":)" + std::to_string(id) +
                        R"(,"kind":"lose","count":1,"always":false,"code":"01"}])"));

  // Another command passes untouched; the armed one loses its answer, once.
  EXPECT_FALSE(emulator.Exchange(Request(0x35)).empty());
  // The earlier command 35 did not use up the fault, because it is tied to code 01. One lost
  // answer spends it, and it moves from "armed" to "fired" under the same id.
  EXPECT_TRUE(emulator.Exchange(Request(0x01)).empty());
  EXPECT_FALSE(emulator.Exchange(Request(0x01)).empty());
  const json faults = Get("/api/faults");
  EXPECT_TRUE(faults["armed"].empty());
  ASSERT_EQ(faults["fired"].size(), 1u);
  EXPECT_EQ(faults["fired"][0]["id"], id);
  EXPECT_EQ(faults["fired"][0]["kind"], "lose");
  EXPECT_EQ(faults["fired"][0]["command"], "01");
  EXPECT_TRUE(Get("/api/state")["session"].get<bool>());
}

TEST_F(PanelApiTest, AlwaysStaysUntilDisarmed) {
  const auto armed = Post("/api/faults", R"({"kind":"status4","always":true})");
  ASSERT_TRUE(armed);
  const int id = json::parse(armed->body).at("id").get<int>();
  for (int i = 0; i < 3; ++i) {
    const emu::Answer a = emu::ParseAnswer(emulator.Exchange(Request(0x01)));
    EXPECT_EQ(a.status, 4);
  }
  const json listed = Get("/api/faults")["armed"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["always"].get<bool>());
  // An endless fault on any command is listed with null for count and code; the -1 used inside
  // does not reach the API.
  EXPECT_TRUE(listed[0]["count"].is_null());
  EXPECT_TRUE(listed[0]["code"].is_null());

  const std::string path = "/api/faults/" + std::to_string(id);
  const auto removed = client.Delete(path.c_str());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  EXPECT_EQ(emu::ParseAnswer(emulator.Exchange(Request(0x01))).status, 0);
  // A fault already removed, a number never given out and a text that is no number all get the
  // same 404.
  for (const char* p : {path.c_str(), "/api/faults/999999", "/api/faults/x"}) {
    const auto again = client.Delete(p);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404) << p;
  }
}

TEST_F(PanelApiTest, BadFaultRequestsAreRefusedAndArmNothing) {
  struct Case {
    const char* body;
    const char* type;
    int status;
    const char* says;
  };
  // Each row breaks one rule, and the message must name the field at fault, so a refusal for the
  // wrong reason fails too. Types are strict: true or "1" is no count, and 81 is no code, which
  // must be a string of two hex digits. "application/jsonx" shows that the type is not matched by
  // its beginning alone.
  const Case cases[] = {
      {"not json", "application/json", 400, "not a JSON object"},
      {"[1]", "application/json", 400, "not a JSON object"},
      {"{}", "application/json", 400, "\"kind\""},
      {R"({"kind":7})", "application/json", 400, "\"kind\""},
      {R"({"kind":"lost"})", "application/json", 400, "one of corrupt"},
      {R"({"kind":"lose","count":0})", "application/json", 400, "\"count\""},
      {R"({"kind":"lose","count":1000001})", "application/json", 400, "\"count\""},
      {R"({"kind":"lose","count":1.5})", "application/json", 400, "\"count\""},
      {R"({"kind":"lose","count":"1"})", "application/json", 400, "\"count\""},
      {R"({"kind":"lose","count":true})", "application/json", 400, "\"count\""},
      {R"({"kind":"lose","always":true,"count":2})", "application/json", 400, "exclude"},
      {R"({"kind":"lose","always":"yes"})", "application/json", 400, "\"always\""},
      {R"({"kind":"lose","code":"5"})", "application/json", 400, "\"code\""},
      {R"({"kind":"lose","code":"GG"})", "application/json", 400, "\"code\""},
      {R"({"kind":"lose","code":"511"})", "application/json", 400, "\"code\""},
      {R"({"kind":"lose","code":81})", "application/json", 400, "\"code\""},
      {R"({"kind":"lose","delay":5})", "application/json", 400, "unknown field \"delay\""},
      {R"({"kind":"lose"})", "text/plain", 415, "application/json"},
      {R"({"kind":"lose"})", "application/x-www-form-urlencoded", 415, "application/json"},
      {R"({"kind":"lose"})", "application/jsonx", 415, "application/json"},
  };
  for (const Case& c : cases) {
    const auto r = Post("/api/faults", c.body, c.type);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << " as " << c.type;
    EXPECT_NE(json::parse(r->body)["error"]["message"].get<std::string>().find(c.says),
              std::string::npos)
        << c.body << ": " << r->body;
  }
  // The unknown field "pad" would earn a 400 by itself; getting 413 shows that the size is judged
  // first.
  const auto large =
      Post("/api/faults", R"({"kind":"lose","pad":")" + std::string(8000, 'x') + "\"}");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  // After all the refusals above the list must still be empty; the loop that follows also relies
  // on that to reach the limit exactly.
  EXPECT_TRUE(emulator.Faults().empty());

  // A JSON type with a charset is still JSON; the number of armed faults is bounded.
  for (size_t i = 0; i < emu::HttpPanel::kMaxArmed; ++i)
    ASSERT_EQ(Post("/api/faults", R"({"kind":"late"})", "application/json; charset=utf-8")->status,
              201);
  // With kMaxArmed faults standing, one more is refused with 409 and the list keeps its size.
  EXPECT_EQ(Post("/api/faults", R"({"kind":"late"})")->status, 409);
  EXPECT_EQ(emulator.Faults().size(), emu::HttpPanel::kMaxArmed);
}

TEST_F(PanelApiTest, OnlyItsOwnHostIsAnswered) {
  const std::string p = ":" + std::to_string(port);
  struct Case {
    std::string host;
    int status;
  };
  // Every request travels to the same loopback port; only the Host header differs. The host must
  // be one of the panel's own names with the right port; letter case does not matter, but a
  // missing port or a neighbouring loopback address is refused.
  const Case cases[] = {{"127.0.0.1" + p, 200},  {"localhost" + p, 200}, {"LocalHost" + p, 200},
                        {"192.0.2.10" + p, 403}, {"127.0.0.1", 403},     {"127.0.0.1:1" + p, 403},
                        {"127.0.0.2" + p, 403}};
  for (const Case& c : cases)
    for (const char* path : {"/api/state", "/", "/api/tape"}) {
      const auto r = client.Get(path, {{"Host", c.host}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << c.host << " " << path;
    }
  // The same check covers requests that change something, and it comes before the action: the body
  // is valid, yet nothing is armed.
  const auto post = client.Post("/api/faults", {{"Host", "192.0.2.10" + p}}, R"({"kind":"lose"})",
                                "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  EXPECT_TRUE(emulator.Faults().empty());
}

TEST_F(PanelApiTest, StateShowsDrawerDisplayAndCountersAndClosesTheDrawer) {
  emulator.Exchange(Request(0x01));
  // This single byte opens the drawer. The state below must show it open, with one opening
  // counted.
  emulator.Exchange("\x05");
  // ESC = 2 turns the bytes that follow to the customer display, and ESC = 1 turns them back. The
  // literal is split because a hex escape takes every hex digit after it, and would swallow the
  // letters ABC.
  emulator.Exchange(
      "\x1b=\x02"
      "ABC\x1b=\x01");
  json s = Get("/api/state");
  EXPECT_TRUE(s["drawer"]["open"].get<bool>());
  EXPECT_EQ(s["drawer"]["openings"], 1);
  EXPECT_EQ(s["display"][0], "ABC");
  EXPECT_EQ(s["cash_text"], "0.00");
  // These keys are checked for presence only; their values are left open.
  for (const char* key : {"shift_open", "receipt_open", "document_number", "receipt_number",
                          "eklz_documents", "cash", "faults", "fault_kinds"})
    EXPECT_TRUE(s.contains(key)) << key;
  EXPECT_EQ(s.dump().find(kPassword), std::string::npos);

  // Closing takes an empty object and nothing else: an array, an object with a field and a text
  // that is no JSON are refused, as is a wrong content type. The drawer must still be open after
  // all of them.
  for (const char* bad : {"[]", R"({"open":true})", "x"}) {
    const auto r = Post("/api/drawer/close", bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  EXPECT_EQ(Post("/api/drawer/close", "", "text/plain")->status, 415);
  EXPECT_TRUE(Get("/api/state")["drawer"]["open"].get<bool>());
  const auto closed = Post("/api/drawer/close", "{}");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 200);
  s = Get("/api/state");
  EXPECT_FALSE(s["drawer"]["open"].get<bool>());
  // Closing changes the drawer's position but not the count of openings.
  EXPECT_EQ(s["drawer"]["openings"], 1);
}

TEST_F(PanelApiTest, EventStreamBringsTapeExchangeAndFaultsWithThePasswordMasked) {
  // A request with a wrong five-character password, and one that changes the
  // password (command 40): none of them shows, in the text or the hex.
  emulator.Exchange(Request(0x01));
  std::string longer = Request(0x01, {}, "9876");
  // Position 1 is just behind STX, so the four-character password becomes one of five. This
  // exchange happens before the stream is opened, and its masked trace is still expected there, so
  // the stream also brings earlier traces.
  longer.insert(1, "5");
  emulator.Exchange(longer);
  std::string received;
  bool armed = false;
  const auto r = client.Get("/api/events", [&](const char* data, size_t size) {
    // Data arrives in pieces of any size, so everything is gathered and searched as a whole; an
    // event cut in two would otherwise be missed.
    received.append(data, size);
    // The exchanges wait for the init event, so they happen while the stream is being read. The
    // flag keeps later pieces from starting them again.
    if (!armed && received.find("event: init") != std::string::npos) {
      armed = true;
      emulator.AddFault({emu::FaultKind::LoseAnswer, 1, 0x35, 0});
      emulator.Exchange(Request(0x35));
      // Command 70 has to come before the free text, and the two ESC bytes end that text, so the
      // password change after it is read as a command again.
      emulator.Exchange(Request(0x70));
      emulator.Exchange("free text line\n\x1b\x1b");
      emulator.Exchange(Request(0x40, {"9988"}));
    }
    // True asks for more. Reading stops once all three marks are there, in whatever order they
    // came; the last is the masked field of the password change.
    return received.find("free text line") == std::string::npos ||
           received.find("\"command\":\"35\"") == std::string::npos ||
           received.find("<FS>****<FS>") == std::string::npos;
  });
  EXPECT_FALSE(r);  // the receiver ended it
  EXPECT_NE(received.find("event: state"), std::string::npos);
  EXPECT_NE(received.find("event: exchange"), std::string::npos);
  EXPECT_NE(received.find("<STX>****"), std::string::npos);
  EXPECT_NE(received.find("<STX>*****"), std::string::npos);
  // Each password is looked for as characters and as the spaced hex of its bytes, since a trace
  // could give it away in either form.
  for (const char* secret :
       {kPassword, "59876", "9988", "37 37 33 31", "35 39 38 37 36", "39 39 38 38"})
    EXPECT_EQ(received.find(secret), std::string::npos) << secret;
}

TEST(PanelTraceLineTest, RequestsHideTheirPasswordWhateverTheirShape) {
  const std::string with_four = emu::BuildRequest("7731", '1', 0x35, {});
  std::string with_six = with_four;
  with_six.insert(1, "99");
  std::string long_frame = emu::BuildRequest("7731", '2', 0x41, {std::string(5000, 'A')});
  struct Case {
    const char* name;
    bool request;
    std::string bytes;
    const char* shows;
    std::vector<std::string> hides;
  };
  // The mask is measured back from the first separator: the three characters before it are the
  // packet id and the command code, and all between STX and them is hidden, whatever its length.
  // Without a separator everything after STX is hidden. Answers have the same shape but carry no
  // password, so they stay whole.
  const Case cases[] = {
      {"no password", true, emu::BuildRequest("", '1', 0x35, {}), "out <STX>135<FS>", {"*"}},
      {"four", true, with_four, "<STX>****135<FS>", {"7731", "37 37 33 31"}},
      {"longer than four", true, with_six, "<STX>******135<FS>", {"997731", "39 39 37"}},
      {"no separator",
       true,
       "\x02"
       "7731",
       "<STX>****",
       {"7731"}},
      {"answers are shown whole",
       false,
       "\x02"
       "135\x1c"
       "0000\x1c",
       "in  <STX>135<FS>0000",
       {"*"}},
      {"NAK", true, "\x15", "out <NAK>", {"*"}},
      {"a long frame by its head", true, long_frame, " ... (", {"7731"}},
  };
  for (const Case& c : cases) {
    const std::string line = emu::PanelLog::TraceLine(c.request, c.bytes, emu::Charset::Oem);
    // The failure message is cut to 200 characters because one of the cases is a very long frame.
    EXPECT_NE(line.find(c.shows), std::string::npos) << c.name << ": " << line.substr(0, 200);
    for (const std::string& hidden : c.hides)
      EXPECT_EQ(line.find(hidden), std::string::npos) << c.name << " shows " << hidden;
  }
  // The frame holds over 5000 bytes, and at two digits and a space each the hex alone would exceed
  // 15000 characters; staying under 8000 proves that the line was shortened.
  EXPECT_LT(emu::PanelLog::TraceLine(true, long_frame, emu::Charset::Oem).size(), 8000u);
}

TEST_F(PanelApiTest, PageAndFilesAreServedFromTheBinary) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* contains;
  };
  // The path with ".." must not reach a file outside the panel's own. Its empty "contains" matches
  // any body, so for that row only the status and the type count.
  const Case cases[] = {{"/", 200, "text/html", "/panel.js"},
                        {"/panel.js", 200, "text/javascript", "EventSource"},
                        {"/panel.css", 200, "text/css", ".document"},
                        {"/missing.html", 404, "application/json", "no such"},
                        {"/../CMakeLists.txt", 404, "application/json", ""},
                        {"/api/nothing", 404, "application/json", "no such"}};
  for (const Case& c : cases) {
    const auto r = client.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    // rfind from position 0 tests the beginning only, which lets a charset follow the type.
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.path;
    EXPECT_NE(r->body.find(c.contains), std::string::npos) << c.path;
  }
  EXPECT_NE(client.Get("/")->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
}

}  // namespace
}  // namespace dax::test
