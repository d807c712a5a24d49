// SPDX-License-Identifier: MIT
// The simulated device's behaviour from korval.conf or, for one run, the
// environment (KORVAL_FAULT, KORVAL_PACING, KORVAL_FEEDER_SHEETS, each
// taking the place of its line): faults, pacing and the feeder's sheets.
#ifndef KORVAL_SANE_BEHAVIOUR_CONFIG_H_
#define KORVAL_SANE_BEHAVIOUR_CONFIG_H_

#include "sane/config_file.h"
#include "sim/session.h"

namespace korval::sane {

// Gives `session` the behaviour `config` and the environment ask for. A
// value that does not parse is reported on stderr and left out, so the
// backend still scans.
void ApplyBehaviour(const BackendConfig& config, sim::Session* session);

}  // namespace korval::sane

#endif  // KORVAL_SANE_BEHAVIOUR_CONFIG_H_
