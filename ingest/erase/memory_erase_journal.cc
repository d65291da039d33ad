#include "ingest/erase/memory_erase_journal.h"

#include "engine-core/digest.h"
#include "platform/uuid.h"

namespace tavrel::ingest {

using engine::MemoryEraseDatabaseBinding;
using engine::MemoryErasePlanningError;
using engine::MemoryEraseSchemaStamp;
using engine::MemoryEraseSQLSelection;

namespace {

constexpr int64_t kEnvelopeLimit = MemoryEraseEncoding::envelopeLimit;

// The plan files' order key: run identifier, "/", the kind's index.
std::string fileKey(const RunErasePlan::File& f) {
  return f.runID + "/" + std::to_string(static_cast<int>(f.kind));
}

}  // namespace

MemoryEraseJournal::MemoryEraseJournal(const std::string& root, const std::string& accountID,
                                       RunEraseObserver checkpoint)
    : storage_(root, accountID, std::move(checkpoint)) {}

std::optional<MemoryEraseJournal::Loaded> MemoryEraseJournal::loadEnvelope() {
  storage_.currentRoot();
  auto document = storage_.openDocument();
  if (!document) return std::nullopt;
  std::vector<uint8_t> bytes = RunEraseIO::read(document->first, document->second, kEnvelopeLimit);
  MemoryEraseEnvelope envelope = MemoryEraseEncoding::decode(bytes);
  validate(envelope);
  // A state read from the journal is durable before anything acts on it.
  storage_.durable(document->first);
  return Loaded{std::move(envelope), std::move(bytes)};
}

void MemoryEraseJournal::validate(const MemoryEraseEnvelope& e) {
  storage_.currentRoot();
  if (e.version != 2 || e.accountID != storage_.account()) throw RunEraseError::invalidPlan();
  // An envelope written for another folder, or for a copy of this one, is refused.
  if (storage_.rootIdentity() != e.root) throw RunEraseError::invalidPlan();
  if (const MemoryEraseReceipt* r = e.completed()) {
    if (r->planDigest.size() != 32) throw RunEraseError::invalidPlan();
    r->counts.validate();
    return;
  }
  const MemoryEraseEnvelope::Pending& p = *e.pending();
  try {
    p.sql.validateSplit();
  } catch (const MemoryErasePlanningError&) {
    throw RunEraseError::invalidPlan();
  }
  if (p.sql.rows.empty() && !p.sql.dirtyFrom && p.files.empty()) throw RunEraseError::invalidPlan();
  if (p.databases.empty() || p.databases.size() > 1024 || !p.databases.front().database.primary) {
    throw RunEraseError::invalidPlan();
  }
  for (size_t i = 0; i < p.databases.size(); ++i) {
    const MemoryEraseDatabaseBinding& b = p.databases[i];
    try {
      b.database.validate();
      b.schema.validate();
    } catch (const MemoryErasePlanningError&) {
      throw RunEraseError::invalidPlan();
    }
    MemoryEraseSchemaStamp::Kind expected = b.database.primary
                                                ? MemoryEraseSchemaStamp::Kind::memory
                                                : MemoryEraseSchemaStamp::Kind::raw;
    if (b.schema.kind_ != expected) throw RunEraseError::invalidPlan();
    if (i > 0 && !(p.databases[i - 1].database.order() < b.database.order()))
      throw RunEraseError::invalidPlan();
  }
  for (const MemoryEraseSQLSelection::Rows& rows : p.sql.rows) {
    bool bound = false;
    for (const MemoryEraseDatabaseBinding& b : p.databases)
      bound = bound || b.database == rows.database;
    if (!bound) throw RunEraseError::invalidPlan();
  }
  RunErasePlan::validateFiles(p.files, true);
  for (size_t i = 1; i < p.files.size(); ++i) {
    if (!(fileKey(p.files[i - 1]) < fileKey(p.files[i]))) throw RunEraseError::invalidPlan();
  }
  MemoryEraseEncoding::encode(p.files, MemoryEraseEncoding::filesLimit);
}

std::optional<PreparedMemoryErase> MemoryEraseJournal::prepare(
    const MemoryEraseSQLSelection& sql,
    const std::vector<engine::MemoryEraseDatabaseObservation>& databases,
    const std::vector<RunEraseInput>& files) {
  std::optional<Loaded> current = loadEnvelope();
  if (current && current->envelope.pending()) throw RunEraseError::pendingOperation();
  try {
    sql.validateSplit();
  } catch (const MemoryErasePlanningError&) {
    throw RunEraseError::invalidPlan();
  }
  std::vector<MemoryEraseDatabaseBinding> bindings = storage_.bind(databases);
  std::vector<RunErasePlan::File> planFiles = storage_.prepareFiles(files);
  if (sql.rows.empty() && !sql.dirtyFrom && planFiles.empty()) return std::nullopt;
  MemoryEraseEnvelope envelope;
  envelope.version = 2;
  envelope.operationID = platform::makeUUID();
  envelope.accountID = storage_.account();
  envelope.root = storage_.rootIdentity();
  envelope.state = MemoryEraseEnvelope::Pending{sql, std::move(bindings), std::move(planFiles)};
  validate(envelope);
  MemoryEraseEncoding::encode(envelope, kEnvelopeLimit);
  PreparedMemoryErase prepared{std::move(envelope), std::nullopt};
  if (current) prepared.previousState = engine::Hashlib::sha256(current->bytes);
  return prepared;
}

void MemoryEraseJournal::publish(const PreparedMemoryErase& prepared) {
  validate(prepared.envelope);
  const MemoryEraseEnvelope::Pending* p = prepared.envelope.pending();
  if (p == nullptr) throw RunEraseError::invalidPlan();
  checkInputs(*p);
  std::vector<uint8_t> bytes = MemoryEraseEncoding::encode(prepared.envelope, kEnvelopeLimit);
  std::optional<Loaded> current = loadEnvelope();
  if (current && current->bytes == bytes) return;  // already published
  if (current.has_value() != prepared.previousState.has_value() ||
      (current && engine::Hashlib::sha256(current->bytes) != *prepared.previousState)) {
    throw RunEraseError::pendingOperation();
  }
  if (current && current->envelope.pending()) throw RunEraseError::pendingOperation();
  storage_.publishCompound(bytes, prepared.previousState);
}

MemoryEraseJournalState MemoryEraseJournal::state() {
  std::optional<Loaded> current = loadEnvelope();
  if (!current) return {};
  if (const MemoryEraseReceipt* r = current->envelope.completed()) {
    return {MemoryEraseJournalState::Kind::completed, current->envelope.operationID, *r};
  }
  return {MemoryEraseJournalState::Kind::pending, current->envelope.operationID, std::nullopt};
}

MemoryEraseJournal::Loaded MemoryEraseJournal::pending(const std::string& operationID) {
  std::optional<Loaded> current = loadEnvelope();
  if (!current || current->envelope.operationID != operationID || !current->envelope.pending()) {
    throw RunEraseError::invalidPlan();
  }
  return std::move(*current);
}

void MemoryEraseJournal::checkInputs(const MemoryEraseEnvelope::Pending& p) {
  std::vector<RunEraseStorage::Database> inventory = storage_.databaseInventory();
  if (inventory.size() != p.databases.size()) throw RunEraseError::changedFile();
  for (size_t i = 0; i < inventory.size(); ++i) {
    if (!(inventory[i] == p.databases[i].database)) throw RunEraseError::changedFile();
  }
  for (const MemoryEraseDatabaseBinding& b : p.databases) storage_.checkDatabase(b, false);
  for (const RunErasePlan::File& f : p.files)
    storage_.checkedBytes(storage_.openRun(f.runID, f.kind, false), f);
}

MemoryEraseRecoveryPlan MemoryEraseJournal::recovery(const std::string& operationID) {
  Loaded loaded = pending(operationID);
  const MemoryEraseEnvelope::Pending& p = *loaded.envelope.pending();
  checkInputs(p);
  return {operationID, p.sql, p.databases,
          engine::Hashlib::sha256(MemoryEraseEncoding::encode(loaded.envelope, kEnvelopeLimit)),
          engine::Hashlib::sha256(MemoryEraseEncoding::encode(p.databases, kEnvelopeLimit))};
}

int64_t MemoryEraseJournal::replayFiles(const std::string& operationID, int64_t chunkSize) {
  Loaded loaded = pending(operationID);
  checkInputs(*loaded.envelope.pending());
  return storage_.replayFiles(loaded.envelope.pending()->files, chunkSize);
}

MemoryEraseReceipt MemoryEraseJournal::complete(
    const engine::MemoryEraseSQLCompletion& completion) {
  std::optional<Loaded> current = loadEnvelope();
  if (!current || current->envelope.operationID != completion.operationID)
    throw RunEraseError::invalidPlan();
  if (const MemoryEraseReceipt* r = current->envelope.completed()) {
    if (r->planDigest != completion.planDigest) throw RunEraseError::invalidPlan();
    return *r;
  }
  const MemoryEraseEnvelope::Pending& p = *current->envelope.pending();
  if (engine::Hashlib::sha256(MemoryEraseEncoding::encode(current->envelope, kEnvelopeLimit)) !=
          completion.planDigest ||
      engine::Hashlib::sha256(MemoryEraseEncoding::encode(p.databases, kEnvelopeLimit)) !=
          completion.databaseDigest) {
    throw RunEraseError::invalidPlan();
  }
  checkInputs(p);
  // The ranges must have been blanked before completion.
  for (const RunErasePlan::File& f : p.files) {
    RunEraseFD fd = storage_.openRun(f.runID, f.kind, true);
    if (!RunErasePlan::rangesBlank(storage_.checkedBytes(fd, f), f))
      throw RunEraseError::changedFile();
    RunEraseIO::sync(fd);
  }
  // The caller's deletions are durable before the receipt is written.
  for (const MemoryEraseDatabaseBinding& b : p.databases) storage_.checkDatabase(b, true);
  MemoryEraseReceipt receipt{completion.planDigest, countsOf(p)};
  MemoryEraseEnvelope done{2, current->envelope.operationID, current->envelope.accountID,
                           current->envelope.root, receipt};
  validate(done);
  std::vector<uint8_t> bytes = MemoryEraseEncoding::encode(done, kEnvelopeLimit);
  storage_.publishCompound(bytes, engine::Hashlib::sha256(current->bytes));
  return receipt;
}

}  // namespace tavrel::ingest
