// Why the type library in the library file cannot serve the class, as the
// factory says when it loads: "Type information missing for class TFunc",
// "Incorrect type information for class TFunc" or "Dispatch interface
// missing from class TFunc".
#pragma once

#include <stdexcept>

namespace dax::server {

// The implementation class named in the loading errors.
inline constexpr char kImplementationClass[] = "TFunc";

inline constexpr char kTypeInfoMissing[] = "Type information missing for class %s";
inline constexpr char kTypeInfoIncorrect[] = "Incorrect type information for class %s";
inline constexpr char kDispatchMissing[] = "Dispatch interface missing from class %s";

class TypeInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws TypeInfoError with one of the texts above.
[[noreturn]] void RaiseTypeInfoError(const char* format);

}  // namespace dax::server
