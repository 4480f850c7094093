// The old place of Auction/testing/TestAuction.h, for tests not yet moved to it.
#pragma once

#include "Auction/testing/TestAuction.h"
