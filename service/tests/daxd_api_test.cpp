// daxd against daxemu over TCP and a pseudo-terminal, over real HTTP: every
// endpoint, every refusal, idempotent replays, and what a hostile page sends.
#include <ctime>
#include <map>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

// Reaches the emulator as an argument, emu through the environment and ser through a file. The
// last test of the suite looks for it in replies, output and journal, so no test may put it in a
// request of its own.
constexpr char kPassword[] = "7Qz9";
// The one entry of cors_origins in the configuration below. It differs from the daemon's own
// origin, which the tests build from the port the daemon got.
constexpr char kAllowedOrigin[] = "http://127.0.0.1:3000";

// A header of a reply, "" when it has none.
std::string Header(const Reply& r, const std::string& name) {
  // An absent header and an empty one look alike here, which lets a test compare with "" to say
  // that a header must not be there.
  const auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

// One emulator and one daemon serve the whole suite, so the tape, the journal and the state of the
// shift carry over from test to test. A test therefore opens the shift it needs, uses idempotency
// keys no other test uses, and compares the tape with a count taken at its own start.
class DaxdApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The emulator comes first, because its TCP port and the name of its serial line go into the
    // daemon's configuration.
    emulator_ = new Emulator(dir_->File("tape.txt"), {"--password", kPassword});
    // Unlike the emulator's argument, the file ends in a newline, so the two registers cover two
    // ways of handing over the same password.
    WriteSecret(dir_->File("ser.password"), std::string(kPassword) + "\n");
    // The order of the registers matters: a test expects emu at index 0 and ser at index 1 of the
    // list. The small body_limit is there for the oversized request, whose 200 lines of 30
    // characters come to more than 6000 bytes.
    const json config = {{"listen", "127.0.0.1:0"},
                         {"journal", dir_->File("journal.sqlite")},
                         {"cors_origins", {kAllowedOrigin}},
                         {"body_limit", 4096},
                         {"registers",
                          {{{"name", "emu"},
                            {"link", "tcp:127.0.0.1:" + std::to_string(emulator_->port)},
                            {"operator", "Иванова"},
                            {"password_env", "DAXD_TEST_PASSWORD"},
                            {"connect_ms", 500},
                            {"answer_ms", 3000},
                            {"job_deadline_ms", 10000}},
                           {{"name", "ser"},
                            {"link", "serial:" + emulator_->serial},
                            {"password_file", dir_->File("ser.password")},
                            {"job_deadline_ms", 10000}}}}};
    WriteFile(dir_->File("daxd.conf"), config.dump(2));
    daxd_ = new Daxd({"--config", dir_->File("daxd.conf")},
                     {std::string("DAXD_TEST_PASSWORD=") + kPassword});
  }
  static void TearDownTestSuite() {
    // The reverse of the start: the daemon goes while its registers still exist, and the directory
    // last, as both programs have files in it.
    delete daxd_;
    delete emulator_;
    delete dir_;
  }

  // Reads the file anew at each call, so a value taken before a request is a snapshot to compare
  // with one taken after it.
  static std::string Tape() { return ReadFile(dir_->File("tape.txt")); }
  // Every reply is kept, to look for the password in them at the end.
  static Reply Keep(Reply r) {
    // Headers are kept along with the raw reply, so that a password leaking into a header would be
    // found as well. The text grows over the tests that run in this process.
    replies_ += r.raw;
    for (const auto& [name, value] : r.headers) replies_ += name + ": " + value + "\n";
    return r;
  }
  static Reply Post(const std::string& path, const json& body, const std::string& key = "") {
    return Keep(daxd_->Post(path, body, key));
  }
  static Reply Get(const std::string& path) { return Keep(daxd_->Get(path)); }
  // Leaves the shift of this register open whichever state it was in. The serial number makes the
  // key new at each call: a repeated key would be answered with the old job and open nothing, even
  // if the shift had been closed since. The assertions end this helper, not the test that called
  // it.
  static void EnsureShiftOpen(const std::string& reg) {
    const Reply r = Post("/v1/registers/" + reg + "/shift/open", json::object(),
                         "open-" + reg + "-" + std::to_string(++serial_));
    // A new job, ended: done, or refused by a shift already open.
    ASSERT_EQ(r.status, 201) << r.raw;
    if (r.body["state"] != "done") {
      ASSERT_EQ(r.body["error"]["code"], 41) << r.raw;
    }
  }

  static TempDir* dir_;
  static Emulator* emulator_;
  static Daxd* daxd_;
  static std::string replies_;
  // Counts up through the suite and goes into keys that must differ from call to call.
  static int serial_;
};

TempDir* DaxdApi::dir_ = nullptr;
Emulator* DaxdApi::emulator_ = nullptr;
Daxd* DaxdApi::daxd_ = nullptr;
std::string DaxdApi::replies_;
int DaxdApi::serial_ = 0;

// One key stands for one printed receipt: repeats of the request give back the first job, and a
// different request under the same key is refused. The tape is the proof, as a reply could look
// right while a second receipt was printed. Both links go through the same checks.
TEST_F(DaxdApi, AReceiptPrintsOnceWhateverTimesItIsSent) {
  for (const std::string reg : {"emu", "ser"}) {
    SCOPED_TRACE(reg);
    EnsureShiftOpen(reg);
    const std::string path = "/v1/registers/" + reg + "/receipts";
    const std::string key = "receipt-once-" + reg;
    // The mark with its space also matches the line of a cancelled receipt, so a count higher by
    // exactly one rules that out too.
    const size_t before = Count(Tape(), "ЧЕК ");
    const Reply first = Post(path, Receipt(4590, 2000, 20000), key);
    ASSERT_EQ(first.status, 201) << first.raw;
    EXPECT_EQ(first.body["state"], "done");
    // The quantity is in thousandths: 4590 * 2000 / 1000 = 9180 to pay, and 20000 - 9180 = 10820
    // in change.
    EXPECT_EQ(first.body["result"]["total"], 9180);
    EXPECT_EQ(first.body["result"]["change"], 10820);
    ASSERT_TRUE(first.body["result"]["number"].is_number());
    // The tape shows the number with at least four digits, so 7 is looked for as 0007.
    EXPECT_NE(Tape().find("ЧЕК " +
                          [&] {
                            char n[8];
                            std::snprintf(n, sizeof n, "%04d",
                                          first.body["result"]["number"].get<int>());
                            return std::string(n);
                          }()),
              std::string::npos);
    // The whole sequence is compared, so an additional call, a missing one or a changed order
    // fails the test.
    std::vector<std::string> methods;
    for (const json& s : first.body["steps"]) methods.push_back(s["method"]);
    EXPECT_EQ(methods, (std::vector<std::string>{"GetNumbers", "StartReceipt", "ItemReceipt",
                                                 "TotalReceipt", "TenderReceipt", "CloseReceipt"}));
    // A replay answers 200 where the first request got 201, and carries the same job number and
    // result.
    for (int replay = 0; replay < 3; ++replay) {
      const Reply again = Post(path, Receipt(4590, 2000, 20000), key);
      EXPECT_EQ(again.status, 200);
      EXPECT_EQ(again.body["job"], first.body["job"]);
      EXPECT_EQ(again.body["result"], first.body["result"]);
    }
    EXPECT_EQ(Count(Tape(), "ЧЕК "), before + 1);

    // Same key, but a quantity of 3000 for 2000: the body differs, so this is a conflict and no
    // replay. The tape count below shows that it printed nothing.
    const Reply other = Post(path, Receipt(4590, 3000, 20000), key);
    EXPECT_EQ(other.status, 409);
    EXPECT_EQ(other.body["error"]["code"], "idempotency_key_reused");
    // The key belongs to the first request wherever it is sent.
    EXPECT_EQ(Post("/v1/registers/" + reg + "/xreport", json::object(), key).status, 409);
    EXPECT_EQ(Count(Tape(), "ЧЕК "), before + 1);
    // The job can also be read by its number, with the result the first reply gave.
    const Reply read = Get("/v1/jobs/" + std::to_string(first.body["job"].get<int64_t>()));
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body["result"], first.body["result"]);
  }
}

// Goes through a day in its real order, and the steps depend on it: cash, report, text and raw
// calls need the open shift, and the close at the end is what makes the last receipt fail. It
// leaves emu with a closed shift, which is why other tests call EnsureShiftOpen.
TEST_F(DaxdApi, EveryEndpointOfAWorkingDay) {
  EnsureShiftOpen("emu");
  const std::string base = "/v1/registers/emu/";

  Reply r = Post(base + "cash", {{"direction", "in"}, {"amount", 50000}}, "day-cash-in");
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["result"]["amount"], 50000);
  // The balance depends on what ran before, so it is read from the first reply and the second is
  // checked against it: after 20000 paid out it must be lower by just that.
  const int64_t cash = r.body["result"]["cash"];
  r = Post(base + "cash", {{"direction", "out"}, {"amount", 20000}}, "day-cash-out");
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["result"]["cash"], cash - 20000);

  r = Post(base + "xreport", json::object(), "day-x");
  EXPECT_EQ(r.status, 201) << r.raw;

  r = Post(base + "text", {{"lines", {"Акция: хлеб", "на 10% дешевле"}}}, "day-text");
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["result"]["end_mark_confirmed"], true);
  // The percent sign has to reach the paper as it was sent.
  EXPECT_NE(Tape().find("на 10% дешевле"), std::string::npos);

  // Four calls in one job, run in the order given. GRunCommand is last because it is refused:
  // GetErrorMessage before it still reports success.
  r = Post(base + "calls", {{"calls",
                             {{{"method", "GetNumbers"}, {"args", json::array()}, {"fields", true}},
                              {{"method", "GetFldWord"}, {"args", {5}}},
                              {{"method", "GetErrorMessage"}, {"args", json::array()}},
                              {{"method", "GRunCommand"}, {"args", {0x50, ""}}}}}});
  ASSERT_EQ(r.status, 201) << r.raw;
  const json& calls = r.body["result"]["calls"];
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0]["result"], 0);
  EXPECT_TRUE(calls[0]["fields"].is_array());
  // Asserted, not just expected, because the next check takes the last element, which an empty
  // array does not have.
  ASSERT_FALSE(calls[0]["fields"].empty());
  EXPECT_EQ(calls[0]["fields"].back().get<std::string>().find('\x03'), std::string::npos)
      << "the frame end taken for a field: " << calls[0]["fields"];
  EXPECT_GE(calls[1]["result"].get<int>(), 1);  // the shift number
  EXPECT_EQ(calls[2]["result"], "Команда выполнена.");
  // A refused raw command does not turn the request into an error: the reply is still 201, and
  // code and message stand in the entry of that call.
  EXPECT_EQ(calls[3]["result"], 6);
  EXPECT_EQ(calls[3]["message"], "Ошибка кода команды.") << calls[3];

  r = Get("/v1/registers");
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body["registers"].size(), 2u);
  for (const json& reg : r.body["registers"]) {
    EXPECT_TRUE(reg["worker_up"].get<bool>()) << reg;
    EXPECT_TRUE(reg["answers"].get<bool>()) << reg;
  }
  // The links come back as they were configured, in the order of the configuration.
  EXPECT_EQ(r.body["registers"][0]["link"], "tcp:127.0.0.1:" + std::to_string(emulator_->port));
  EXPECT_EQ(r.body["registers"][1]["link"], "serial:" + emulator_->serial);

  r = Get("/openapi.json");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["openapi"], "3.0.3");
  // The description must list the routes the service offers; a route renamed there or left out is
  // named by the failure message.
  for (const char* path :
       {"/v1/registers", "/v1/jobs/{id}", "/v1/registers/{name}/receipts",
        "/v1/registers/{name}/shift/open", "/v1/registers/{name}/shift/close",
        "/v1/registers/{name}/xreport", "/v1/registers/{name}/cash", "/v1/registers/{name}/text",
        "/v1/registers/{name}/calls", "/v1/registers/{name}/resolve"})
    EXPECT_TRUE(r.body["paths"].contains(path)) << path;

  r = Post(base + "shift/close", json::object(), "day-z");
  EXPECT_EQ(r.status, 201) << r.raw;
  // A closed shift: the register's own refusal with its message.
  r = Post(base + "receipts", Receipt(), "day-after-z");
  // The status is 201 although nothing was sold: the job was made and ended, and its failure is
  // told in state and error.
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body["state"], "failed");
  EXPECT_EQ(r.body["error"]["code"], 37);
  EXPECT_EQ(r.body["error"]["message"], "Требуется команда \"Открытие смены\".");
}

// A refusal by the register is an outcome of the job and not an HTTP error: the replies have
// status 201 and carry the register's own code and message.
TEST_F(DaxdApi, RegisterRefusalsEndTheJobFailedAndCancelTheReceipt) {
  EnsureShiftOpen("emu");
  // Counted before the request, as earlier tests may have left cancelled receipts on the same
  // tape.
  const size_t cancelled = Count(Tape(), "ЧЕК АННУЛИРОВАН");
  // Paid less than the total: the close is refused, the receipt cancelled.
  Reply r = Post("/v1/registers/emu/receipts", Receipt(4590, 2000, 100), "refused-close");
  EXPECT_EQ(r.status, 201) << r.raw;
  // The total is 9180 and only 100 is paid, so the register refuses to close the receipt. The
  // additional mark on the tape shows that it was cancelled and not left open.
  EXPECT_EQ(r.body["error"]["code"], 13);
  EXPECT_EQ(r.body["error"]["message"], "Ошибочное состояние документа.");
  EXPECT_EQ(Count(Tape(), "ЧЕК АННУЛИРОВАН"), cancelled + 1);
  // Far more than the drawer holds; the number is valid as input, so the refusal has to come from
  // the register.
  r = Post("/v1/registers/emu/cash", {{"direction", "out"}, {"amount", 2000000000}},
           "too-much-out");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body["error"]["code"], 18);
  EXPECT_EQ(r.body["error"]["message"], "Отрицательная сумма в кассе.");
  // The next receipt is not disturbed.
  r = Post("/v1/registers/emu/receipts", Receipt(), "after-refusals");
  EXPECT_EQ(r.status, 201) << r.raw;
}

// Each entry of the table is refused with 400 and the path of the field at fault, before a job
// exists. The tape and the queues are checked at the end, since a correct error reply alone would
// not show that the register was left alone.
TEST_F(DaxdApi, InvalidRequestsNameTheFieldAndReachNoWorker) {
  struct Case {
    const char* path;
    json body;
    const char* field;
  };
  json receipt = Receipt();
  // Starts from a fresh valid receipt, so that the value put in is its one fault. The pointer may
  // also name a member the receipt does not have, such as /items/0/color, which is then added.
  auto with = [&](const json::json_pointer& at, const json& value) {
    json r = Receipt();
    r[at] = value;
    return r;
  };
  // Removes one member through its parent: for /items/0/price the parent is /items/0, and price is
  // erased from it.
  auto without = [&](const json::json_pointer& at) {
    json r = Receipt();
    r[at.parent_pointer()].erase(at.back());
    return r;
  };
  // The expected field is a path into the body, or "" when the body itself is of the wrong kind,
  // as with the array. Values are not converted: 45.9, "4590" and true are refused where a whole
  // number belongs. 4294967296 is 2^32, one more than 32 unsigned bits can hold.
  const std::vector<Case> cases = {
      {"receipts", json::object(), "doc_type"},
      {"receipts", json::array(), ""},
      {"receipts", without("/payments"_json_pointer), "payments"},
      {"receipts", without("/items/0/price"_json_pointer), "items[0].price"},
      {"receipts", with("/items/0/price"_json_pointer, 45.9), "items[0].price"},
      {"receipts", with("/items/0/price"_json_pointer, "4590"), "items[0].price"},
      {"receipts", with("/items/0/price"_json_pointer, 4294967296), "items[0].price"},
      {"receipts", with("/items/0/price"_json_pointer, -1), "items[0].price"},
      {"receipts", with("/items/0/quantity"_json_pointer, 0), "items[0].quantity"},
      {"receipts", with("/items/0/name"_json_pointer, std::string(41, 'x')), "items[0].name"},
      {"receipts", with("/items/0/name"_json_pointer, "Хлеб\u0002"), "items[0].name"},
      {"receipts", with("/items/0/unit"_json_pointer, "штук"), "items[0].unit"},
      {"receipts", with("/items/0/color"_json_pointer, "red"), "items[0].color"},
      {"receipts", with("/items"_json_pointer, json::array()), "items"},
      {"receipts", with("/discount"_json_pointer, 5), "discount"},
      {"receipts", with("/payments/0/type"_json_pointer, 16), "payments[0].type"},
      {"receipts", with("/payments/0/amount"_json_pointer, true), "payments[0].amount"},
      {"receipts", with("/commission"_json_pointer, {{"kind", 0}, {"percent", -1}}),
       "commission.percent"},
      {"receipts", with("/copies"_json_pointer, nullptr), "copies"},
      {"cash", {{"direction", "sideways"}, {"amount", 1}}, "direction"},
      {"cash", {{"direction", "in"}}, "amount"},
      {"cash", {{"direction", "in"}, {"amount", 1.5}}, "amount"},
      {"text", {{"lines", json::array()}}, "lines"},
      {"text", {{"lines", {5}}}, "lines[0]"},
      {"text", {{"lines", {std::string(41, 'a')}}}, "lines[0]"},
      {"text", {{"lines", {"\x1b\x1b"}}}, "lines[0]"},
      {"shift/open", {{"text", 5}}, "text"},
      {"shift/close", {{"now", true}}, "now"},
      {"calls", {{"calls", {{{"method", "NoSuchMethod"}}}}}, "calls[0].method"},
      {"calls",
       {{"calls", {{{"method", "OpenTCPDLL"}, {"args", {"", "", "127.0.0.1", 1, 0}}}}}},
       "calls[0].method"},
      {"calls", {{"calls", {{{"method", "SetPassWord"}, {"args", {"1"}}}}}}, "calls[0].method"},
      {"calls", {{"calls", {{{"method", "GetFldInt"}, {"args", json::array()}}}}}, "calls[0].args"},
      {"calls", {{"calls", {{{"method", "GetFldInt"}, {"args", {1.5}}}}}}, "calls[0].args"},
      {"calls",
       {{"calls", {{{"method", "GRunCommand"}, {"args", {0x140, "1234"}}}}}},
       "calls[0].args"},
  };
  const size_t tape = Tape().size();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    // A key of its own for each case keeps a refusal from being a matter of a reused key.
    const Reply r =
        Post(std::string("/v1/registers/emu/") + c.path, c.body, "invalid-" + std::to_string(++n));
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["error"]["code"], "invalid_request");
    // The default covers a reply without a field, as expected for the body that is an array.
    EXPECT_EQ(r.body["error"].value("field", ""), c.field) << r.raw;
  }
  // Sent as raw text, since Post takes a JSON value and could not carry a body cut off in the
  // middle. It has an error code of its own, apart from valid JSON with wrong content.
  Reply r = Keep(daxd_->Send("POST", "/v1/registers/emu/receipts",
                             "{\"doc_type\":", {{"Idempotency-Key", "invalid-json"}}));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["error"]["code"], "invalid_json");

  struct KeyCase {
    std::string key;
    const char* code;
  };
  // The body is valid in these cases, so the key alone decides: none given, one with a space, and
  // one of 256 characters. A missing key has a code of its own.
  for (const KeyCase& k :
       std::vector<KeyCase>{{"", "idempotency_key_required"},
                            {"has space", "invalid_idempotency_key"},
                            {std::string(256, 'k'), "invalid_idempotency_key"}}) {
    r = Post("/v1/registers/emu/receipts", Receipt(), k.key);
    EXPECT_EQ(r.status, 400) << k.key;
    EXPECT_EQ(r.body["error"]["code"], k.code);
  }
  EXPECT_EQ(Post("/v1/registers/nosuch/receipts", Receipt(), "k-unknown").status, 404);
  // A wait that is no number and one that is out of range are both refused, not cut to the nearest
  // allowed value.
  EXPECT_EQ(Post("/v1/registers/emu/receipts?wait=abc", Receipt(), "k-wait").status, 400);
  EXPECT_EQ(Post("/v1/registers/emu/receipts?wait=301", Receipt(), "k-wait2").status, 400);
  EXPECT_EQ(Get("/v1/jobs/999999999").status, 404);
  EXPECT_EQ(Get("/v1/nothing").status, 404);
  // Nothing reached the register, and no job was made in between.
  EXPECT_EQ(Tape().size(), tape);
  // An empty queue on both registers shows that no refused request was left waiting as a job.
  const Reply registers = Get("/v1/registers");
  for (const json& reg : registers.body["registers"]) EXPECT_EQ(reg["queue"], 0);
}

// What a web page can make a browser send to a local service must neither print nor let the page
// read a reply. Three barriers are tried: the content type, the Origin header and the Host header.
TEST_F(DaxdApi, AHostilePageCannotPrintNorRead) {
  const std::string host = "127.0.0.1:" + std::to_string(daxd_->port);
  const std::string body = Receipt().dump();
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Headers headers;
    const char* type;
    int status;
  };
  const std::vector<Case> cases = {
      {"a simple text/plain post", "POST", "/v1/registers/emu/receipts", {}, "text/plain", 415},
      {"a form post",
       "POST",
       "/v1/registers/emu/receipts",
       {},
       "application/x-www-form-urlencoded",
       415},
      {"a multipart form", "POST", "/v1/registers/emu/receipts", {}, "multipart/form-data", 415},
      {"no content type", "POST", "/v1/registers/emu/receipts", {}, "", 415},
      {"a page on another origin",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Origin", "http://127.0.0.1:9"}},
       "application/json",
       403},
      {"a sandboxed frame",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Origin", "null"}},
       "application/json",
       403},
      {"a foreign Host",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Host", "192.0.2.10:" + std::to_string(daxd_->port)}},
       "application/json",
       403},
      {"a foreign Host on reads", "GET", "/v1/registers", {{"Host", "192.0.2.10"}}, "", 403},
      {"another port",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Host", "127.0.0.1:1"}},
       "application/json",
       403},
      {"a preflight from another origin",
       "OPTIONS",
       "/v1/registers/emu/receipts",
       {{"Origin", "http://127.0.0.1:9"}, {"Access-Control-Request-Method", "POST"}},
       "",
       403},
      {"a read from another origin",
       "GET",
       "/v1/registers",
       {{"Origin", "http://127.0.0.1:9"}},
       "",
       403},
      {"our own origin under a foreign Host",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Origin", "http://192.0.2.10:" + std::to_string(daxd_->port)},
        {"Host", "192.0.2.10:" + std::to_string(daxd_->port)}},
       "application/json",
       403},
      {"our address over https",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Origin", "https://" + host}},
       "application/json",
       403},
      {"localhost when the page asked 127.0.0.1",
       "POST",
       "/v1/registers/emu/receipts",
       {{"Origin", "http://localhost:" + std::to_string(daxd_->port)}},
       "application/json",
       403},
  };
  const size_t tape = Tape().size();
  int n = 0;
  // A copy and not a reference, because the key is added to its headers. With a valid key and
  // body, the refusal can only come from what the case is about.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    c.headers.emplace("Idempotency-Key", "hostile-" + std::to_string(++n));
    const Reply r = Keep(daxd_->Send(c.method, c.path, body, c.headers, c.type));
    EXPECT_EQ(r.status, c.status) << r.raw;
    // Without this header a browser keeps the reply from the page, so even the refusal cannot be
    // read there.
    EXPECT_EQ(r.headers.count("Access-Control-Allow-Origin"), 0u);
  }
  // 200 lines of 30 characters make more than 6000 bytes against a body_limit of 4096. The type
  // and the key are in order, so the size is what is refused.
  const Reply big =
      Keep(daxd_->Send("POST", "/v1/registers/emu/text",
                       json{{"lines", std::vector<std::string>(200, std::string(30, 'a'))}}.dump(),
                       {{"Idempotency-Key", "hostile-big"}}));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Tape().size(), tape);

  // The configured origin is let in, and told so.
  const Reply preflight =
      Keep(daxd_->Send("OPTIONS", "/v1/registers/emu/receipts", "",
                       {{"Origin", kAllowedOrigin},
                        {"Access-Control-Request-Method", "POST"},
                        {"Access-Control-Request-Headers", "content-type, idempotency-key"}}));
  // A browser sends the real request only after a preflight that names its origin as allowed; 204
  // means permission without a body.
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.find("Access-Control-Allow-Origin")->second, kAllowedOrigin);
  // Here the Host is localhost with the right port, which is accepted as well as the numeric form.
  // The reply to the read itself must name the origin too, or the browser would withhold it from
  // the page.
  const Reply read = Keep(daxd_->Send(
      "GET", "/v1/registers", "",
      {{"Origin", kAllowedOrigin}, {"Host", "localhost:" + std::to_string(daxd_->port)}}));
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.headers.find("Access-Control-Allow-Origin")->second, kAllowedOrigin);

  // The dashboard's own calls carry the origin it was served from.
  EnsureShiftOpen("emu");
  const Reply own = Keep(daxd_->Send("POST", "/v1/registers/emu/xreport", "{}",
                                     {{"Origin", "http://" + host}, {"Idempotency-Key", "own-x"}}));
  EXPECT_EQ(own.status, 201) << own.raw;
}

// The technician's page builds its forms from this list, so it must carry
// every method of the one list with what a form needs.
TEST_F(DaxdApi, TheMethodListGivesEachMethodItsParametersAndHelp) {
  const Reply r = Get("/v1/methods");
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& methods = r.body["methods"];
  ASSERT_EQ(methods.size(), 107u);
  std::map<std::string, json> by_name;
  for (const json& m : methods) {
    EXPECT_FALSE(m["help"].get<std::string>().empty()) << m["name"];
    by_name[m["name"].get<std::string>()] = m;
  }
  // The map holds one entry per name, so an equal count shows that no name appears twice in the
  // list.
  EXPECT_EQ(by_name.size(), 107u);
  struct Case {
    const char* method;
    size_t params;
    size_t index;
    const char* name;
    const char* type;
    bool inout;
    const char* returns;
  };
  // A case checks the number of parameters and looks closely at one of them: for ItemReceipt there
  // are 7, and the one at index 4 is _Price. GetCommand stands for a method without parameters,
  // where there is nothing more to compare.
  for (const Case& c : {Case{"ItemReceipt", 7, 4, "_Price", "I4", false, "I4"},
                        Case{"GNRunCommand", 3, 2, "CommandO", "BSTR", true, "I4"},
                        Case{"GetFldFloat", 1, 0, "Num", "I4", false, "CY"},
                        Case{"GetCommand", 0, 0, "", "", false, "BSTR"}}) {
    const json& m = by_name[c.method];
    EXPECT_EQ(m["returns"], c.returns) << c.method;
    ASSERT_EQ(m["params"].size(), c.params) << c.method;
    if (c.params == 0) continue;
    const json& p = m["params"][c.index];
    EXPECT_EQ(p["name"], c.name) << c.method;
    EXPECT_EQ(p["type"], c.type) << c.method;
    // The inout mark may be missing from a parameter, which counts as false.
    EXPECT_EQ(p.value("inout", false), c.inout) << c.method;
  }
  // What /calls refuses is marked, and only that.
  EXPECT_TRUE(by_name["OpenTCPDLL"].value("service_only", false));
  EXPECT_FALSE(by_name["GetNumbers"].value("service_only", false));
  // The mark in the list and the behaviour of /calls have to agree: the method marked service_only
  // is indeed refused.
  const Reply refused =
      Post("/v1/registers/emu/calls",
           {{"calls", {{{"method", "OpenTCPDLL"}, {"args", {"a", "b", "127.0.0.1", 1, 0}}}}}},
           "methods-refused");
  EXPECT_EQ(refused.status, 400) << refused.raw;
}

TEST_F(DaxdApi, TheDashboardAndTheListOfRecentJobs) {
  const Reply page = Keep(daxd_->Send("GET", "/"));
  EXPECT_EQ(page.status, 200);
  // The script is a file of its own, which fits the check below that the pages have no script
  // element with inline text.
  EXPECT_NE(page.raw.find("/dashboard.js"), std::string::npos);
  // Nothing from elsewhere, and no other site may frame it.
  EXPECT_EQ(page.headers.find("X-Frame-Options")->second, "DENY");
  EXPECT_NE(page.headers.find("Content-Security-Policy")->second.find("frame-ancestors 'none'"),
            std::string::npos);
  // Each page and its files under the same policy; a page runs no script of
  // its own text.
  for (const char* file :
       {"/dashboard.js", "/dashboard.css", "/common.js", "/technician", "/technician.js"}) {
    const Reply r = Keep(daxd_->Send("GET", file));
    EXPECT_EQ(r.status, 200) << file;
    // Compared with the policy of the main page and not with a fixed text, so the policy can
    // change in one place as long as the files share it.
    EXPECT_EQ(r.headers.find("Content-Security-Policy")->second,
              page.headers.find("Content-Security-Policy")->second)
        << file;
    EXPECT_EQ(r.raw.find("<script>"), std::string::npos) << file;
  }
  // The pages are reachable under their routes alone, not under file names as well.
  for (const char* file : {"/index.html", "/technician.html"})
    EXPECT_EQ(Get(file).status, 404) << file;

  EnsureShiftOpen("emu");
  // The order of these two requests is what the checks below rest on: the job on ser is the
  // newest, the one on emu comes right before it, although they belong to different registers.
  const Reply first = Post("/v1/registers/emu/xreport", json::object(), "list-first");
  const Reply second = Post("/v1/registers/ser/xreport", json::object(), "list-second");
  ASSERT_EQ(second.status, 201) << second.raw;
  const Reply one = Get("/v1/jobs?limit=1");
  ASSERT_EQ(one.status, 200) << one.raw;
  ASSERT_EQ(one.body["jobs"].size(), 1u);
  const json& newest = one.body["jobs"][0];
  EXPECT_EQ(newest["job"], second.body["job"]);
  EXPECT_EQ(newest["key"], "list-second");
  EXPECT_EQ(newest["register"], "ser");
  EXPECT_EQ(newest["state"], "done");
  // A list carries no steps; the job itself does.
  EXPECT_FALSE(newest.contains("steps"));
  EXPECT_FALSE(
      Get("/v1/jobs/" + std::to_string(second.body["job"].get<int64_t>())).body["steps"].empty());
  // The next page goes on where this one ended.
  const Reply older = Get("/v1/jobs?limit=1&before=" + one.body["next"].dump());
  ASSERT_EQ(older.body["jobs"].size(), 1u) << one.raw;
  EXPECT_EQ(older.body["jobs"][0]["key"], "list-first");
  const Reply some = Get("/v1/jobs");
  ASSERT_GE(some.body["jobs"].size(), 2u);
  EXPECT_EQ(some.body["jobs"][1]["key"], "list-first");
  // 0 and 201 lie outside the range of limit, the number of twenty digits does not fit in 64 bits,
  // and the others are empty or no whole number. They are refused and not replaced by a default.
  for (const char* bad : {"limit=0", "limit=201", "limit=-1", "limit=1.5", "limit=", "limit=abc",
                          "limit=99999999999999999999", "before=0", "before=x", "before="}) {
    const Reply r = Get(std::string("/v1/jobs?") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    // The expected field is the part of the query before the equals sign: "limit=201" gives
    // "limit".
    EXPECT_EQ(r.body["error"]["field"], std::string(bad).substr(0, std::string(bad).find('=')))
        << bad;
  }
  const json paths = Get("/openapi.json").body["paths"];
  for (const char* path : {"/v1/jobs", "/v1/auth"}) EXPECT_TRUE(paths.contains(path)) << path;
}

// A client should be able to tell from status and headers alone whether a job was made, replayed
// or refused, and why. The same xreport is sent twice for the first two, and a table of faulty
// requests covers the third.
TEST_F(DaxdApi, EachAnswerSaysWhatHappenedInItsStatusAndHeaders) {
  EnsureShiftOpen("emu");
  const std::string key = "x-headers-" + std::to_string(++serial_);
  const Reply made = Post("/v1/registers/emu/xreport", json::object(), key);
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string job = "/v1/jobs/" + std::to_string(made.body["job"].get<int64_t>());
  EXPECT_EQ(Header(made, "Location"), job);
  EXPECT_EQ(Header(made, "Idempotent-Replayed"), "");
  const Reply replayed = Post("/v1/registers/emu/xreport", json::object(), key);
  EXPECT_EQ(replayed.status, 200) << replayed.raw;
  EXPECT_EQ(Header(replayed, "Idempotent-Replayed"), "true");
  // A replay creates nothing, so it names no new location; the job number is in the body.
  EXPECT_EQ(Header(replayed, "Location"), "");
  EXPECT_EQ(replayed.body["job"], made.body["job"]);
  // The time twice: milliseconds, and the same instant in RFC 3339 UTC.
  const int64_t ms = made.body["created_ms"];
  const std::string created = made.body["created"];
  // 19 characters up to the seconds, then a point, three digits and Z: 24 in all.
  ASSERT_EQ(created.size(), 24u) << created;
  // Adding 1000 and cutting off the first digit keeps leading zeros: 7 ms becomes 1007 and then
  // "007".
  EXPECT_EQ(created.substr(19), "." + std::to_string(1000 + ms % 1000).substr(1) + "Z");
  const std::time_t seconds = ms / 1000;
  std::tm utc{};
  // UTC and not local time, so the result does not depend on the time zone of the machine.
  gmtime_r(&seconds, &utc);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &utc);
  EXPECT_EQ(created.substr(0, 19), expected);

  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    const char* allow;  // the Allow header of a 405
    const char* field;  // the field a 400 names
  };
  // Unknown query parameters are refused by name, so that a misspelt filter does not quietly
  // return the whole list. The two cursors exclude each other, and of the pair it is before that
  // is named. In the last case the key has already been used with another body; 400 and not 409
  // shows that the body is checked before the key.
  const Case cases[] = {
      {"PUT", "/v1/registers", "{}", 405, "GET", nullptr},
      {"POST", "/v1/registers", "{}", 405, "GET", nullptr},
      {"GET", "/v1/registers/emu/receipts", "", 405, "POST", nullptr},
      {"DELETE", job, "", 405, "GET", nullptr},
      {"PUT", "/", "{}", 405, "GET", nullptr},
      {"GET", "/v1/no-such-route", "", 404, nullptr, nullptr},
      {"GET", "/v1/jobs?bogus=1", "", 400, nullptr, "bogus"},
      {"GET", "/v1/registers?limit=1", "", 400, nullptr, "limit"},
      {"GET", job + "?wait=0&since=1", "", 400, nullptr, "since"},
      {"POST", "/v1/registers/emu/resolve?force=1", "{}", 400, nullptr, "force"},
      {"GET", "/v1/jobs?state=queued", "", 400, nullptr, "state"},
      {"GET", "/v1/jobs?register=nobody", "", 400, nullptr, "register"},
      {"GET", "/v1/jobs?starting_after=5&before=5", "", 400, nullptr, "before"},
      {"GET", "/v1/jobs?key=", "", 400, nullptr, "key"},
      {"POST", "/v1/registers/emu/xreport", R"({"tip":1})", 400, nullptr, "tip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Reply r = Keep(daxd_->Send(c.method, c.path, c.body, {{"Idempotency-Key", key}}));
    EXPECT_EQ(r.status, c.status) << r.raw;
    // For a case without an expected Allow value, the header must be absent.
    EXPECT_EQ(Header(r, "Allow"), c.allow ? c.allow : "");
    // A problem as RFC 9457 has it, and the error object of before beside it.
    EXPECT_EQ(Header(r, "Content-Type"), "application/problem+json");
    EXPECT_EQ(r.body["status"], c.status);
    EXPECT_EQ(r.body["type"], "about:blank");
    EXPECT_TRUE(r.body["title"].is_string());
    // Text and code stand both at the top level and in the error object, and the two must not
    // drift apart.
    EXPECT_EQ(r.body["detail"], r.body["error"]["message"]);
    EXPECT_EQ(r.body["code"], r.body["error"]["code"]);
    if (c.field) {
      EXPECT_EQ(r.body["field"], c.field);
      EXPECT_EQ(r.body["error"]["field"], c.field);
    }
  }
}

// Covers the filters one by one, then walks through the list page by page and compares the walk
// with the same list fetched at once.
TEST_F(DaxdApi, JobsArePagedByCursorAndFoundByRegisterStateAndKey) {
  EnsureShiftOpen("emu");
  EnsureShiftOpen("ser");
  // Makes the keys new for this run of the test, so the search by key below can expect exactly one
  // job.
  const std::string tag = std::to_string(++serial_);
  const Reply on_emu = Post("/v1/registers/emu/xreport", json::object(), "page-emu-" + tag);
  const Reply on_ser = Post("/v1/registers/ser/xreport", json::object(), "page-ser-" + tag);
  ASSERT_EQ(on_emu.status, 201) << on_emu.raw;
  ASSERT_EQ(on_ser.status, 201) << on_ser.raw;

  const Reply by_key = Get("/v1/jobs?key=page-emu-" + tag);
  ASSERT_EQ(by_key.status, 200) << by_key.raw;
  ASSERT_EQ(by_key.body["jobs"].size(), 1u) << by_key.raw;
  EXPECT_EQ(by_key.body["jobs"][0]["job"], on_emu.body["job"]);
  // With nothing further to fetch, has_more is false and next is null, so a client has no cursor
  // to go on with.
  EXPECT_EQ(by_key.body["has_more"], false);
  EXPECT_TRUE(by_key.body["next"].is_null());
  // A key that no job has gives an empty list, not a 404.
  EXPECT_EQ(Get("/v1/jobs?key=never-used-" + tag).body["jobs"], json::array());

  for (const char* reg : {"emu", "ser"}) {
    const Reply r = Get(std::string("/v1/jobs?limit=200&register=") + reg);
    ASSERT_FALSE(r.body["jobs"].empty()) << r.raw;
    for (const json& j : r.body["jobs"]) EXPECT_EQ(j["register"], reg) << j;
  }
  // Not asserted to be non-empty: when this test runs alone there may be no failed job on emu.
  const Reply failed = Get("/v1/jobs?limit=200&state=failed&register=emu");
  for (const json& j : failed.body["jobs"]) EXPECT_EQ(j["state"], "failed") << j;
  const Reply done = Get("/v1/jobs?limit=200&state=done");
  ASSERT_FALSE(done.body["jobs"].empty());
  for (const json& j : done.body["jobs"]) EXPECT_EQ(j["state"], "done") << j;

  // One job a page: each page goes on where the last stopped, newest first,
  // and the last one says there is no more.
  std::vector<int64_t> seen;
  std::string cursor;
  // The bound ends the test if has_more stays true by mistake; otherwise the loop would not stop.
  for (int page = 0; page < 500; ++page) {
    const Reply r = Get("/v1/jobs?limit=1&register=ser" + cursor);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["jobs"].size(), 1u) << r.raw;
    seen.push_back(r.body["jobs"][0]["job"]);
    if (!r.body["has_more"].get<bool>()) {
      EXPECT_TRUE(r.body["next"].is_null());
      break;
    }
    // The cursor is the number of the last job shown, and the next page starts after it, so no job
    // comes twice.
    EXPECT_EQ(r.body["next"], seen.back());
    cursor = "&starting_after=" + std::to_string(seen.back());
  }
  const Reply all = Get("/v1/jobs?limit=200&register=ser");
  // The comparison needs the complete list in a single page, which holds while ser has no more
  // than 200 jobs.
  ASSERT_EQ(all.body["has_more"], false);
  std::vector<int64_t> listed;
  for (const json& j : all.body["jobs"]) listed.push_back(j["job"]);
  // Equal in content and order: the walk skipped no job, repeated none and kept the newest first.
  EXPECT_EQ(seen, listed);
  EXPECT_EQ(seen.front(), on_ser.body["job"]);
}

TEST_F(DaxdApi, ThePasswordAppearsInNoReplyLogNorJournal) {
  // Traffic of its own, whether or not the others ran in this process.
  for (const std::string reg : {"emu", "ser"}) {
    EnsureShiftOpen(reg);
    Post("/v1/registers/" + reg + "/receipts", Receipt(), "password-" + reg);
    Post("/v1/registers/" + reg + "/calls",
         {{"calls",
           {{{"method", "GetCommand"}, {"args", json::array()}, {"fields", true}},
            {{"method", "GetAnswer"}, {"args", json::array()}}}}});
  }
  Get("/v1/registers");
  // Covers bodies and headers of the replies kept so far, so it reaches further when the whole
  // suite has run in this process.
  EXPECT_EQ(replies_.find(kPassword), std::string::npos);
  EXPECT_EQ(daxd_->process().Output().find(kPassword), std::string::npos);
  // SQLite in write-ahead mode keeps recent changes in the file ending in -wal until they are
  // moved into the main file, so looking at the main file alone could miss them.
  for (const char* suffix : {"", "-wal"}) {
    const std::string bytes = ReadFile(dir_->File(std::string("journal.sqlite") + suffix));
    EXPECT_EQ(bytes.find(kPassword), std::string::npos) << suffix;
  }
  // Guards the search above: in an empty text the password would not be found either.
  EXPECT_FALSE(replies_.empty());
}

// An address open to other machines needs a token. No emulator is started, because the daemon has
// to give up by itself, with exit code 2 and a message that mentions the token, and without having
// announced an address it listens on.
TEST(DaxdStart, RefusesToListenBeyondLoopbackWithoutAToken) {
  TempDir dir;
  ChildProcess daxd(DAXD_TEST_DAXD, {"--listen", "0.0.0.0:0", "--register", "emu=tcp:127.0.0.1:9",
                                     "--journal", dir.File("j.sqlite")});
  const auto status = daxd.WaitExit(kStartWait);
  // Without a value the daemon is still running after the wait, and there would be no status to
  // take apart.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_NE(daxd.Output().find("token"), std::string::npos);
  EXPECT_EQ(daxd.Output().find("http 0.0.0.0"), std::string::npos);
}

TEST(DaxdStart, ATokenIsRequiredWhenConfigured) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"));
  // The file ends in a newline but the header that is accepted has none, so the line end is not
  // part of the token.
  WriteSecret(dir.File("token"), "s3cret-token-value\n");
  WriteFile(dir.File("daxd.conf"),
            json{{"listen", "127.0.0.1:0"},
                 {"token_file", dir.File("token")},
                 {"registers",
                  {{{"name", "emu"}, {"link", "tcp:127.0.0.1:" + std::to_string(emulator.port)}}}}}
                .dump());
  Daxd daxd({"--config", dir.File("daxd.conf"), "--journal", dir.File("j.sqlite")});
  struct Case {
    const char* authorization;
    int status;
  };
  // The wrong tokens include one that differs in its last character and one that begins with the
  // right token and goes on, so a comparison of a prefix would be caught. The right token under
  // another scheme is refused too.
  for (const Case& c : std::vector<Case>{{"", 401},
                                         {"Bearer wrong", 401},
                                         {"Bearer s3cret-token-valuX", 401},
                                         {"Bearer s3cret-token-value-longer", 401},
                                         {"Basic s3cret-token-value", 401},
                                         {"Bearer s3cret-token-value", 200}}) {
    httplib::Headers headers;
    // The empty case sends no Authorization header at all, not an empty one.
    if (c.authorization[0] != '\0') headers.emplace("Authorization", c.authorization);
    for (const char* path : {"/v1/registers", "/v1/jobs"}) {
      const Reply r = daxd.Send("GET", path, "", headers);
      EXPECT_EQ(r.status, c.status) << c.authorization << " " << path;
      // Neither a refusal nor a success may repeat the token that was sent.
      EXPECT_EQ(r.raw.find("s3cret"), std::string::npos);
    }
    // The dashboard's files hold no data and load without it; the page asks
    // whether it needs a token, and whether the one it has is good.
    EXPECT_EQ(daxd.Send("GET", "/", "", headers).status, 200);
    const Reply auth = daxd.Send("GET", "/v1/auth", "", headers);
    EXPECT_EQ(auth.status, 200);
    // This route answers 200 with or without a good token and puts the verdict in the body, so the
    // page can ask before it has one.
    EXPECT_EQ(auth.body, json({{"token_required", true}, {"token_accepted", c.status == 200}}))
        << c.authorization;
    EXPECT_EQ(daxd.Send("GET", "/", "", headers).raw.find("s3cret"), std::string::npos);
  }
  // Only reads of the page's own files go without it.
  EXPECT_EQ(daxd.Send("POST", "/", "{}").status, 401);
  EXPECT_EQ(daxd.process().Output().find("s3cret"), std::string::npos);
}

TEST(DaxdStart, WaitZeroAnswersRunningAndTheJobIsReadLater) {
  TempDir dir;
  // The X report's answer comes late, so the job is surely running at first.
  Emulator emulator(dir.File("tape.txt"), {"--fault", "late=1@30", "--late-ms", "1500"});
  Daxd daxd({"--listen", "127.0.0.1:0", "--register",
             "emu=tcp:127.0.0.1:" + std::to_string(emulator.port), "--journal",
             dir.File("j.sqlite")});
  const Reply started = daxd.Post("/v1/registers/emu/xreport?wait=0", json::object(), "x-later");
  // 202 tells that the job was accepted but has not ended, where a request that waits for the end
  // gets 201.
  ASSERT_EQ(started.status, 202) << started.raw;
  EXPECT_EQ(started.body["state"], "running");
  const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
  // Where to ask, and when.
  EXPECT_EQ(Header(started, "Location"), job);
  EXPECT_EQ(Header(started, "Retry-After"), "1");
  // The read is held until the job ends, for at most 30 seconds, which is well above the delay of
  // 1500 ms set for the emulator.
  const Reply done = daxd.Get(job + "?wait=30");
  EXPECT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["state"], "done");
  // The key still leads to the first job after it has ended, also for a request that does not
  // wait.
  EXPECT_EQ(daxd.Post("/v1/registers/emu/xreport?wait=0", json::object(), "x-later").body["job"],
            started.body["job"]);
}

}  // namespace
}  // namespace dax::service::test
