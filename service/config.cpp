/*
 * Turns JSON text, a file with its drop-ins, or a command-line option into checked configuration
 * structures. LoadConfig merges the documents first and remembers which file each key came from;
 * ParseDocument then reads the merged result, and the key it reports on failure leads back to that
 * file. ParseConfig takes the same path for a single text. A register entry goes through
 * ParseRegisterOption, so the file and the command line share one grammar for links. Failures come
 * back as an empty optional or false, most with a message in error, and passwords are read
 * separately by ReadPassword.
 */
#include "config.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "json_keys.h"

namespace dax::service {
namespace {

using nlohmann::json;

// The limit of five digits keeps atoi within int, and the last line then refuses values such as
// 70000. The output is written even in that case, so callers must look at the result first. Port 0
// passes here, and a caller that cannot use it has to refuse it.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::atoi(text.c_str());
  return port <= 65535;
}

bool ValidIpv4(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// Nothing means that the file could not be opened. An empty file gives an empty string instead.
// The carriage return is dropped so that a file saved with Windows line ends yields the same text.
std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// An absent key counts as success and leaves out as it was, so the value a caller puts there
// beforehand is the default. The conversion throws on a wrong JSON type, and that becomes a
// message naming the key.
template <class T>
bool Take(const json& obj, const char* key, T& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  try {
    out = it->get<T>();
    return true;
  } catch (const json::exception&) {
    error = std::string("bad value for \"") + key + "\"";
    return false;
  }
}

bool ValidWait(int ms) {
  return ms >= 1 && ms <= 600000;
}

}  // namespace

std::string RegisterConfig::LinkText() const {
  return tcp ? "tcp:" + host + ":" + std::to_string(port) : "serial:" + device;
}

const RegisterConfig* Config::Find(const std::string& name) const {
  for (const RegisterConfig& r : registers)
    if (r.name == name) return &r;
  return nullptr;
}

bool ValidRegisterName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool ParseListen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host == "localhost") host = "127.0.0.1";
  return ValidIpv4(host) && ParsePort(text.substr(colon + 1), port);
}

std::optional<RegisterConfig> ParseRegisterOption(const std::string& text, std::string& error) {
  RegisterConfig reg;
  // The name ends at the first '=', because serial settings hold more of them:
  // till=serial:/dev/ttyS0,baud=9600 parity=n gives the name till, the device /dev/ttyS0 and the
  // settings baud=9600 parity=n.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    error = "--register wants NAME=tcp:HOST:PORT or NAME=serial:DEVICE";
    return std::nullopt;
  }
  reg.name = text.substr(0, eq);
  const std::string link = text.substr(eq + 1);
  if (!ValidRegisterName(reg.name)) {
    error = "a register name is 1-32 letters, digits, '-' or '_'";
    return std::nullopt;
  }
  if (link.rfind("tcp:", 0) == 0) {
    const std::string rest = link.substr(4);
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || !ParsePort(rest.substr(colon + 1), reg.port) ||
        reg.port == 0) {
      error = "bad tcp link in --register " + reg.name;
      return std::nullopt;
    }
    reg.host = rest.substr(0, colon);
    // Only an address: a name would be looked up at every exchange.
    if (reg.host == "localhost") reg.host = "127.0.0.1";
    if (!ValidIpv4(reg.host)) {
      error = "the tcp link of " + reg.name + " needs a dotted IPv4 address";
      return std::nullopt;
    }
  } else if (link.rfind("serial:", 0) == 0) {
    reg.tcp = false;
    std::string rest = link.substr(7);
    // The device ends at the first comma and the rest is kept as it stands; the settings are not
    // checked here. Without a comma they stay empty.
    const size_t comma = rest.find(',');
    if (comma != std::string::npos) {
      reg.settings = rest.substr(comma + 1);
      rest.resize(comma);
    }
    reg.device = rest;
    if (reg.device.empty()) {
      error = "bad serial link in --register " + reg.name;
      return std::nullopt;
    }
  } else {
    error = "a link is tcp:HOST:PORT or serial:DEVICE";
    return std::nullopt;
  }
  return reg;
}

namespace {

// The configuration from its merged document; *key names what was wrong:
// a top-level key or "register NAME".
std::optional<Config> ParseDocument(const json& doc, std::string& error, std::string& key) {
  if (!OnlyKnownKeys(doc,
                     {"listen",
                      "journal",
                      "token_file",
                      "tls",
                      "plaintext_beyond_loopback",
                      "cors_origins",
                      "body_limit",
                      "http_threads",
                      "request_ms",
                      "idle_ms",
                      "max_connections",
                      "max_connections_per_peer",
                      "waits_per_register",
                      "runtime_dir",
                      "drain_ms",
                      "idle_probe_ms",
                      "heartbeat_ms",
                      "log",
                      "profile_folder",
                      "retention_days",
                      "registers"},
                     "configuration", error)) {
    // The unknown key is recovered from the message by looking for it in quotes. This depends on
    // OnlyKnownKeys quoting the key it names; without a match key stays empty and the caller
    // blames the main file.
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (error.find('"' + it.key() + '"') != std::string::npos) key = it.key();
    return std::nullopt;
  }
  Config config;
  std::string listen = "127.0.0.1:8765", log = "text";
  // One reader for each top-level key except registers. The functions capture config, listen, log
  // and error by reference and run in the loop below, where the name beside a failing one becomes
  // the key. A new setting needs an entry here and its name in the list of known keys above.
  const std::pair<const char*, std::function<bool()>> scalars[] = {
      {"listen", [&] { return Take(doc, "listen", listen, error); }},
      {"journal", [&] { return Take(doc, "journal", config.journal, error); }},
      {"token_file", [&] { return Take(doc, "token_file", config.token_file, error); }},
      {"cors_origins", [&] { return Take(doc, "cors_origins", config.cors_origins, error); }},
      {"body_limit", [&] { return Take(doc, "body_limit", config.body_limit, error); }},
      {"http_threads", [&] { return Take(doc, "http_threads", config.http_threads, error); }},
      {"request_ms", [&] { return Take(doc, "request_ms", config.request_ms, error); }},
      {"idle_ms", [&] { return Take(doc, "idle_ms", config.idle_ms, error); }},
      {"max_connections",
       [&] { return Take(doc, "max_connections", config.max_connections, error); }},
      {"max_connections_per_peer",
       [&] {
         return Take(doc, "max_connections_per_peer", config.max_connections_per_peer, error);
       }},
      {"waits_per_register",
       [&] { return Take(doc, "waits_per_register", config.waits_per_register, error); }},
      {"runtime_dir", [&] { return Take(doc, "runtime_dir", config.runtime_dir, error); }},
      {"drain_ms", [&] { return Take(doc, "drain_ms", config.drain_ms, error); }},
      {"idle_probe_ms", [&] { return Take(doc, "idle_probe_ms", config.idle_probe_ms, error); }},
      {"heartbeat_ms", [&] { return Take(doc, "heartbeat_ms", config.heartbeat_ms, error); }},
      {"log", [&] { return Take(doc, "log", log, error); }},
      {"profile_folder", [&] { return Take(doc, "profile_folder", config.profile_folder, error); }},
      {"retention_days", [&] { return Take(doc, "retention_days", config.retention_days, error); }},
      {"plaintext_beyond_loopback",
       [&] {
         return Take(doc, "plaintext_beyond_loopback", config.plaintext_beyond_loopback, error);
       }},
      {"tls",
       [&] {
         const auto tls = doc.find("tls");
         if (tls == doc.end()) return true;
         if (!tls->is_object() ||
             !OnlyKnownKeys(*tls, {"cert_file", "key_file", "client_ca_file"}, "tls", error) ||
             !Take(*tls, "cert_file", config.tls_cert_file, error) ||
             !Take(*tls, "key_file", config.tls_key_file, error) ||
             !Take(*tls, "client_ca_file", config.tls_client_ca_file, error))
           return false;
         // A tls object that is present must name both files, so an empty one or one with a client
         // CA alone is an error and does not quietly mean clear text.
         if (!config.tls_cert_file.empty() && !config.tls_key_file.empty()) return true;
         error = "\"tls\" wants both cert_file and key_file";
         return false;
       }},
  };
  for (const auto& [name, take] : scalars) {
    if (take()) continue;
    key = name;
    return std::nullopt;
  }
  // Sets key and error together, because LoadConfig needs the key to find the file at fault. The
  // ranges below are also checked on defaults, as an absent key leaves its default in config.
  const auto fail = [&](const char* name, const std::string& why) {
    key = name;
    error = why;
    return std::nullopt;
  };
  if (!ParseListen(listen, config.listen_host, config.listen_port))
    return fail("listen", "\"listen\" wants ADDR:PORT with a dotted IPv4 address");
  if (config.body_limit < 256 || config.body_limit > (16u << 20))
    return fail("body_limit", "\"body_limit\" is 256 bytes to 16 MiB");
  // Lowering this alone can fail further down: with 6 threads the default of 4 waits per register
  // exceeds 6 / 2 = 3, and waits_per_register must be lowered too.
  if (config.http_threads < 2 || config.http_threads > 256)
    return fail("http_threads", "\"http_threads\" is 2 to 256");
  if (config.request_ms < 100 || config.request_ms > 600000)
    return fail("request_ms", "\"request_ms\" is 100 to 600000");
  if (config.idle_ms < 100 || config.idle_ms > 600000)
    return fail("idle_ms", "\"idle_ms\" is 100 to 600000");
  if (config.max_connections < 1 || config.max_connections > 1000000)
    return fail("max_connections", "\"max_connections\" is 1 to 1000000");
  // Compared with max_connections, whose own range has just been checked. A file that sets
  // max_connections to 500 and nothing else is refused here, because the default of 1024 per peer
  // is larger.
  if (config.max_connections_per_peer < 1 ||
      config.max_connections_per_peer > config.max_connections)
    return fail("max_connections_per_peer",
                "\"max_connections_per_peer\" is 1 to \"max_connections\"");
  // Waiters hold threads: half of the pool stays free for everything else.
  if (config.waits_per_register < 0 || config.waits_per_register > config.http_threads / 2)
    return fail("waits_per_register", "\"waits_per_register\" is 0 to half of \"http_threads\"");
  if (config.drain_ms < 0 || config.drain_ms > 600000)
    return fail("drain_ms", "\"drain_ms\" is 0 to 600000");
  if (config.idle_probe_ms < 1000 || config.idle_probe_ms > 3600000)
    return fail("idle_probe_ms", "\"idle_probe_ms\" is 1000 to 3600000");
  if (config.heartbeat_ms < 100 || config.heartbeat_ms > 60000)
    return fail("heartbeat_ms", "\"heartbeat_ms\" is 100 to 60000");
  // Kept at least as long as their keys, which are forgotten after a day.
  if (config.retention_days < 1 || config.retention_days > 36500)
    return fail("retention_days", "\"retention_days\" is 1 to 36500");
  if (log != "text" && log != "json") return fail("log", "\"log\" is \"text\" or \"json\"");
  config.log_json = log == "json";
  auto regs = doc.find("registers");
  if (regs == doc.end() || !regs->is_array() || regs->empty())
    return fail("registers", "\"registers\" wants a list of at least one register");
  for (const json& r : *regs) {
    // Until the entry's name is known a fault is charged to the list as a whole. After that the
    // key is "register NAME", the same text LoadConfig uses when it records origins, so the two
    // must be changed together.
    key = "registers";
    if (!r.is_object() ||
        !OnlyKnownKeys(r,
                       {"name", "link", "operator", "oem", "password_file", "password_env",
                        "connect_ms", "answer_ms", "job_deadline_ms", "profile"},
                       "register", error))
      return std::nullopt;
    std::string name, link;
    if (!Take(r, "name", name, error) || !Take(r, "link", link, error)) return std::nullopt;
    key = "register " + name;
    // Joined into the form of the command-line option, so names and links obey the same rules in
    // both places. An entry without a name or a link fails here, since both start out empty.
    auto reg = ParseRegisterOption(name + "=" + link, error);
    if (!reg) return std::nullopt;
    if (!Take(r, "operator", reg->operator_name, error) || !Take(r, "oem", reg->oem, error) ||
        !Take(r, "password_file", reg->password_file, error) ||
        !Take(r, "password_env", reg->password_env, error) ||
        !Take(r, "connect_ms", reg->connect_ms, error) ||
        !Take(r, "answer_ms", reg->answer_ms, error) ||
        !Take(r, "job_deadline_ms", reg->job_deadline_ms, error) ||
        !Take(r, "profile", reg->profile, error))
      return std::nullopt;
    if (!reg->password_file.empty() && !reg->password_env.empty()) {
      error = "register " + name + ": give password_file or password_env, not both";
      return std::nullopt;
    }
    if (!ValidWait(reg->connect_ms) || !ValidWait(reg->answer_ms) || reg->job_deadline_ms < 1000 ||
        reg->job_deadline_ms > 600000) {
      error = "register " + name + ": waits are 1 ms to 600 s, the job deadline 1 s to 600 s";
      return std::nullopt;
    }
    // Merging a drop-in into an existing list replaces by name, so a repeat that gets this far
    // stood twice in one file's list. Names are compared with their case, so Till and till are two
    // registers.
    if (config.Find(reg->name) != nullptr) {
      error = "register " + name + " named twice";
      return std::nullopt;
    }
    config.registers.push_back(*reg);
  }
  return config;
}

std::optional<json> ReadJsonObject(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read it";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off a syntax error yields a discarded value, which the next line
  // reports together with JSON that is valid but not an object.
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = path + ": not a JSON object";
    return std::nullopt;
  }
  return doc;
}

}  // namespace

// The key ParseDocument reports is dropped here: there is a single source, so there is no file to
// look up.
std::optional<Config> ParseConfig(const std::string& json_text, std::string& error) {
  const json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the configuration is not a JSON object";
    return std::nullopt;
  }
  std::string key;
  return ParseDocument(doc, error, key);
}

// Merges on the JSON level and checks once at the end. A main file may therefore be incomplete by
// itself, for example without registers, as long as a drop-in supplies what is lacking.
std::optional<Config> LoadConfig(const std::string& path, std::string& error) {
  auto doc = ReadJsonObject(path, error);
  if (!doc) return std::nullopt;
  // Where each key and each register came from, for the error.
  std::map<std::string, std::string> origin;
  for (auto it = doc->begin(); it != doc->end(); ++it) origin[it.key()] = path;
  const auto register_name = [](const json& r) {
    return r.is_object() && r.value("name", json()).is_string() ? r["name"].get<std::string>()
                                                                : std::string();
  };
  if (doc->value("registers", json()).is_array())
    for (const json& r : (*doc)["registers"]) origin["register " + register_name(r)] = path;

  std::vector<std::string> dropins;
  std::error_code ec;
  // With an error code a folder that does not exist gives an empty range, so having no drop-ins is
  // not a failure.
  for (const auto& entry : std::filesystem::directory_iterator(path + ".d", ec))
    if (entry.path().extension() == ".conf") dropins.push_back(entry.path().string());
  // A directory is listed in no particular order, and the last file to set a key wins. The order
  // is that of text, not of numbers: 10-a.conf comes before 9-b.conf, so the latter prevails.
  std::sort(dropins.begin(), dropins.end());
  for (const std::string& file : dropins) {
    auto more = ReadJsonObject(file, error);
    if (!more) return std::nullopt;
    for (auto it = more->begin(); it != more->end(); ++it) {
      // Keys other than registers are replaced whole, not merged: a drop-in with a tls object must
      // repeat the members it wants to keep. registers takes this way too when either side is not
      // a list, which leaves a wrong type for ParseDocument to report.
      if (it.key() != "registers" || !it->is_array() || !(*doc)["registers"].is_array()) {
        (*doc)[it.key()] = *it;
        origin[it.key()] = file;
        continue;
      }
      json& list = (*doc)["registers"];
      for (const json& r : *it) {
        const std::string name = register_name(r);
        // Entries without a usable name match nothing. They are appended, and ParseDocument
        // refuses them afterwards.
        auto same = std::find_if(list.begin(), list.end(), [&](const json& old) {
          return !name.empty() && register_name(old) == name;
        });
        // The new entry takes the old one's place in full. A drop-in that gives just a name and a
        // link resets the operator, the password source and the waits to their defaults.
        if (same != list.end())
          *same = r;
        else
          list.push_back(r);
        origin["register " + name] = file;
      }
    }
  }
  std::string key;
  auto config = ParseDocument(*doc, error, key);
  if (!config) {
    // Falls back to the main file when the key is unknown, for instance when registers is missing
    // from the merged document.
    const auto from = origin.find(key);
    const std::string& file = from != origin.end() ? from->second : path;
    // The key is added when the message does not mention it already: a bad link of till2 reads
    // FILE: "register till2": a link is tcp:HOST:PORT or serial:DEVICE.
    error =
        file + ": " +
        (key.empty() || error.find(key) != std::string::npos ? error : "\"" + key + "\": " + error);
  }
  return config;
}

// An empty string is a success and means that no password is configured; nothing means that a
// named source failed, with the reason in error. Callers must keep the two apart. The file is
// looked at first, and ParseDocument refuses a register that names both sources.
std::optional<std::string> ReadPassword(const RegisterConfig& reg, std::string& error) {
  if (!reg.password_file.empty()) {
    // A secret others may read is refused, as the token file is.
    struct stat st {};
    // A failing stat is not reported here. FirstLine then tries to open the same path and supplies
    // the message if that fails too.
    if (::stat(reg.password_file.c_str(), &st) == 0 &&
        (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
      error = "register " + reg.name + ": its password file " + reg.password_file +
              " is readable or writable by group or others (chmod 600 it)";
      return std::nullopt;
    }
    auto line = FirstLine(reg.password_file);
    if (!line)
      error = "register " + reg.name + ": cannot read its password file " + reg.password_file +
              ": create it with the register's data-transfer password on its first line, "
              "readable by daxd's user only, or remove \"password_file\"";
    return line;
  }
  if (!reg.password_env.empty()) {
    // A variable that is set but empty is accepted, and its result equals that of a register
    // without a password.
    const char* value = std::getenv(reg.password_env.c_str());
    if (value == nullptr) {
      error = "register " + reg.name + ": its password variable is not set";
      return std::nullopt;
    }
    return std::string(value);
  }
  return std::string();
}

std::string DefaultJournalPath() {
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask. Without HOME the
  // path starts at the working directory.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/draveltax/daxd.sqlite";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/state/draveltax/daxd.sqlite";
}

}  // namespace dax::service
