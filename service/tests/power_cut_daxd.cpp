// Linked into daxd_power_cut, the test build of daxd: its journal goes
// through the power-cut layer when the test names a control file. The
// packaged daxd has no such layer.
#include <cstdlib>

#include "power_cut_vfs.h"

namespace {

// Before main(), so that no database is opened on another layer.
const bool kInstalled =
    dax::service::test::InstallPowerCutVfs(std::getenv(dax::service::test::kPowerCutEnv));

}  // namespace
