#include "platform/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace tavrel::platform {
namespace {

// Marks the queue whose body is running on this thread, to refuse re-entrant accesses.
thread_local const DatabaseQueue* tCurrentQueue = nullptr;

std::string typeNameOf(const DatabaseValue& v) {
  switch (v.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "TEXT";
    default:
      return "BLOB";
  }
}

[[noreturn]] void throwDecoding(DecodingError::Kind kind, std::string_view column,
                                std::string_view what) {
  throw DecodingError(
      kind, {std::string(column)},
      "could not decode column \"" + std::string(column) + "\": " + std::string(what));
}

}  // namespace

DatabaseValue dbValue(std::optional<int64_t> v) { return v ? DatabaseValue(*v) : DatabaseValue(); }

StatementArguments idArguments(const std::vector<int64_t>& ids,
                               std::initializer_list<DatabaseValue> before) {
  StatementArguments arguments(before);
  for (int64_t id : ids) arguments.append(id);
  return arguments;
}
DatabaseValue dbValue(std::optional<std::string> v) {
  return v ? DatabaseValue(std::move(*v)) : DatabaseValue();
}
DatabaseValue dbValue(std::optional<double> v) { return v ? DatabaseValue(*v) : DatabaseValue(); }

// ---- Row

namespace {

char foldASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders texts by their ASCII-lowercased bytes.
int compareFolded(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(foldASCII(a[i]));
    auto y = static_cast<unsigned char>(foldASCII(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

RowColumns::RowColumns(std::vector<std::string> names) : names_(std::move(names)) {
  byName_.resize(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) byName_[i] = static_cast<uint32_t>(i);
  byFoldedName_ = byName_;
  // Stable sorts keep equal names in column order, so a lookup finds the first of them.
  std::stable_sort(byName_.begin(), byName_.end(),
                   [&](uint32_t a, uint32_t b) { return names_[a] < names_[b]; });
  std::stable_sort(byFoldedName_.begin(), byFoldedName_.end(),
                   [&](uint32_t a, uint32_t b) { return compareFolded(names_[a], names_[b]) < 0; });
}

size_t RowColumns::indexOf(std::string_view name) const {
  auto exact = std::lower_bound(byName_.begin(), byName_.end(), name,
                                [&](uint32_t i, std::string_view n) { return names_[i] < n; });
  if (exact != byName_.end() && names_[*exact] == name) return *exact;
  auto folded = std::lower_bound(
      byFoldedName_.begin(), byFoldedName_.end(), name,
      [&](uint32_t i, std::string_view n) { return compareFolded(names_[i], n) < 0; });
  if (folded != byFoldedName_.end() && compareFolded(names_[*folded], name) == 0) return *folded;
  return npos;
}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<DatabaseValue> values)
    : columns_(columns ? std::make_shared<const RowColumns>(*columns) : nullptr),
      values_(std::move(values)) {}

Row::Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const std::vector<std::string>& Row::columnNames() const {
  static const std::vector<std::string> kEmpty;
  return columns_ ? columns_->names() : kEmpty;
}

size_t Row::indexOf(std::string_view name) const {
  return columns_ ? columns_->indexOf(name) : RowColumns::npos;
}

bool Row::hasColumn(std::string_view name) const {
  return indexOf(name) != static_cast<size_t>(-1);
}

const DatabaseValue& Row::value(std::string_view name) const {
  size_t i = indexOf(name);
  if (i == static_cast<size_t>(-1))
    throwDecoding(DecodingError::Kind::keyNotFound, name, "no such column in row");
  return values_[i];
}

const DatabaseValue& Row::value(size_t index) const {
  if (index >= values_.size()) {
    throw DecodingError(
        DecodingError::Kind::keyNotFound, {std::to_string(index)},
        "could not decode column " + std::to_string(index) + ": index out of range");
  }
  return values_[index];
}

bool Row::isNull(std::string_view name) const {
  return std::holds_alternative<std::monostate>(value(name));
}

// ---- ColumnCell

namespace {

std::string kindName(ColumnCell::Kind kind) {
  switch (kind) {
    case ColumnCell::Kind::missing:
    case ColumnCell::Kind::null:
      return "NULL";
    case ColumnCell::Kind::integer:
      return "INTEGER";
    case ColumnCell::Kind::real:
      return "REAL";
    case ColumnCell::Kind::text:
      return "TEXT";
    case ColumnCell::Kind::blob:
      return "BLOB";
  }
  return "NULL";
}

[[noreturn]] void throwMissing(std::string_view column) {
  throwDecoding(DecodingError::Kind::keyNotFound, column, "no such column in row");
}

[[noreturn]] void throwNull(std::string_view column) {
  throwDecoding(DecodingError::Kind::valueNotFound, column, "unexpected NULL");
}

ColumnCell cellOf(const DatabaseValue& v) {
  ColumnCell cell;
  switch (v.index()) {
    case 0:
      cell.kind = ColumnCell::Kind::null;
      break;
    case 1:
      cell.kind = ColumnCell::Kind::integer;
      cell.integer = std::get<int64_t>(v);
      break;
    case 2:
      cell.kind = ColumnCell::Kind::real;
      cell.real = std::get<double>(v);
      break;
    case 3:
      cell.kind = ColumnCell::Kind::text;
      cell.bytes = std::get<std::string>(v);
      break;
    default:
      cell.kind = ColumnCell::Kind::blob;
      cell.bytes = std::get<Blob>(v).bytes;
      break;
  }
  return cell;
}

}  // namespace

std::optional<int64_t> ColumnCell::optionalInt64(std::string_view column) const {
  switch (kind) {
    case Kind::missing:
      throwMissing(column);
    case Kind::null:
      return std::nullopt;
    case Kind::integer:
      return integer;
    case Kind::real:
      // SQLite stores whole REAL values it can represent exactly; accept those only.
      if (real >= -9.2233720368547758e18 && real < 9.2233720368547758e18 &&
          static_cast<double>(static_cast<int64_t>(real)) == real) {
        return static_cast<int64_t>(real);
      }
      break;
    default:
      break;
  }
  throwDecoding(DecodingError::Kind::typeMismatch, column,
                "expected an integer, found " + kindName(kind));
}

std::optional<double> ColumnCell::optionalDouble(std::string_view column) const {
  switch (kind) {
    case Kind::missing:
      throwMissing(column);
    case Kind::null:
      return std::nullopt;
    case Kind::integer:
      return static_cast<double>(integer);
    case Kind::real:
      return real;
    default:
      throwDecoding(DecodingError::Kind::typeMismatch, column,
                    "expected a number, found " + kindName(kind));
  }
}

std::optional<std::string_view> ColumnCell::optionalText(std::string_view column) const {
  switch (kind) {
    case Kind::missing:
      throwMissing(column);
    case Kind::null:
      return std::nullopt;
    case Kind::text:
    case Kind::blob:  // text stored as a blob
      return bytes;
    default:
      throwDecoding(DecodingError::Kind::typeMismatch, column,
                    "expected a text, found " + kindName(kind));
  }
}

int64_t ColumnCell::int64(std::string_view column) const {
  if (kind == Kind::integer) return integer;
  std::optional<int64_t> v = optionalInt64(column);
  if (!v) throwNull(column);
  return *v;
}

double ColumnCell::number(std::string_view column) const {
  if (kind == Kind::real) return real;
  std::optional<double> v = optionalDouble(column);
  if (!v) throwNull(column);
  return *v;
}

std::string_view ColumnCell::text(std::string_view column) const {
  if (kind == Kind::text) return bytes;
  std::optional<std::string_view> v = optionalText(column);
  if (!v) throwNull(column);
  return *v;
}

DatabaseValue ColumnCell::value() const {
  switch (kind) {
    case Kind::integer:
      return integer;
    case Kind::real:
      return real;
    case Kind::text:
      return std::string(bytes);
    case Kind::blob:
      return Blob{std::string(bytes)};
    default:
      return std::monostate{};
  }
}

ColumnCell Row::cell(std::string_view name) const {
  size_t i = indexOf(name);
  return i == RowColumns::npos ? ColumnCell{} : cellOf(values_[i]);
}

ColumnCell Row::cell(size_t index) const {
  return index < values_.size() ? cellOf(values_[index]) : ColumnCell{};
}

int64_t Row::getInt64(std::string_view name) const { return cell(name).int64(name); }
std::optional<int64_t> Row::getOptionalInt64(std::string_view name) const {
  return cell(name).optionalInt64(name);
}
double Row::getDouble(std::string_view name) const { return cell(name).number(name); }
std::optional<double> Row::getOptionalDouble(std::string_view name) const {
  return cell(name).optionalDouble(name);
}
std::string Row::getString(std::string_view name) const {
  return std::string(cell(name).text(name));
}
std::optional<std::string> Row::getOptionalString(std::string_view name) const {
  std::optional<std::string_view> text = cell(name).optionalText(name);
  if (!text) return std::nullopt;
  return std::string(*text);
}
bool Row::getBool(std::string_view name) const { return getInt64(name) != 0; }
std::optional<bool> Row::getOptionalBool(std::string_view name) const {
  auto v = getOptionalInt64(name);
  if (!v) return std::nullopt;
  return *v != 0;
}
Blob Row::getBlob(std::string_view name) const {
  auto v = getOptionalBlob(name);
  if (!v) throwNull(name);
  return *v;
}
std::optional<Blob> Row::getOptionalBlob(std::string_view name) const {
  const DatabaseValue& v = value(name);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* b = std::get_if<Blob>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return Blob{*s};
  throwDecoding(DecodingError::Kind::typeMismatch, name, "expected a blob, found " + typeNameOf(v));
}

int64_t Row::getInt64(size_t index) const {
  return cellOf(value(index)).int64(std::to_string(index));
}
std::optional<int64_t> Row::getOptionalInt64(size_t index) const {
  return cellOf(value(index)).optionalInt64(std::to_string(index));
}
std::string Row::getString(size_t index) const {
  return std::string(cellOf(value(index)).text(std::to_string(index)));
}
std::optional<std::string> Row::getOptionalString(size_t index) const {
  std::optional<std::string_view> text = cellOf(value(index)).optionalText(std::to_string(index));
  if (!text) return std::nullopt;
  return std::string(*text);
}
double Row::getDouble(size_t index) const {
  return cellOf(value(index)).number(std::to_string(index));
}

// ---- Statement

// ---- StatementPool

namespace {

// Whether a statement's text begins with a keyword that changes the names statements are
// compiled against: the schema (CREATE, DROP, ALTER) or the attached databases.
bool changesNames(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == ';') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < sql.size() &&
         ((sql[end] >= 'A' && sql[end] <= 'Z') || (sql[end] >= 'a' && sql[end] <= 'z'))) {
    ++end;
  }
  std::string word;
  for (char c : sql.substr(i, end - i)) word.push_back(foldASCII(c));
  return word == "create" || word == "drop" || word == "alter" || word == "attach" ||
         word == "detach";
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

// Compiled statements of one connection kept for their text between uses. Shared between
// the connection and the statements it hands out: a statement that outlives its connection
// finds the pool closed and finalises itself.
struct StatementPool {
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    std::shared_ptr<const RowColumns> columns;
    int compilation = 0;
    uint64_t lastUse = 0;
  };
  // Enough for every fixed text a store area runs; texts built per call (id lists of every
  // length) take the least recently used places.
  static constexpr size_t kCapacity = 160;

  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept;
  uint64_t clock = 0;
  bool open = true;

  ~StatementPool() { clear(); }

  void clear() {
    for (auto& [text, k] : kept) sqlite3_finalize(k.stmt);
    kept.clear();
  }

  void close() {
    clear();
    open = false;
  }

  // The kept statement for `sql`, taken out of the pool, with its text; none when there is
  // none.
  std::optional<std::pair<std::string, Kept>> take(std::string_view sql) {
    auto it = kept.find(sql);
    if (it == kept.end()) return std::nullopt;
    auto node = kept.extract(it);
    return std::pair<std::string, Kept>(std::move(node.key()), node.mapped());
  }

  // Takes back a statement that its owner is done with (already reset).
  void giveBack(std::string sql, Kept k) {
    if (!open || changesNames(sql)) {
      sqlite3_finalize(k.stmt);
      if (open && changesNames(sql)) clear();
      return;
    }
    if (kept.count(sql) != 0) {  // the same text was in use twice at once
      sqlite3_finalize(k.stmt);
      return;
    }
    if (kept.size() >= kCapacity) {
      auto oldest = kept.begin();
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      sqlite3_finalize(oldest->second.stmt);
      kept.erase(oldest);
    }
    k.lastUse = ++clock;
    kept.emplace(std::move(sql), std::move(k));
  }
};

Statement::Statement(Database& db, sqlite3_stmt* stmt, std::string sql,
                     std::shared_ptr<StatementPool> pool, std::shared_ptr<const RowColumns> columns)
    : db_(&db),
      stmt_(stmt),
      sql_(std::move(sql)),
      pool_(std::move(pool)),
      columns_(std::move(columns)) {
  if (columns_) columnsCompilation_ = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (!pool_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  StatementPool::Kept k;
  k.stmt = stmt_;
  if (columns_ &&
      columnsCompilation_ == sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0)) {
    k.columns = std::move(columns_);
    k.compilation = columnsCompilation_;
  }
  pool_->giveBack(std::move(sql_), std::move(k));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::bind(int index, const DatabaseValue& value) {
  int rc = SQLITE_OK;
  switch (value.index()) {
    case 0:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case 1:
      rc = sqlite3_bind_int64(stmt_, index, std::get<int64_t>(value));
      break;
    case 2:
      rc = sqlite3_bind_double(stmt_, index, std::get<double>(value));
      break;
    case 3: {
      const auto& s = std::get<std::string>(value);
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      const auto& b = std::get<Blob>(value);
      rc = sqlite3_bind_blob64(stmt_, index, b.bytes.data(), b.bytes.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) db_->throwError(rc, sql_);
}

void Statement::bind(std::string_view name, const DatabaseValue& value) {
  std::string n(name);
  int index = sqlite3_bind_parameter_index(stmt_, n.c_str());
  if (index == 0) {
    throw DatabaseError(SQLITE_RANGE, "no parameter named " + n, sql_);
  }
  bind(index, value);
}

void Statement::bind(const StatementArguments& arguments) {
  reset();
  int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<size_t>(expected) != arguments.values().size()) {
    throw DatabaseError(SQLITE_RANGE,
                        "wrong number of statement arguments: expected " +
                            std::to_string(expected) + ", got " +
                            std::to_string(arguments.values().size()),
                        sql_);
  }
  int i = 1;
  for (const auto& v : arguments.values()) bind(i++, v);
}

bool Statement::step() {
  db_->checkWriteAllowed(stmt_, sql_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  int code = sqlite3_extended_errcode(db_->raw());
  std::string message = sqlite3_errmsg(db_->raw());
  sqlite3_reset(stmt_);
  throw DatabaseError(code == SQLITE_OK ? rc : code, message, sql_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

const std::shared_ptr<const RowColumns>& Statement::columns() const {
  // A statement that SQLite compiled again (after a schema change) may have other columns.
  int compilation = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (!columns_ || compilation != columnsCompilation_) {
    columnsCompilation_ = compilation;
    int n = sqlite3_column_count(stmt_);
    std::vector<std::string> names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
      const char* c = sqlite3_column_name(stmt_, i);
      names.emplace_back(c ? c : "");
    }
    columns_ = std::make_shared<const RowColumns>(std::move(names));
  }
  return columns_;
}

namespace {

// Stores a text or blob column into a value slot, reusing the slot's buffer when it already
// holds one of that kind.
template <class Kind>
void assignBytes(DatabaseValue& slot, const char* p, int len) {
  std::string_view bytes(p ? p : "", p ? static_cast<size_t>(len) : 0);
  if constexpr (std::is_same_v<Kind, std::string>) {
    if (auto* s = std::get_if<std::string>(&slot)) {
      s->assign(bytes);
      return;
    }
    slot.emplace<std::string>(bytes);
  } else {
    if (auto* b = std::get_if<Blob>(&slot)) {
      b->bytes.assign(bytes);
      return;
    }
    slot.emplace<Blob>(Blob{std::string(bytes)});
  }
}

}  // namespace

void Statement::readRow(Row& row) const {
  int n = sqlite3_column_count(stmt_);
  if (row.columns_ != columns()) row.columns_ = columns_;
  row.values_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    DatabaseValue& slot = row.values_[static_cast<size_t>(i)];
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        slot = int64_t{sqlite3_column_int64(stmt_, i)};
        break;
      case SQLITE_FLOAT:
        slot = sqlite3_column_double(stmt_, i);
        break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        assignBytes<std::string>(slot, p, sqlite3_column_bytes(stmt_, i));
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        assignBytes<Blob>(slot, p, sqlite3_column_bytes(stmt_, i));
        break;
      }
      default:
        slot = std::monostate{};
        break;
    }
  }
}

ColumnCell Statement::cell(size_t index) const {
  ColumnCell cell;
  if (index >= static_cast<size_t>(sqlite3_column_count(stmt_))) return cell;
  const int i = static_cast<int>(index);
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      cell.kind = ColumnCell::Kind::integer;
      cell.integer = sqlite3_column_int64(stmt_, i);
      break;
    case SQLITE_FLOAT:
      cell.kind = ColumnCell::Kind::real;
      cell.real = sqlite3_column_double(stmt_, i);
      break;
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      cell.kind = ColumnCell::Kind::text;
      if (p != nullptr) cell.bytes = {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      cell.kind = ColumnCell::Kind::blob;
      if (p != nullptr) cell.bytes = {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
      break;
    }
    default:
      cell.kind = ColumnCell::Kind::null;
      break;
  }
  return cell;
}

Row Statement::row() const {
  Row row;
  readRow(row);
  return row;
}

void Statement::run() {
  while (step()) {
  }
  sqlite3_reset(stmt_);
}

std::vector<Row> Statement::fetchAll() {
  std::vector<Row> rows;
  while (step()) rows.push_back(row());
  sqlite3_reset(stmt_);
  return rows;
}

// ---- Database

Database::Database(const std::string& path, const DatabaseConfiguration& configuration)
    : path_(path), configuration_(configuration), pool_(std::make_shared<StatementPool>()) {
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  if (configuration.readonly) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (configuration.createIfMissing) flags |= SQLITE_OPEN_CREATE;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    if (db) sqlite3_close_v2(db);
    throw DatabaseError(code, message + " (" + path + ")");
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  try {
    if (configuration.busyTimeoutMs > 0) sqlite3_busy_timeout(db_, configuration.busyTimeoutMs);
    if (configuration.noCheckpointOnClose) {
      sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (configuration.foreignKeysEnabled) execute("PRAGMA foreign_keys = ON");
    for (const auto& hook : configuration.prepareDatabase) hook(*this);
  } catch (...) {
    statementCache_.clear();
    pool_->close();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  statementCache_.clear();
  pool_->close();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Database::clearSchemaCache() {
  statementCache_.clear();
  pool_->clear();
}

void Database::throwError(int code, std::string_view sql) const {
  int extended = db_ ? sqlite3_extended_errcode(db_) : code;
  std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  if ((extended & 0xff) != (code & 0xff)) {
    extended = code;
    message = sqlite3_errstr(code);
  }
  throw DatabaseError(extended, message, std::string(sql));
}

namespace {

// Whether a statement's program opens a write transaction, read from its EXPLAIN listing
// (columns addr, opcode, p1, p2, …; the Transaction opcode's p2 is not 0 for a write).
// That is exactly what PRAGMA query_only refuses; sqlite3_stmt_readonly is also false for
// checkpoints and journal-mode pragmas, which write no content. A statement that cannot be
// listed counts as a write.
bool opensWriteTransaction(sqlite3* db, sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  if (sql == nullptr) return true;
  const std::string text = std::string("EXPLAIN ") + sql;
  sqlite3_stmt* listing = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &listing, nullptr) !=
          SQLITE_OK ||
      listing == nullptr) {
    sqlite3_finalize(listing);
    return true;
  }
  bool writes = false;
  int rc;
  while ((rc = sqlite3_step(listing)) == SQLITE_ROW) {
    const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(listing, 1));
    if (opcode != nullptr && std::strcmp(opcode, "Transaction") == 0 &&
        sqlite3_column_int(listing, 3) != 0) {
      writes = true;
      break;
    }
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) writes = true;
  sqlite3_finalize(listing);
  return writes;
}

}  // namespace

void Database::checkWriteAllowed(sqlite3_stmt* stmt, std::string_view sql) const {
  // Only a statement that has not started is checked: one already stepping passed the check
  // when it started. sqlite3_stmt_readonly is true for every statement that cannot write
  // (the common case, answered at once); the others are refused when their program opens a
  // write transaction (triggers included). An EXPLAIN only lists a program and never runs
  // it.
  if (writesRefused_ && sqlite3_stmt_busy(stmt) == 0 && sqlite3_stmt_readonly(stmt) == 0 &&
      sqlite3_stmt_isexplain(stmt) == 0 && opensWriteTransaction(db_, stmt)) {
    throw DatabaseError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY), std::string(sql));
  }
}

std::unique_ptr<Statement> Database::prepare(std::string_view sql) {
  if (db_ == nullptr) throw DatabaseError(SQLITE_MISUSE, "Connection is closed", std::string(sql));
  if (auto kept = pool_->take(sql)) {
    return std::unique_ptr<Statement>(new Statement(
        *this, kept->second.stmt, std::move(kept->first), pool_, std::move(kept->second.columns)));
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Kept statements live long: PERSISTENT keeps them out of the connection's small-allocation
  // arena.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) throwError(rc, sql);
  if (stmt == nullptr) {
    throw DatabaseError(SQLITE_MISUSE, "empty statement", std::string(sql));
  }
  // Only white space and comments may follow the one statement.
  if (tail != nullptr) {
    std::string_view rest(tail, sql.data() + sql.size() - tail);
    sqlite3_stmt* extra = nullptr;
    const char* extraTail = nullptr;
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos &&
        sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &extra, &extraTail) ==
            SQLITE_OK &&
        extra != nullptr) {
      sqlite3_finalize(extra);
      sqlite3_finalize(stmt);
      throw DatabaseError(SQLITE_MISUSE, "multiple statements found", std::string(sql));
    }
  }
  return std::unique_ptr<Statement>(new Statement(*this, stmt, std::string(sql), pool_));
}

Statement& Database::cachedStatement(const std::string& sql) {
  auto it = statementCache_.find(sql);
  if (it != statementCache_.end()) {
    it->second->reset();
    return *it->second;
  }
  auto stmt = prepare(sql);
  Statement& ref = *stmt;
  statementCache_.emplace(sql, std::move(stmt));
  return ref;
}

void Database::execute(std::string_view sql, const StatementArguments& arguments) {
  auto stmt = prepare(sql);
  stmt->bind(arguments);
  stmt->run();
}

void Database::executeScript(std::string_view sql) {
  if (db_ == nullptr) throw DatabaseError(SQLITE_MISUSE, "Connection is closed", std::string(sql));
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) throwError(rc, std::string_view(p, end - p));
    if (stmt == nullptr) break;  // only white space or comments remain
    std::string text(p, tail ? tail - p : end - p);
    Statement s(*this, stmt, text, pool_);
    s.run();
    p = tail ? tail : end;
  }
}

std::vector<Row> Database::fetchAll(std::string_view sql, const StatementArguments& arguments) {
  auto stmt = prepare(sql);
  stmt->bind(arguments);
  return stmt->fetchAll();
}

std::optional<Row> Database::fetchOne(std::string_view sql, const StatementArguments& arguments) {
  auto stmt = prepare(sql);
  stmt->bind(arguments);
  if (!stmt->step()) return std::nullopt;
  return stmt->row();
}

std::optional<int64_t> Database::fetchInt64(std::string_view sql,
                                            const StatementArguments& arguments) {
  auto row = fetchOne(sql, arguments);
  if (!row || row->size() == 0) return std::nullopt;
  return row->getOptionalInt64(size_t{0});
}

std::optional<std::string> Database::fetchString(std::string_view sql,
                                                 const StatementArguments& arguments) {
  auto row = fetchOne(sql, arguments);
  if (!row || row->size() == 0) return std::nullopt;
  return row->getOptionalString(size_t{0});
}

void Database::forEachRow(std::string_view sql, const StatementArguments& arguments,
                          const std::function<void(const Statement&)>& onRow) {
  auto stmt = prepare(sql);
  stmt->bind(arguments);
  while (stmt->step()) onRow(*stmt);
}

int64_t Database::lastInsertedRowID() const { return sqlite3_last_insert_rowid(db_); }
int64_t Database::changesCount() const { return sqlite3_changes64(db_); }
bool Database::isInsideTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

bool Database::tableExists(std::string_view name) {
  return fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                  {std::string(name)})
      .has_value();
}

std::vector<std::string> Database::columnNames(std::string_view table) {
  std::vector<std::string> names;
  for (const auto& row : fetchAll("SELECT name FROM pragma_table_info(?)", {std::string(table)})) {
    names.push_back(row.getString("name"));
  }
  return names;
}

void Database::inTransaction(TransactionKind kind, const std::function<void()>& body) {
  const char* begin = kind == TransactionKind::immediate   ? "BEGIN IMMEDIATE TRANSACTION"
                      : kind == TransactionKind::exclusive ? "BEGIN EXCLUSIVE TRANSACTION"
                                                           : "BEGIN DEFERRED TRANSACTION";
  execute(begin);
  try {
    body();
  } catch (...) {
    if (isInsideTransaction()) {
      try {
        execute("ROLLBACK TRANSACTION");
      } catch (...) {
      }
    }
    throw;
  }
  // A body may have ended the transaction itself (for example after an error it handled).
  if (isInsideTransaction()) {
    try {
      execute("COMMIT TRANSACTION");
    } catch (...) {
      if (isInsideTransaction()) {
        try {
          execute("ROLLBACK TRANSACTION");
        } catch (...) {
        }
      }
      throw;
    }
  }
}

void Database::inSavepoint(const std::function<void()>& body) {
  std::string name = "tavrel_sp" + std::to_string(++savepointDepth_);
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{savepointDepth_};
  execute("SAVEPOINT " + name);
  try {
    body();
  } catch (...) {
    try {
      execute("ROLLBACK TO SAVEPOINT " + name);
      execute("RELEASE SAVEPOINT " + name);
    } catch (...) {
    }
    throw;
  }
  execute("RELEASE SAVEPOINT " + name);
}

void Database::close() {
  if (db_ == nullptr) return;
  statementCache_.clear();
  pool_->clear();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) throwError(rc);
  db_ = nullptr;
  pool_->close();
}

// ---- DatabaseQueue

DatabaseQueue::DatabaseQueue(const std::string& path, const DatabaseConfiguration& configuration)
    : path_(path),
      configuration_(configuration),
      db_(std::make_unique<Database>(path, configuration)) {}

DatabaseQueue::~DatabaseQueue() = default;

bool DatabaseQueue::isClosed() const {
  std::lock_guard lock(mu_);
  return !db_ || !db_->isOpen();
}

void DatabaseQueue::close() {
  if (tCurrentQueue == this) {
    throw DatabaseError(SQLITE_MISUSE, "Database queue closed from inside one of its accesses");
  }
  std::lock_guard lock(mu_);
  if (db_) db_->close();
}

void DatabaseQueue::run(Door door, const std::function<void(Database&)>& body) {
  if (tCurrentQueue == this) {
    throw DatabaseError(SQLITE_MISUSE, "Database queue accessed re-entrantly");
  }
  std::lock_guard lock(mu_);
  if (!db_ || !db_->isOpen()) throw DatabaseError(SQLITE_MISUSE, "Connection is closed");
  Database& db = *db_;
  struct Mark {
    const DatabaseQueue* previous;
    explicit Mark(const DatabaseQueue* q) : previous(tCurrentQueue) { tCurrentQueue = q; }
    ~Mark() { tCurrentQueue = previous; }
  } mark(this);

  switch (door) {
    case Door::plain:
      body(db);
      return;
    case Door::write:
      db.inTransaction([&] { body(db); });
      return;
    case Door::read: {
      // A read runs in one deferred transaction with writes refused for its length. A
      // connection opened read-only refuses writes already (TEMP tables stay usable there).
      if (configuration_.readonly) {
        db.inTransaction(TransactionKind::deferred, [&] { body(db); });
        return;
      }
      struct Refusal {
        Database& db;
        explicit Refusal(Database& d) : db(d) { db.setWritesRefused(true); }
        ~Refusal() { db.setWritesRefused(false); }
      } refusal(db);
      db.inTransaction(TransactionKind::deferred, [&] { body(db); });
      return;
    }
  }
}

}  // namespace tavrel::platform
