// Helpers shared by the tests.
#include "support/test_support.h"
