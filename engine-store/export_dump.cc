// The export dump, written byte by byte from SQLite's buffers.
#include "engine-store/export_dump.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "platform/database.h"
#include "platform/record_statements.h"
#include "platform/text.h"

namespace tavrel::engine::StoreExportDump {

namespace {

constexpr size_t kChunk = 1048576;

void appendBase64(const unsigned char* p, size_t n, std::string& out) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (n - i == 1) {
    uint32_t v = p[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
}

void appendReal(double v, std::string& out) {
  if (std::isinf(v) || std::isnan(v)) {
    out += "null";
    return;
  }
  out += PyNumber::repr(v);
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

void appendString(std::string_view text, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::vector<std::string> exported(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<std::string> virtuals;
  for (const auto& [name, sql] : rows) {
    std::string head = sql.substr(0, 20);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "CREATE VIRTUAL TABLE") virtuals.push_back(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, sql] : rows) {
    bool skip = std::find(virtuals.begin(), virtuals.end(), name) != virtuals.end();
    for (const std::string& v : virtuals) {
      for (const char* suffix : {"_data", "_idx", "_docsize", "_config"}) {
        skip = skip || name == v + suffix;
      }
    }
    if (!skip) out.push_back(name);
  }
  return out;
}

int64_t write(const std::string& path, const std::function<void(const std::string&)>& sink,
              const std::function<void()>& checkCancelled) {
  // 1. A private read-only connection.
  std::unique_ptr<platform::Database> db;
  try {
    platform::DatabaseConfiguration c;
    c.readonly = true;
    c.foreignKeysEnabled = false;
    c.busyTimeoutMs = 5000;
    c.prepareDatabase.push_back([](platform::Database& d) {
      d.execute("PRAGMA query_only=ON");
      d.execute("PRAGMA trusted_schema=OFF");
    });
    db = std::make_unique<platform::Database>(path, c);
  } catch (const platform::DatabaseError&) {
    throw Failure();
  }
  std::string buffer;
  int64_t count = 0;
  auto flush = [&](bool final) {
    if (!final && buffer.size() < kChunk) return;
    sink(buffer);
    buffer.clear();
  };
  try {
    db->inTransaction(platform::TransactionKind::deferred, [&] {
      // 3.1, 3.2. The tables.
      std::vector<std::pair<std::string, std::string>> catalogue;
      for (const platform::Row& row :
           db->fetchAll("SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                        "'sqlite\\_%' ESCAPE '\\' ORDER BY name")) {
        catalogue.push_back({row.getString("name"), row.getOptionalString("sql").value_or("")});
      }
      buffer += "{";
      std::vector<std::string> tables = exported(catalogue);
      for (size_t i = 0; i < tables.size(); ++i) {
        checkCancelled();
        if (i > 0) buffer += ",";
        appendString(tables[i], buffer);
        buffer += ":[";
        const std::string quoted = platform::quoteIdentifier(tables[i]);
        std::string query = "SELECT * FROM " + quoted;
        {
          Statement probe;
          if (sqlite3_prepare_v2(db->raw(), ("SELECT rowid FROM " + quoted + " LIMIT 1").c_str(),
                                 -1, &probe.stmt, nullptr) == SQLITE_OK &&
              sqlite3_step(probe.stmt) == SQLITE_ROW) {
            query += " ORDER BY rowid";
          }
        }
        Statement s;
        if (sqlite3_prepare_v2(db->raw(), query.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
          throw Failure();
        }
        const int columns = sqlite3_column_count(s.stmt);
        bool first = true;
        int rc;
        while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
          if (!first) buffer += ",";
          first = false;
          buffer += "{";
          for (int c = 0; c < columns; ++c) {
            if (c > 0) buffer += ",";
            appendString(sqlite3_column_name(s.stmt, c), buffer);
            buffer += ":";
            switch (sqlite3_column_type(s.stmt, c)) {
              case SQLITE_INTEGER:
                buffer += std::to_string(sqlite3_column_int64(s.stmt, c));
                break;
              case SQLITE_FLOAT:
                appendReal(sqlite3_column_double(s.stmt, c), buffer);
                break;
              case SQLITE_TEXT: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, c));
                if (p == nullptr) throw Failure();
                std::string_view text(p, static_cast<size_t>(sqlite3_column_bytes(s.stmt, c)));
                if (!platform::isWellFormedUTF8(text)) throw Failure();
                appendString(text, buffer);
                break;
              }
              case SQLITE_BLOB: {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s.stmt, c));
                buffer += "{\"base64\":\"";
                appendBase64(p, static_cast<size_t>(sqlite3_column_bytes(s.stmt, c)), buffer);
                buffer += "\"}";
                break;
              }
              default:
                buffer += "null";
            }
          }
          buffer += "}";
          ++count;
          if (count % 1024 == 0) checkCancelled();
          flush(false);
        }
        if (rc != SQLITE_DONE) throw Failure();
        buffer += "]";
      }
      buffer += "}";
    });
  } catch (const platform::DatabaseError&) {
    throw Failure();
  }
  // 4.
  flush(true);
  try {
    db->close();
  } catch (...) {
  }
  return count;
}

}  // namespace tavrel::engine::StoreExportDump
