// The prompt daxcli gives a person at a terminal: line editing, a history of
// the session's lines, and Tab completion of method names.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dax::cli {

class LineEditor {
 public:
  // One editor per process: the line editing library keeps its state in
  // globals. names are the object's methods, as --list gives them.
  static std::unique_ptr<LineEditor> Open(std::vector<std::string> names);
  virtual ~LineEditor() = default;

  // Prompts and reads one line; false at the end of the input (Ctrl-D).
  virtual bool ReadLine(std::string& line) = 0;
};

}  // namespace dax::cli
