#include "cli/cli_errors.h"

namespace tavrel::cli {

std::string CLIError::description() const {
  switch (kind_) {
    case Kind::usage:
    case Kind::failure:
      return value_;
    case Kind::noDatabase:
      return "No Tavrel database at " + value_ + ". Launch Tavrel.app first.";
    case Kind::notRunning:
      return "Tavrel.app is not running. Launch it and try again.";
  }
  return value_;
}

}  // namespace tavrel::cli
