// daxd beyond loopback: TLS with certificates made here by openssl, met by
// curl and Python's ssl as a back office would, on a second loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "daxd_fixture.h"
#include "listener.h"
#include "support/programs.h"

namespace dax::service::test {
namespace {

// Runs a real daxd process against a register emulator and checks who can reach it and what an
// onlooker could read. Certificates are made once for the suite; most tests then start daxd with
// one of them, call it through curl and Python, and compare statuses, exit codes and exception
// names. Where secrecy matters, a recording relay sits between client and daxd, and its capture is
// searched for the token. The last two tests cover refusal at startup, by running daxd with bad
// configurations and by calling the exposure rule directly.
constexpr char kHost[] = "127.0.0.2";
// Distinctive text, so that finding it in a capture can only mean that the token itself crossed
// unencrypted.
constexpr char kToken[] = "tls-t0ken-never-in-clear";

::dax::test::Ran RunTool(const std::string& program, const std::vector<std::string>& args) {
  return ::dax::test::RunProgram(program, args, {"PATH=/usr/bin:/bin", "LC_ALL=C"});
}

// A test CA, a second one nobody trusts, and what each signs.
class Certificates {
 public:
  explicit Certificates(const std::string& dir) : dir_(dir) {
    Authority("ca");
    Authority("foreign-ca");
    Sign("till", "ca", "subjectAltName=IP:127.0.0.2\nextendedKeyUsage=serverAuth", "30");
    Sign("expired", "ca", "subjectAltName=IP:127.0.0.2\nextendedKeyUsage=serverAuth", "-1");
    Sign("misnamed", "ca", "subjectAltName=IP:127.0.0.3\nextendedKeyUsage=serverAuth", "30");
    Sign("office", "ca", "extendedKeyUsage=clientAuth", "30");
    Sign("stranger", "foreign-ca", "extendedKeyUsage=clientAuth", "30");
  }
  std::string Crt(const std::string& name) const { return dir_ + "/" + name + ".crt"; }
  std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }

 private:
  // Throws on failure, so a broken openssl call stops the setup with its own message instead of
  // surfacing later as a puzzling TLS error.
  void Check(const ::dax::test::Ran& ran) {
    if (ran.status != 0) throw std::runtime_error("openssl: " + ran.err);
  }
  void Authority(const std::string& name) {
    Check(RunTool("/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:P-256", "-nodes", "-keyout", Key(name),
                                       "-out", Crt(name), "-days", "30", "-subj", "/CN=" + name}));
  }
  // Makes a key and a request, then has the authority sign it. The extensions go in a separate
  // file given to the signing step, since openssl does not by default carry them over from the
  // request.
  void Sign(const std::string& name, const std::string& ca, const std::string& extensions,
            const std::string& days) {
    const std::string csr = dir_ + "/" + name + ".csr", ext = dir_ + "/" + name + ".ext";
    WriteFile(ext, extensions + "\n");
    Check(RunTool("/usr/bin/openssl",
                  {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", Key(name), "-out", csr, "-subj", "/CN=" + name}));
    Check(RunTool("/usr/bin/openssl",
                  {"x509", "-req", "-in", csr, "-CA", Crt(ca), "-CAkey", Key(ca), "-CAcreateserial",
                   "-out", Crt(name), "-days", days, "-extfile", ext}));
    // Replaces the whole mode with owner read and write, because daxd refuses a key that group or
    // others can read.
    std::filesystem::permissions(
        Key(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::string dir_;
};

// Passes one connection at a time through to daxd and keeps every byte
// that crossed, both ways, as a capture on the wire would.
class Relay {
 public:
  // Binds to port 0 and asks the kernel which port it chose. The thread starts last, when the
  // listening socket and port are ready for use.
  explicit Relay(int target_port) : target_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Address(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("relay: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down wakes a blocked accept4, which then fails and ends Serve. The
  // descriptor is closed only after the join, so its number cannot be reused while the thread
  // still holds it. A connection in progress is not cut: the join waits until Pass returns.
  ~Relay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  // Returns a copy under the lock, since the relay thread may still be appending.
  std::string Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int port = 0;

 private:
  static sockaddr_in Address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kHost, &a.sin_addr);
    return a;
  }
  // Connections are handled in turn; later ones wait in the listen backlog. If daxd cannot be
  // reached, the client is simply closed.
  void Serve() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = Address(target_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Pass(client, server);
      ::close(server);
      ::close(client);
    }
  }
  // Shuttles bytes until either side closes, an error occurs or nothing moves for 30 seconds. The
  // end of one direction ends both.
  void Pass(int client, int server) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
      if (::poll(fds, 2, 30000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        // Hang-ups and errors also go on to read, whose zero or negative result then ends the
        // connection.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        {
          // Recorded before forwarding, so whatever a client has received is already in Seen when
          // that client exits.
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.append(buffer, static_cast<size_t>(n));
        }
        // Index 1 - i is the opposite end: 0 sends to 1 and 1 to 0. MSG_NOSIGNAL turns a write to
        // a closed peer into an error, where SIGPIPE would kill the whole test process.
        if (::send(fds[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }
  int target_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string seen_;
};

// The directory, certificates and token file are shared by the suite, so a test that changes the
// token file has to put it back. The emulator belongs to the single test.
class DaxdTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    certs_ = new Certificates(dir_->path());
    WriteSecret(dir_->File("token"), std::string(kToken) + "\n");
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }

  // daxd on 127.0.0.2 with the named certificate, and the client CA if asked.
  std::unique_ptr<Daxd> Start(const std::string& cert, bool client_ca = false) {
    emulator_ = std::make_unique<Emulator>(dir_->File("tape.txt"));
    json tls = {{"cert_file", certs_->Crt(cert)}, {"key_file", certs_->Key(cert)}};
    if (client_ca) tls["client_ca_file"] = certs_->Crt("ca");
    const std::string config = dir_->File("daxd-" + cert + ".conf");
    // Port 0 lets the system choose, and callers read the result from the returned object's port.
    // The nested braces after "registers" make an array holding one object.
    WriteFile(
        config,
        json{{"listen", std::string(kHost) + ":0"},
             {"token_file", dir_->File("token")},
             {"tls", tls},
             {"registers",
              {{{"name", "emu"}, {"link", "tcp:127.0.0.1:" + std::to_string(emulator_->port)}}}}}
            .dump());
    return std::make_unique<Daxd>(
        std::vector<std::string>{"--config", config, "--journal", dir_->File("j-" + cert)},
        std::vector<std::string>{}, DAXD_TEST_DAXD, kHost);
  }

  // What curl got: its exit code and the HTTP status ("000" without one).
  // via: a relay's port to connect to, the request still naming daxd's own.
  std::pair<int, std::string> Curl(int port, const std::string& ca, const std::string& client = "",
                                   const std::string& token = kToken, int via = 0,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-sS", "-o",           "/dev/null",
                                     "-w",  "%{http_code}", "--max-time",
                                     "20",  "--cacert",     certs_->Crt(ca)};
    if (!client.empty())
      args.insert(args.end(), {"--cert", certs_->Crt(client), "--key", certs_->Key(client)});
    // An empty token sends no Authorization header at all, which is a different case from a wrong
    // token.
    if (!token.empty()) args.insert(args.end(), {"-H", "Authorization: Bearer " + token});
    if (via != 0)
      args.insert(args.end(), {"--connect-to", std::string(kHost) + ":" + std::to_string(port) +
                                                   ":" + kHost + ":" + std::to_string(via)});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("https://" + std::string(kHost) + ":" + std::to_string(port) + "/v1/registers");
    const auto ran = RunTool("/usr/bin/curl", args);
    return {ran.status, ran.out};
  }

  // What Python's ssl and http.client got: the status, or the exception's name.
  std::string Python(int port, const std::string& ca, const std::string& client = "") {
    const std::string script =
        "import http.client, ssl, sys\n"
        "ctx = ssl.create_default_context(cafile=sys.argv[2])\n"
        "if len(sys.argv) > 3: ctx.load_cert_chain(sys.argv[3], sys.argv[4])\n"
        "try:\n"
        "    c = http.client.HTTPSConnection('127.0.0.2', int(sys.argv[1]), context=ctx,"
        " timeout=20)\n"
        "    c.request('GET', '/v1/registers', headers={'Authorization': 'Bearer " +
        std::string(kToken) +
        "'})\n"
        "    print(c.getresponse().status)\n"
        "except Exception as e:\n"
        "    print(type(e).__name__)\n";
    std::vector<std::string> args = {"-c", script, std::to_string(port), certs_->Crt(ca)};
    if (!client.empty()) args.insert(args.end(), {certs_->Crt(client), certs_->Key(client)});
    std::string out = RunTool("/usr/bin/python3", args).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static TempDir* dir_;
  static Certificates* certs_;
  std::unique_ptr<Emulator> emulator_;
};

TempDir* DaxdTls::dir_ = nullptr;
Certificates* DaxdTls::certs_ = nullptr;

TEST_F(DaxdTls, TrustedClientsAreServedAndTheTokenNeverCrossesInClear) {
  auto daxd = Start("till");
  EXPECT_EQ(Curl(daxd->port, "ca"), std::make_pair(0, std::string("200")));
  EXPECT_EQ(Python(daxd->port, "ca"), "200");
  // The token still applies under TLS.
  EXPECT_EQ(Curl(daxd->port, "ca", "", "wrong").second, "401");
  EXPECT_EQ(Curl(daxd->port, "ca", "", "").second, "401");
  // The dashboard's own page comes from https://, and only that is its origin.
  const std::string site = std::string(kHost) + ":" + std::to_string(daxd->port);
  EXPECT_EQ(Curl(daxd->port, "ca", "", kToken, 0, {"-H", "Origin: https://" + site}).second, "200");
  // Same host and port as the accepted origin; the scheme alone makes it foreign.
  EXPECT_EQ(Curl(daxd->port, "ca", "", kToken, 0, {"-H", "Origin: http://" + site}).second, "403");

  Relay relay(daxd->port);
  // Goes through the relay under daxd's own port, so a complete, successful exchange is part of
  // the capture.
  EXPECT_EQ(Curl(daxd->port, "ca", "", kToken, relay.port).second, "200");
  // A client that does not trust the certificate stops before its request.
  EXPECT_NE(Curl(relay.port, "foreign-ca").first, 0);
  EXPECT_EQ(Python(relay.port, "foreign-ca"), "SSLCertVerificationError");
  // Plain HTTP to the TLS port gets no answer at all.
  httplib::Client plain(kHost, relay.port);
  plain.set_read_timeout(20, 0);
  EXPECT_FALSE(plain.Get("/v1/registers"));
  const std::string seen = relay.Seen();
  // Without this, an empty capture would let the searches below pass while proving nothing.
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.find(kToken), std::string::npos);
  EXPECT_EQ(seen.find("emu"), std::string::npos) << "an answer crossed in clear";
}

TEST_F(DaxdTls, ClientsRefuseACertificateThatIsExpiredOrNamesAnotherAddress) {
  // Each round has its own daxd and relay, so one certificate's capture cannot affect the other's
  // result.
  for (const char* cert : {"expired", "misnamed"}) {
    auto daxd = Start(cert);
    Relay relay(daxd->port);
    const auto [code, status] = Curl(relay.port, "ca");
    EXPECT_NE(code, 0) << cert;
    EXPECT_EQ(status, "000") << cert;
    EXPECT_EQ(Python(relay.port, "ca"), "SSLCertVerificationError") << cert;
    // The client gives up during the handshake, before the request that carries the token.
    EXPECT_EQ(relay.Seen().find(kToken), std::string::npos) << cert;
  }
}

TEST_F(DaxdTls, AClientCaAdmitsOnlyTheMachinesItSigned) {
  auto daxd = Start("till", /*client_ca=*/true);
  EXPECT_EQ(Curl(daxd->port, "ca", "office"), std::make_pair(0, std::string("200")));
  EXPECT_EQ(Python(daxd->port, "ca", "office"), "200");
  // A client certificate comes on top of the token and does not replace it.
  EXPECT_EQ(Curl(daxd->port, "ca", "office", "wrong").second, "401");
  Relay relay(daxd->port);
  // No certificate, then one from the foreign authority. Only "not 200" is required, because under
  // TLS 1.3 a client can finish its side of the handshake before the server rejects it, so the
  // failure may show in different ways. The request may even have been sent by then, which is why
  // the capture is searched afterwards.
  for (const char* client : {"", "stranger"}) {
    EXPECT_NE(Curl(relay.port, "ca", client).second, "200") << client;
    EXPECT_NE(Python(relay.port, "ca", client), "200") << client;
  }
  EXPECT_EQ(relay.Seen().find(kToken), std::string::npos);
}

TEST_F(DaxdTls, ANewTokenJoinsAndTheOldLeavesWithoutARestart) {
  auto daxd = Start("till");
  const std::string token_file = dir_->File("token");
  auto status = [&](const std::string& token) { return Curl(daxd->port, "ca", "", token).second; };

  // One token per line, both valid during the changeover. The signal is handled asynchronously, so
  // each step waits for daxd's log line before asking; otherwise a request could meet the old set.
  WriteSecret(token_file, std::string(kToken) + "\nthe-new-token\n");
  ::kill(daxd->process().pid(), SIGHUP);
  ASSERT_TRUE(daxd->process().WaitForLine("daxd: token_reloaded tokens=2", kStartWait));
  EXPECT_EQ(status(kToken), "200");
  EXPECT_EQ(status("the-new-token"), "200");

  // A file others may read is not taken; the tokens in use stay.
  std::filesystem::permissions(token_file, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  ::kill(daxd->process().pid(), SIGHUP);
  ASSERT_TRUE(daxd->process().WaitForLine("daxd: token_not_reloaded", kStartWait));
  // The refused reload must leave the earlier set working, not empty it.
  EXPECT_EQ(status("the-new-token"), "200");

  WriteSecret(token_file, "the-new-token\n");
  ::kill(daxd->process().pid(), SIGHUP);
  ASSERT_TRUE(daxd->process().WaitForLine("daxd: token_reloaded tokens=1", kStartWait));
  EXPECT_EQ(status(kToken), "401");
  EXPECT_EQ(status("the-new-token"), "200");
  // Restores the shared file for the other tests, whose daxd reads it at startup.
  WriteSecret(token_file, std::string(kToken) + "\n");
}

TEST_F(DaxdTls, RefusesToStartWithSecretsOthersMayReadOrAKeyThatDoesNotFit) {
  // An empty cert leaves out the "tls" section. An empty token_mode picks the ordinary token file,
  // any other text the loose one. The says field is text the output must contain.
  struct Case {
    const char* what;
    std::string listen, cert, key, token_mode;
    const char* says;
  };
  const std::string world_key = dir_->File("world.key");
  // Works on a copy, so loosening its mode leaves the shared "till" key usable by other tests.
  std::filesystem::copy_file(certs_->Key("till"), world_key,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(world_key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const std::string loose_token = dir_->File("loose-token");
  WriteFile(loose_token, "x\n");
  std::filesystem::permissions(loose_token, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  for (const Case& c : std::vector<Case>{
           {"clear text beyond loopback", "0.0.0.0:0", "", "", "", "\"tls\""},
           {"a key others may read", "127.0.0.2:0", certs_->Crt("till"), world_key, "",
            "readable or writable by group or others"},
           {"a key of another certificate", "127.0.0.2:0", certs_->Crt("till"),
            certs_->Key("office"), "", "cannot use the TLS key"},
           {"a token others may read", "127.0.0.2:0", "", "", "loose", "chmod 600"}}) {
    json config = {{"listen", c.listen},
                   {"token_file", c.token_mode.empty() ? dir_->File("token") : loose_token},
                   {"registers", {{{"name", "emu"}, {"link", "tcp:127.0.0.1:9"}}}}};
    if (!c.cert.empty()) config["tls"] = {{"cert_file", c.cert}, {"key_file", c.key}};
    WriteFile(dir_->File("refused.conf"), config.dump());
    ChildProcess daxd(DAXD_TEST_DAXD,
                      {"--config", dir_->File("refused.conf"), "--journal", dir_->File("j-r")});
    const auto exit = daxd.WaitExit(kStartWait);
    // An empty result means daxd was still running when the wait ended; the value is dereferenced
    // next, so the test must stop here.
    ASSERT_TRUE(exit.has_value()) << c.what;
    // A process killed by a signal has exit status 0 in this macro, so a crash does not count as a
    // refusal.
    EXPECT_NE(WEXITSTATUS(*exit), 0) << c.what;
    EXPECT_NE(daxd.Output().find(c.says), std::string::npos) << c.what << ": " << daxd.Output();
    EXPECT_EQ(daxd.Output().find("http 0.0.0.0:"), std::string::npos) << c.what;
    EXPECT_EQ(daxd.Output().find("http 127.0.0.2:"), std::string::npos) << c.what;
  }
}

TEST(DaxdExposure, ClearTextBeyondLoopbackOnlyWhenTheOperatorVouchesForIt) {
  // The fields token, tls and vouched are inputs; allowed and warned are the expected outcome.
  struct Case {
    const char* host;
    bool token, tls, vouched;
    bool allowed, warned;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1", false, false, false, true, false},
                                         {"127.0.0.2", true, true, false, true, false},
                                         {"10.1.2.3", false, true, false, false, false},
                                         {"10.1.2.3", true, false, false, false, false},
                                         {"10.1.2.3", true, false, true, true, true},
                                         {"0.0.0.0", true, true, false, true, false}}) {
    Config config;
    config.listen_host = c.host;
    // Any non-empty text will do, as the rule is asked only about the settings.
    if (c.tls) config.tls_cert_file = config.tls_key_file = "x";
    config.plaintext_beyond_loopback = c.vouched;
    std::string error, warning;
    EXPECT_EQ(ExposureAllowed(config, c.token, error, warning), c.allowed)
        << c.host << " " << c.token << c.tls << c.vouched;
    EXPECT_EQ(!warning.empty(), c.warned) << c.host;
    // The error is filled exactly when the answer is no; a warning alone leaves it empty.
    EXPECT_EQ(error.empty(), c.allowed) << error;
  }
}

}  // namespace
}  // namespace dax::service::test
