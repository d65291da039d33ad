// The tools that change capture and memory: pausing and resuming capture, the exclusion rules
// that keep apps, sites and windows out of memory, deleting captured moments, and the user's
// own facts in the About You profile.
//
// Every changing tool asks first: a call whose context is not `confirmed` changes nothing and
// returns a prompt to show the user; the same call confirmed does the change. Capture and the
// exclusions are reached only through a `ControlSurface`; `StoreControlSurface` is the one
// over the app database: a pause is the capture state `tavrel pause` writes, the exclusions
// are the store's rows (its built-in rows are the privacy floor, which cannot shrink), and a
// deletion is the store's forgetting cascade, which marks what was built from the moments
// stale.
//
//   auto control = std::make_shared<StoreControlSurface>(store);
//   ToolRegistry registry(controlTools(control));
//
// The tools hold no mutable state and may run concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tavrel_store.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

// One exclusion rule as the control surface lists it.
struct ExclusionEntry {
  // Absent for a rule without a stored id, which can never be removed by id.
  std::optional<int64_t> id;
  // "app", "domain" or "title_pattern".
  std::string kind;
  std::string pattern;
  bool builtin = false;
  bool operator==(const ExclusionEntry&) const = default;
};

// The capture and exclusion operations the control tools act through. Each may throw; the
// registry turns the error into a failure.
class ControlSurface {
 public:
  virtual ~ControlSurface() = default;
  // Nothing is captured until `until`, or until resumed when none.
  virtual void pauseCapture(std::optional<int64_t> until) = 0;
  virtual void resumeCapture() = 0;
  // Adds a rule that applies from the next capture on; returns its id.
  virtual int64_t addExclusion(const std::string& kind, const std::string& pattern) = 0;
  virtual void removeExclusion(int64_t id) = 0;
  // Every rule, the built-in ones included.
  virtual std::vector<ExclusionEntry> listExclusions() = 0;
  // Deletes the moments matching every filter given; returns how many went.
  virtual int64_t deleteMemory(std::optional<int64_t> from, std::optional<int64_t> to,
                               const std::optional<std::string>& app,
                               const std::optional<std::string>& domain) = 0;
};

// The control surface over the app database. `clock` gives the present for the rows it adds.
class StoreControlSurface : public ControlSurface {
 public:
  // `store` must outlive the surface.
  StoreControlSurface(store::TavrelStore& store, std::function<int64_t()> clock);
  // An indefinite pause is stored as -1, as `tavrel pause` stores it.
  void pauseCapture(std::optional<int64_t> until) override;
  void resumeCapture() override;
  // Throws the store's invalidArgument for a kind other than the three.
  int64_t addExclusion(const std::string& kind, const std::string& pattern) override;
  // Throws the store's notFound, or builtinExclusion for a rule of the privacy floor.
  void removeExclusion(int64_t id) override;
  std::vector<ExclusionEntry> listExclusions() override;
  int64_t deleteMemory(std::optional<int64_t> from, std::optional<int64_t> to,
                       const std::optional<std::string>& app,
                       const std::optional<std::string>& domain) override;

 private:
  store::TavrelStore& store_;
  std::function<int64_t()> clock_;
};

// Counts the moments a deletion would remove; a negative count means it is unavailable.
using MemoryDeletionCount = std::function<int64_t(
    std::optional<int64_t> from, std::optional<int64_t> to, const std::optional<std::string>& app,
    const std::optional<std::string>& domain)>;

namespace PauseCaptureTool {
// The end of a pause of `duration` ("15m", "1h", "tomorrow": the next local midnight of
// `timeZone`, "indefinite": none). Throws `ToolArgumentError` for any other duration.
std::optional<int64_t> deadline(std::string_view duration, int64_t now, std::string_view timeZone);
}  // namespace PauseCaptureTool

namespace DeleteMemoryTool {
// The phrase naming the matched captures in the prompt: "captures from all time", "captures
// up to <to>", "captures from <from> onwards" or "captures between <from> and <to>", then
// "in app <app>" and "on domain <domain>" when given; times in the current zone.
std::string describe(std::optional<int64_t> from, std::optional<int64_t> to,
                     const std::optional<std::string>& app,
                     const std::optional<std::string>& domain);
}  // namespace DeleteMemoryTool

// pause_capture, resume_capture, add_exclusion, remove_exclusion and list_exclusions, in that
// order, over one control surface.
std::vector<std::shared_ptr<MemoryTool>> controlTools(std::shared_ptr<ControlSurface> control);
// delete_memory: counts through `previewCount` when given, else the store; deletes through
// `control`. `store` must outlive the tool.
std::shared_ptr<MemoryTool> deleteMemoryTool(store::TavrelStore& store,
                                             std::shared_ptr<ControlSurface> control,
                                             MemoryDeletionCount previewCount = {});
// set_identity_fact over the store, which must outlive the tool.
std::shared_ptr<MemoryTool> setIdentityFactTool(store::TavrelStore& store);

}  // namespace tavrel::tools
