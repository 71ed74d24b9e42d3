// daxd under clients that are slow, idle, waiting or greedy: a receipt to a
// healthy register is still answered, and the main process stays small; and
// requests that cannot be framed, or are too large, are refused at once.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

// The sanitizers slow every step several times over and add their own memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const auto kLatencyBound = kSanitized ? 10s : 2s;
// AddressSanitizer keeps up to 256 MB of freed memory in quarantine: the
// bound that counts is the plain build's.
constexpr int64_t kMemoryBoundKb = (kSanitized ? 1024 : 64) * 1024;
// Shorter than daxd's request deadline: an answer within it came at once.
constexpr auto kAtOnce = 5s;

// A line of /proc/PID/status in kB.
int64_t StatusKb(pid_t pid, const std::string& field) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

size_t OpenDescriptors(pid_t pid) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// A raw client: what it sends is exactly what crosses.
class Raw {
 public:
  explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  bool connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // Reads until count whole answers are in or the peer closes, at most bound.
  std::vector<std::string> Answers(size_t count, std::chrono::seconds bound = kAtOnce) {
    std::vector<std::string> answers;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (answers.size() < count) {
      if (auto one = TakeAnswer()) {
        answers.push_back(*one);
        continue;
      }
      if (!ReadSome(until)) break;
    }
    return answers;
  }

  // Whether the peer closes the connection within the bound.
  bool Closed(std::chrono::seconds bound = kAtOnce) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (ReadSome(until)) {
    }
    return eof_;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point until) {
    if (eof_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    in_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // One whole answer off the front of what came, framed by its Content-Length.
  std::optional<std::string> TakeAnswer() {
    const size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    size_t length = 0;
    std::string head = in_.substr(0, end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const size_t at = head.find("content-length:"); at != std::string::npos)
      length = std::stoul(head.substr(at + 15));
    if (in_.size() < end + 4 + length) return std::nullopt;
    std::string answer = in_.substr(0, end + 4 + length);
    in_.erase(0, answer.size());
    return answer;
  }

  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::string in_;
};

int Status(const std::string& answer) {
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string Post(const std::string& path, const std::string& body,
                 const std::string& extra_headers = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The soft limit of this process's descriptors raised for the loads; false
// when the hard limit does not allow them.
bool RaiseDescriptors(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// daxd with its default HTTP limits and two registers: "till" answers,
// "mute" never does.
class Shop {
 public:
  Shop()
      : till_(dir_.File("tape.txt")),
        mute_(dir_.File("mute-tape.txt"), {"--fault", "silent=always"}),
        daxd_({"--config", WriteConfig()}) {}

  Daxd& daxd() { return daxd_; }
  pid_t pid() { return daxd_.process().pid(); }

 private:
  std::string WriteConfig() {
    const json config = {
        {"listen", "127.0.0.1:0"},
        {"journal", dir_.File("daxd.sqlite")},
        {"registers",
         {Register(till_, json::object(), "till"),
          Register(mute_, {{"answer_ms", 500}, {"job_deadline_ms", 60000}}, "mute")}}};
    WriteFile(dir_.File("daxd.conf"), config.dump());
    return dir_.File("daxd.conf");
  }

  TempDir dir_;
  Emulator till_;
  Emulator mute_;
  Daxd daxd_;
};

// A load that runs until it is destroyed; held says whether it still holds
// what it should of daxd while the receipt is measured.
struct Load {
  virtual ~Load() = default;
  virtual bool held(pid_t daxd) = 0;
};

// Connections that each sent what is given and then nothing more.
class Connections : public Load {
 public:
  // bytes(i): what the i-th one sends.
  Connections(int port, int count, const std::function<std::string(int)>& bytes) {
    for (int i = 0; i < count; ++i) {
      auto c = std::make_unique<Raw>(port);
      const std::string sent = bytes(i);
      if (!c->connected() || (!sent.empty() && !c->Send(sent))) break;
      open_.push_back(std::move(c));
    }
    count_ = count;
  }
  bool held(pid_t daxd) override {
    return static_cast<int>(open_.size()) == count_ &&
           OpenDescriptors(daxd) >= static_cast<size_t>(count_);
  }

 private:
  int count_ = 0;
  std::vector<std::unique_ptr<Raw>> open_;
};

// Clients reading the job list in a loop, as fast as they are answered.
class Readers : public Load {
 public:
  Readers(int port, int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, port] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        while (!stop_)
          if (auto r = client.Get("/v1/jobs?limit=200"); r && r->status == 200) ++served_;
      });
  }
  ~Readers() override {
    stop_ = true;
    threads_.clear();
  }
  bool held(pid_t) override { return served_ > 0; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> served_{0};
  std::vector<std::jthread> threads_;
};

TEST(DaxdLiveness, AReceiptToAHealthyRegisterIsServedUnderEachHostileLoad) {
  if (!RaiseDescriptors(1400)) GTEST_SKIP() << "the hard limit of descriptors is under 1400";
  Shop shop;
  Daxd& daxd = shop.daxd();
  ASSERT_EQ(daxd.Post("/v1/registers/till/shift/open", json::object(), "open").status, 201);
  const std::string partial_header = "GET /v1/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  const auto partial = [&](int) { return partial_header; };
  const auto nothing = [](int) { return std::string(); };
  const auto long_wait = [](int i) {
    return Post("/v1/registers/mute/text?wait=30", R"({"lines":["waits"]})",
                "Idempotency-Key: wait-" + std::to_string(i) + "\r\n");
  };
  // Every wait made its job: the load is there, not refused at the door.
  const auto mute_queue = [&] {
    const Reply r = daxd.Get("/v1/registers");
    return r.status == 200 ? r.body["registers"][1].value("queue", 0) : 0;
  };

  struct Case {
    const char* name;
    std::function<std::unique_ptr<Load>()> start;
  };
  const Case cases[] = {
      {"500 slow-header connections",
       [&] { return std::make_unique<Connections>(daxd.port, 500, partial); }},
      {"500 idle connections",
       [&] { return std::make_unique<Connections>(daxd.port, 500, nothing); }},
      {"200 long waits on a silent register",
       [&] {
         auto load = std::make_unique<Connections>(daxd.port, 200, long_wait);
         EXPECT_TRUE(WaitFor([&] { return mute_queue() >= 200; })) << mute_queue();
         return load;
       }},
      {"32 clients looping the job list", [&] { return std::make_unique<Readers>(daxd.port, 32); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Load> load = c.start();
    ASSERT_TRUE(WaitFor([&] { return load->held(shop.pid()); }));
    const auto start = std::chrono::steady_clock::now();
    const Reply r = daxd.Post("/v1/registers/till/receipts", Receipt(), "r" + std::to_string(++n));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const int64_t rss = StatusKb(shop.pid(), "VmRSS"), peak = StatusKb(shop.pid(), "VmHWM");
    std::printf("%s: receipt in %lld ms, daxd VmRSS %lld kB, VmHWM %lld kB\n", c.name,
                static_cast<long long>(took.count()), static_cast<long long>(rss),
                static_cast<long long>(peak));
    EXPECT_EQ(r.status, 201) << r.raw;
    EXPECT_EQ(r.body["state"], "done") << r.raw;
    EXPECT_LT(took, kLatencyBound);
    // Measured while the load was still there.
    EXPECT_TRUE(load->held(shop.pid()));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMemoryBoundKb);
  }
}

TEST(DaxdLiveness, RequestsThatCannotBeFramedOrAreTooLargeAreRefusedAtOnce) {
  Shop shop;
  const int port = shop.daxd().port;
  const std::string big_header(20 * 1024, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> statuses;  // in order
    bool closed;
    std::string says;  // in the last answer
  };
  const Case cases[] = {
      {"pipelined requests are answered in order",
       Get("/healthz") + Post("/v1/registers/till/resolve", R"({"outcome":"printed"})") +
           Get("/nowhere") + Get("/healthz"),
       {200, 409, 404, 200},
       false,
       "alive"},
      {"two different lengths",
       "POST /v1/registers/till/text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}",
       {400},
       true,
       ""},
      {"a negative length",
       "POST /v1/registers/till/text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: -5\r\n\r\n",
       {400},
       true,
       ""},
      {"a refusal before a body that never comes",
       "POST /v1/registers/till/text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "text/plain\r\nContent-Length: 100\r\n\r\n",
       {415},
       true,
       "unsupported_media_type"},
      {"no route for a body that never comes",
       "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Content-Length: 100\r\n\r\n",
       {404},
       true,
       "not_found"},
      {"a PATCH without a body",
       "PATCH /v1/jobs/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       {405},
       false,
       ""},
      {"a header too large",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + big_header + "\r\n\r\n",
       {431},
       true,
       ""},
      {"a body too large",
       "POST /v1/registers/till/text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: 10000000\r\n\r\n",
       {413},
       true,
       "body_too_large"},
      {"not HTTP", "HELLO\r\n\r\n", {400}, true, ""},
      {"a key twice in one object",
       Post("/v1/registers/till/receipts",
            R"({"doc_type":0,"items":[{"name":"a","price":-5,"price":100,"quantity":1000}]})",
            "Idempotency-Key: twice\r\n"),
       {400},
       false,
       R"("field":"items[0].price")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(c.bytes));
    const std::vector<std::string> answers = client.Answers(c.statuses.size());
    ASSERT_EQ(answers.size(), c.statuses.size());
    for (size_t i = 0; i < answers.size(); ++i)
      EXPECT_EQ(Status(answers[i]), c.statuses[i]) << answers[i];
    EXPECT_NE(answers.back().find(c.says), std::string::npos) << answers.back();
    if (c.closed) {
      EXPECT_TRUE(client.Closed()) << "the connection stayed open";
    } else {
      // Still open: a request after it is served.
      ASSERT_TRUE(client.Send(Get("/healthz")));
      const auto next = client.Answers(1);
      ASSERT_EQ(next.size(), 1u);
      EXPECT_EQ(Status(next[0]), 200);
    }
  }
}

}  // namespace
}  // namespace dax::service::test
