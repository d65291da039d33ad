// The export dump: the whole content of one engine database file as a single JSON document,
// for the engine's export of the user's data.
//
//   {"<table>":[{"<column>":<value>,...},...],...}
//
// Tables in name order, full-text tables and their shadow tables and sqlite_ tables left
// out; rows in rowid order (a table without rowid in its own order). Values: NULL null,
// INTEGER decimal, REAL the shortest round-trip digits (an infinity as null), TEXT a JSON
// string of its UTF-8 bytes, BLOB {"base64":"..."}. The file is read by path through a
// private read-only connection in one read transaction (a consistent snapshot while others
// write); output reaches `sink` in chunks of at least 1 MiB and the rest at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine-store/store_errors.h"

namespace tavrel::engine::StoreExportDump {

// Writes the document; returns the number of rows. Throws Failure, or the error of `sink`
// or `checkCancelled` unchanged.
int64_t write(const std::string& path, const std::function<void(const std::string&)>& sink,
              const std::function<void()>& checkCancelled);
// Appends the JSON string form of UTF-8 text.
void appendString(std::string_view text, std::string& buffer);
// The tables to export, from (name, sql) catalogue rows in name order.
std::vector<std::string> exported(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace tavrel::engine::StoreExportDump
