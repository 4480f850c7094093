// The old place of automation/testing/TestDates.h, for tests not yet moved to it.
#pragma once

#include "automation/testing/TestDates.h"
