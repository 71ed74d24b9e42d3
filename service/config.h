// What daxd serves: its address, its registers and how to reach each one.
// Read from a JSON file or from the quick-start options; secrets are read
// from where the file points, never taken from the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "register_profile.h"

namespace dax::service {

struct RegisterConfig {
  std::string name;
  bool tcp = true;
  std::string host;      // tcp
  int port = 0;          // tcp
  std::string device;    // serial: a device path or COMn
  std::string settings;  // serial: the settings text, "baud=9600 parity=n data=8 stop=1"
  std::string operator_name = "Кассир";
  bool oem = false;
  std::string password_file;  // where the data-transfer password comes from,
  std::string password_env;   // at most one of the two
  int connect_ms = 1000;
  int answer_ms = 5000;
  int job_deadline_ms = 30000;
  // What daxd may assume about the register's model: a profile's name or
  // path, and the profile itself once loaded.
  std::string profile;  // empty: daxd's --profile, else "unknown"
  RegisterProfile rules;

  // The link as the API shows it: "tcp:HOST:PORT" or "serial:DEVICE".
  std::string LinkText() const;
};

struct Config {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8765;
  std::string journal;  // the SQLite file
  std::string token_file;
  // TLS: the certificate chain and its private key (PEM); with a client CA,
  // only clients holding a certificate it signed are answered.
  std::string tls_cert_file;
  std::string tls_key_file;
  std::string tls_client_ca_file;
  // Clear text beyond loopback, for a network the operator vouches for.
  bool plaintext_beyond_loopback = false;
  std::vector<std::string> cors_origins;
  size_t body_limit = 64 * 1024;
  // The HTTP server: enough for every till of a shop and for a few hundred
  // careless or hostile connections beside them.
  int http_threads = 16;                // the handlers' pool
  int request_ms = 10000;               // a request's header and body, in all
  int idle_ms = 5000;                   // a kept-alive connection between requests
  int max_connections = 4096;           // open at once, in all
  int max_connections_per_peer = 1024;  // open at once from one address
  int waits_per_register = 4;           // ?wait requests held at once per register
  std::string runtime_dir;              // the register locks; empty: see RuntimeDirectory
  int drain_ms = 20000;                 // how long a stop waits for the jobs in flight
  int idle_probe_ms = 60000;            // how often an idle register is asked for its counters
  int heartbeat_ms = 1000;              // a worker's beat; five missed ones mean it hangs
  bool log_json = false;                // log lines as JSON objects rather than text
  std::string profile_folder = DefaultProfileFolder();
  int retention_days = 30;  // finished jobs older than this leave the journal
  std::vector<RegisterConfig> registers;

  const RegisterConfig* Find(const std::string& name) const;
};

// Parses a configuration document; on failure returns nothing and says why.
std::optional<Config> ParseConfig(const std::string& json_text, std::string& error);

// Reads the file and then its drop-ins, PATH.d/*.conf in lexical order: a
// drop-in's keys replace the file's, and its registers are added, one of an
// existing name replacing it. An error names the file and the key.
std::optional<Config> LoadConfig(const std::string& path, std::string& error);

// "NAME=tcp:HOST:PORT" or "NAME=serial:DEVICE[,SETTINGS]".
std::optional<RegisterConfig> ParseRegisterOption(const std::string& text, std::string& error);

// "HOST:PORT" with a dotted IPv4 address or localhost.
bool ParseListen(const std::string& text, std::string& host, int& port);

// A register name fits a URL path segment and a log line.
bool ValidRegisterName(const std::string& name);

// The password from its file (the first line) or its environment variable;
// empty when neither is named. Fails when the named source is missing.
std::optional<std::string> ReadPassword(const RegisterConfig& reg, std::string& error);

bool IsLoopbackHost(const std::string& host);

// $XDG_STATE_HOME/draveltax/daxd.sqlite or ~/.local/state/draveltax/daxd.sqlite.
std::string DefaultJournalPath();

}  // namespace dax::service
