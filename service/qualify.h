// Qualification: what a register's numbers and state bits do around an X
// report and a receipt opened and cancelled (nothing else fiscal prints),
// written as the profile it supports, each assumption confirmed or not.
#pragma once

namespace dax::service {

// daxd qualify NAME=LINK [--out FILE] [--password-env VAR]; argv[0] is "qualify".
int RunQualify(int argc, char** argv);

}  // namespace dax::service
