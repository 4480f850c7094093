// The old place of Common/testing/TestCalls.h, for tests not yet moved to it.
#pragma once

#include "Common/testing/TestCalls.h"
