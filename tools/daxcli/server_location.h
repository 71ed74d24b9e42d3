// Where the server library of the Func class is.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dax::cli {

// The library registered for the ProgID "DraveltAX.Func", or nothing when the
// class is not registered (note then says so, when there is something to say).
std::optional<std::string> RegisteredServerPath(std::string& note);

// The directory daxcli runs from, with its trailing slash; empty when unknown.
std::string ProgramDirectory();

// The library daxcli was built with: where it is installed next to daxcli,
// then where the build tree made it.
std::vector<std::string> BuiltWithServerPaths();

}  // namespace dax::cli
