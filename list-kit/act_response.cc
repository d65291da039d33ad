// The act response and its options. Reading follows the member table; writing picks the
// members of the response's shape and writes each by the same table.
#include "list-kit/act_response.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::kOmitAbsent;
using pyrecord::Record;

namespace {

constexpr Field<SayOption> kOptionFields[] = {
    field<&SayOption::action>("action"), field<&SayOption::taskID>("task_id"),
    field<&SayOption::title>("title"), field<&SayOption::p>("p")};
constexpr Record<SayOption> kOption{kOptionFields};

constexpr Field<ActResponse> kResponseFields[] = {field<&ActResponse::ok>("ok"),
                                                  field<&ActResponse::action>("action"),
                                                  field<&ActResponse::saidID>("said_id"),
                                                  field<&ActResponse::taskID>("task_id"),
                                                  field<&ActResponse::undo>("undo"),
                                                  field<&ActResponse::status>("status"),
                                                  field<&ActResponse::routedTo>("routed_to"),
                                                  field<&ActResponse::options>("options"),
                                                  field<&ActResponse::until>("until"),
                                                  field<&ActResponse::untilAt>("until_at"),
                                                  field<&ActResponse::dueAt>("due_at"),
                                                  field<&ActResponse::marks>("marks"),
                                                  field<&ActResponse::results>("results"),
                                                  field<&ActResponse::list>("list"),
                                                  field<&ActResponse::error>("error"),
                                                  field<&ActResponse::code>("code")};
constexpr Record<ActResponse> kResponse{kResponseFields};

constexpr unsigned kNull = 0;  // an absent value written as null

}  // namespace

TAVREL_LIST_RECORD_CODING(SayOption, kOption)

bool ActResponse::isRefused() const { return !ok && !(code && *code == ActErrorCode::unclear); }

ActResponse ActResponse::fromJSON(const PyJSON& json, const ListPath& at) {
  return kitReading([&] { return kResponse.read(json, at); });
}
ActResponse ActResponse::fromJSON(PyJSON&& json, const ListPath& at) {
  return kitReading([&] { return kResponse.read(json, at, true); });
}

PyJSON ActResponse::json() const {
  PyJSONObject out;
  auto put = [&](std::string_view key, unsigned flags) {
    kResponse.writeKey(*this, key, out, flags);
  };
  put("ok", kNull);
  if (isRefused()) {
    put("error", kNull);
    put("code", kNull);
    put("action", kOmitAbsent);
    return PyJSON(std::move(out));
  }
  put("action", kNull);
  if (action && *action == "list") {
    put("list", kOmitAbsent);
  } else if (action && *action == "batch") {
    put("said_id", kNull);
    put("undo", kNull);
    if (results) {
      put("results", kNull);
    } else {
      out.set("results", PyJSON(PyJSON::Array{}));
    }
    put("list", kOmitAbsent);
  } else {
    put("marks", kOmitAbsent);
    put("due_at", kOmitAbsent);
    if (until) {
      put("until", kNull);
      put("until_at", kNull);
    }
    for (const char* key : {"status", "routed_to", "options", "error", "code"}) {
      put(key, kOmitAbsent);
    }
    put("said_id", kNull);
    put("task_id", kNull);
    put("undo", kOmitAbsent);
    put("list", kOmitAbsent);
  }
  return PyJSON(std::move(out));
}

// Spelled out rather than defaulted: the member `results` makes the comparison recursive,
// which a defaulted operator leaves some compilers unable to instantiate.
void ActResponse::appendJSONText(std::string& out) const {
  engine::PyJSONWriter::write(json(), out);
}

bool operator==(const ActResponse& a, const ActResponse& b) {
  return a.ok == b.ok && a.action == b.action && a.saidID == b.saidID && a.taskID == b.taskID &&
         a.undo == b.undo && a.status == b.status && a.routedTo == b.routedTo &&
         a.options == b.options && a.until == b.until && a.untilAt == b.untilAt &&
         a.dueAt == b.dueAt && a.marks == b.marks && a.results == b.results && a.list == b.list &&
         a.error == b.error && a.code == b.code;
}

}  // namespace tavrel::listkit
