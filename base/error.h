// Errors that reach the user: each one names the file and the reason, and
// says what to do where we know.
#pragma once

#include <stdexcept>
#include <string>

namespace mess2rc {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mess2rc
