// Sample records for the stored-record tests.
//
// Each record family keeps its samples beside its header, in `<family>_samples.h`, as
// specialisations of `Samples`: `full()` sets every member (optionals present, non-ASCII text
// included); `minimal()` leaves every optional absent. A new family adds its samples file,
// includes it in store/records/records_test_support.h and lists its records in
// store/records/records_test.cc, whose tests then check the family's row and JSON coding against
// the migrated schema.
#pragma once

namespace tavrel::store::testing {

template <class R>
struct Samples;

}  // namespace tavrel::store::testing
