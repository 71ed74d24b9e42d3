#include "daxcli/system_names.h"

#include <iterator>

namespace dax::cli {
namespace {

struct Named {
  int32_t number;
  const char* name;
};

constexpr Named kSocketErrors[] = {
    {10004, "interrupted"},
    {10013, "permission denied"},
    {10022, "invalid argument"},
    {10024, "too many open files"},
    {10035, "operation would block"},
    {10038, "not a socket"},
    {10047, "address family not supported"},
    {10048, "address in use"},
    {10049, "address not available"},
    {10050, "network down"},
    {10051, "network unreachable"},
    {10052, "network reset"},
    {10053, "connection aborted"},
    {10054, "connection reset"},
    {10055, "no buffer space"},
    {10057, "not connected"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "host down"},
    {10065, "no route to host"},
    {11001, "host not found"},
    {11002, "name server busy, try again"},
    {11003, "name server failure"},
    {11004, "no address for the name"},
};

constexpr Named kDeviceErrors[] = {
    {2, "no such file or device"},
    {5, "access denied"},
    {6, "invalid handle"},
    {21, "device not ready"},
    {22, "device does not know the command"},
    {31, "device not functioning"},
    {87, "invalid parameter"},
    {995, "operation aborted"},
    {1117, "I/O device error"},
    {1121, "time-out"},
    {1167, "device not connected"},
};

const char* Lookup(const Named* begin, const Named* end, int32_t number) {
  for (const Named* n = begin; n != end; ++n) {
    if (n->number == number) return n->name;
  }
  return nullptr;
}

}  // namespace

const char* SystemCodeName(int32_t code) {
  if (const char* name = Lookup(std::begin(kSocketErrors), std::end(kSocketErrors), code))
    return name;
  // The serial link's failures carry the error number in their low 11 bits
  // under one of the 0xF000 to 0xF800 prefixes.
  if (code >= 0xF000 && code <= 0xFFFF)
    return Lookup(std::begin(kDeviceErrors), std::end(kDeviceErrors), code & 0x7FF);
  return nullptr;
}

}  // namespace dax::cli
