// PellCooperation: the hooks through which a decision cooperates with the engine while a
// stage run waits for it.
//
// The engine binds a cooperation on the thread that runs a stage, for the length of the
// run; a `Pell` reads the binding at each of its steps:
//
//   PellCooperation::Binding bound(PellCooperation{
//       .send = [&](PellClient& c, const PellRequest& r) { return serveWhileSending(c, r); },
//       .validate = [&] { if (superseded()) throw PellStageSuperseded(); },
//       .checkpoint = [&] { serveUrgent(); },
//       .validateJournal = [&] { if (supersededIgnoringPrivacy()) throw PellStageSuperseded(); }});
//   pell.ask(...);   // sends through .send, checks .validate, journals after .validateJournal
//
// `send` may let the engine serve other work on the same thread while the request is in
// flight, including further asks of the same `Pell`. An inner binding (also a binding of
// none) replaces the outer one for its extent. With nothing bound, a `Pell` sends straight
// through its client and skips every hook.
#pragma once

#include <functional>
#include <optional>

#include "engine-pell/pell_clients.h"

namespace tavrel::engine {

class PellCooperationBinding;

struct PellCooperation {
  // Sends the request with the given client; an empty function sends directly.
  std::function<PellResponse(PellClient& client, const PellRequest& request)> send;
  // Throws when the asking run may not go on (superseded, cancelled).
  std::function<void()> validate;
  // Lets the engine serve urgent work before an ask; optional.
  std::function<void()> checkpoint;
  // The check made before a live call is journalled.
  std::function<void()> validateJournal;

  // The cooperation bound on the calling thread, or null.
  static const PellCooperation* current();

  using Binding = PellCooperationBinding;
};

// Binds a cooperation (or none) on the calling thread until destroyed; bindings nest and
// must be destroyed in reverse order, on the thread that made them.
class PellCooperationBinding {
 public:
  explicit PellCooperationBinding(std::optional<PellCooperation> cooperation);
  ~PellCooperationBinding();
  PellCooperationBinding(const PellCooperationBinding&) = delete;
  PellCooperationBinding& operator=(const PellCooperationBinding&) = delete;

 private:
  std::optional<PellCooperation> cooperation_;
  const PellCooperation* outer_;
};

}  // namespace tavrel::engine
