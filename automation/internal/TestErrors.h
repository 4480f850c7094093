// The old place of automation/testing/TestErrors.h, for tests not yet moved to it.
#pragma once

#include "automation/testing/TestErrors.h"
