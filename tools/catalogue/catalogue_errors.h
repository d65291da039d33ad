// The tool catalogue's errors.
//
// - ToolCatalogueError: a tool set was asked of a host that does not provide the service it
//   reads through (the capture sessions, the time tracker, the app's control surface); the
//   payload names the service.
// Argument, store and time errors thrown by a tool pass through unchanged; the registry turns
// them, like this one, into failure results. Nothing here logs.
#pragma once

#include <string>

#include "platform/platform_errors.h"

namespace tavrel::tools {

class ToolCatalogueError : public Error {
 public:
  enum class Kind { missingService };

  static ToolCatalogueError missingService(std::string service) {
    return ToolCatalogueError(Kind::missingService, std::move(service));
  }

  Kind kind() const { return kind_; }
  // The service's name.
  const std::string& service() const { return service_; }

  // missingService: the service's name + ": not available to the tool catalogue".
  std::string description() const override;
  std::string typeName() const override { return "ToolCatalogueError"; }
  // Equal when case and service are.
  friend bool operator==(const ToolCatalogueError& a, const ToolCatalogueError& b) {
    return a.kind_ == b.kind_ && a.service_ == b.service_;
  }

 private:
  ToolCatalogueError(Kind kind, std::string service) : kind_(kind), service_(std::move(service)) {}
  Kind kind_;
  std::string service_;
};

}  // namespace tavrel::tools
