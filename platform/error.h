// Remains for code not yet moved: the platform's errors are declared in platform_errors.h.
#pragma once
#include "platform/platform_errors.h"
