// ErrorReport: the one exception type of the socket component. A failure inside a call reaches
// the caller as an ErrorReport carrying the error number, the source ("CSocketMaster.Bind",
// "modSocketMaster.RegisterSocket", ...) and the description text, thrown by the raises of the
// error catalogue (NetErrors.h). The Error event of a socket object is never an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vigil {

struct ErrorReport : std::exception {
  int32_t number = 0;
  std::string source;
  std::string description;

  ErrorReport() = default;
  ErrorReport(int32_t num, std::string src, std::string desc)
      : number(num), source(std::move(src)), description(std::move(desc)) {}

  // The description, so that a report that escapes to a generic handler still reads well.
  const char* what() const noexcept override { return description.c_str(); }
};

}  // namespace vigil
