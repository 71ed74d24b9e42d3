// The worker process: drives one register, one job at a time in arrival
// order, and tells the main process what it is doing as JSON lines:
//   main -> worker: {"init":{register, password, journal}} once, then {"wake":1}
//   worker -> main: {"ev":"ready"}, {"ev":"start","job":N}, {"ev":"end","job":N},
//                   {"ev":"status","answers":B,...}
#pragma once

#include <nlohmann/json.hpp>

#include "config.h"

namespace dax::service {

nlohmann::json RegisterToJson(const RegisterConfig& reg);
RegisterConfig RegisterFromJson(const nlohmann::json& j);

// The worker's main: fd is its end of the socket to the main process,
// parent the main process's id (the worker ends when it goes).
int RunWorker(int fd, long parent);

}  // namespace dax::service
