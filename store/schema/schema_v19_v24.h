// Data step of "v22-chat-threads", public so that its thread rule can be tested alone.
#pragma once

#include "platform/database.h"

namespace tavrel::store {

// Splits old chat turns into threads (`chat_turns.thread_id`, the `created_at` of a
// thread's first turn). The live conversation (archived = 0) becomes one thread whose id is
// its earliest `created_at`. Archived turns, in order of `created_at` then `id`, stay in the
// previous turn's thread while less than 30 minutes passed since it; otherwise they start a
// new one. Runs inside the caller's transaction; throws the first database error, and a
// DecodingError for an archived turn whose id or time is NULL or not an integer.
void backfillChatThreads(platform::Database& db);

}  // namespace tavrel::store
