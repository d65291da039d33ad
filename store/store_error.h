// Remains for code not yet moved: the store's errors are declared in store_errors.h.
#pragma once
#include "store/store_errors.h"
