// "time report", a row of the command table (cli/command_table.cc), and the result it
// prints under --json: a plain value record built once after its command's work; the keys
// are the printed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/output.h"
#include "platform/record.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::cli {

// time report [--from <when>] [--to <when>] [--group-by category|project|app|domain|day]:
// the window's measured time per bucket, as lines or as a Payload under --json. Throws
// CLIError::usage for a bad word before it reads anything; store errors pass through.
void runTimeReport(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);

// time report
struct TimeReportOut {
  struct Bucket {
    int64_t entries = 0;
    std::string kind;  // "project", "category", "app", "domain", "day" or "unclassified"
    std::string label;
    int64_t totalMs = 0;
    static constexpr auto members() {
      using R = Bucket;
      return Members{member("entries", &R::entries), member("kind", &R::kind),
                     member("label", &R::label), member("total_ms", &R::totalMs)};
    }
    TAVREL_RECORD(Bucket)
  };
  struct Payload {
    std::vector<Bucket> buckets;
    int64_t from = 0;
    std::string groupBy;
    int64_t to = 0;
    int64_t totalMs = 0;
    int64_t unclassifiedMs = 0;
    static constexpr auto members() {
      using R = Payload;
      return Members{
          member("buckets", &R::buckets),  member("from", &R::from),
          member("group_by", &R::groupBy), member("to", &R::to),
          member("total_ms", &R::totalMs), member("unclassified_ms", &R::unclassifiedMs)};
    }
    TAVREL_RECORD(Payload)
  };
};

}  // namespace tavrel::cli
