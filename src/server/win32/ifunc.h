// IFunc and the identifiers of the library, the interface and the class, as
// widl declares them from the IDL that the method list generates. A TFunc
// whose methods do not match the interface does not compile against it.
#pragma once

#include "DraveltAX_h.h"
