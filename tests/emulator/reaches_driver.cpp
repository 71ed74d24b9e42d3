// Built only by the test that expects this include to be refused.
#include "core/hex.h"
