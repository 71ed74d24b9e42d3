/*
 * Reads lines from a terminal through the readline interface, with history and completion of the
 * names given at opening. The library's callbacks carry no context argument, so the names reach
 * them through g_names, which an editor sets when it is made and clears when it is destroyed. For
 * this reason Open returns null while another editor exists.
 */
#include "daxcli/line_editor.h"

#include <editline/readline.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace dax::cli {
namespace {

constexpr char kPrompt[] = "dax> ";

const std::vector<std::string>* g_names = nullptr;

// Called by the library with state 0 first, then 1, 2, ... until it gets null.
char* NextName(const char* text, int state) {
  // Kept between calls, because each call returns one match and the next has to go on behind it.
  static size_t next = 0;
  if (state == 0) next = 0;
  const size_t length = std::strlen(text);
  while (g_names != nullptr && next < g_names->size()) {
    const std::string& name = (*g_names)[next++];
    // The library releases a match with free, so it has to be a malloc copy.
    if (::strncasecmp(name.c_str(), text, length) == 0) return ::strdup(name.c_str());
  }
  return nullptr;
}

// Only the first word of a line is a method name; arguments get nothing.
char** Complete(const char* text, int start, int /*end*/) {
  // Keeps the library from offering file names when there is no match.
  rl_attempted_completion_over = 1;
  for (int i = 0; i < start; ++i) {
    if (rl_line_buffer[i] != ' ' && rl_line_buffer[i] != '\t') return nullptr;
  }
  return rl_completion_matches(text, NextName);
}

class EditLine : public LineEditor {
 public:
  explicit EditLine(std::vector<std::string> names) : names_(std::move(names)) {
    g_names = &names_;
    rl_readline_name = "daxcli";
    rl_attempted_completion_function = Complete;
    using_history();
  }
  ~EditLine() override { g_names = nullptr; }

  bool ReadLine(std::string& line) override {
    char* text = ::readline(kPrompt);
    if (text == nullptr) return false;
    line = text;
    if (line.find_first_not_of(" \t") != std::string::npos) ::add_history(text);
    std::free(text);
    return true;
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open(std::vector<std::string> names) {
  if (g_names != nullptr) return nullptr;
  return std::make_unique<EditLine>(std::move(names));
}

}  // namespace dax::cli
