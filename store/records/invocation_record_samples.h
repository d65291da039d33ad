// Sample records of store/records/invocation_record.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/invocation_record.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<InvocationRecord> {
  static InvocationRecord full() {
    return {.id = 34,
            .at = 1000,
            .gesture = "double_tap",
            .appBundleID = "com.apple.mail",
            .domain = "mail.example.com",
            .focusedRole = "AXTextArea",
            .register_ = "formal",
            .fieldChars = 120,
            .selectionChars = 10,
            .prior = "polish_field",
            .act = "rewrite_selection",
            .source = "model",
            .proposed = "rewrite_selection",
            .confidence = 0.85,
            .model = "m-1",
            .latencyMs = 300,
            .candidateSet = "a|b",
            .policyVersion = "p2",
            .questionVersion = "q3",
            .labelID = 77,
            .outcome = "written",
            .totalMs = 900,
            .correction = "confirmed",
            .correctionAt = 2000};
  }
  static InvocationRecord minimal() {
    return {.at = 1000,
            .gesture = "tap",
            .appBundleID = "app",
            .focusedRole = "",
            .register_ = "unknown",
            .prior = "do_task",
            .act = "do_task",
            .source = "rules",
            .candidateSet = "",
            .policyVersion = "p",
            .questionVersion = "q"};
  }
};

}  // namespace tavrel::store::testing
