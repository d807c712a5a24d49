// SPDX-License-Identifier: MIT
// The supervisor of `korval serve --config`: one process per scanner of
// the configuration (the store holds one scan per process), each this
// command with --scanner NAME. It starts them, restarts one that ends
// (at most kMaxRestarts within kRestartWindow, after a pause that grows,
// with the reason in the log), gives their list and passes on their
// control, and stops them all, leaving no process and no folder behind.
// A section with `sane-device = all` becomes a scanner per SANE device,
// looked for again whenever the list is asked for.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_SUPERVISOR_H_
#define KORVAL_TOOLS_KORVAL_SERVE_SUPERVISOR_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/scanner_list.h"
#include "tools/korval/scanner_process.h"
#include "tools/korval/serve_config.h"

namespace korval::tool {

constexpr int kMaxRestarts = 5;
constexpr std::chrono::minutes kRestartWindow{10};

class ServeSupervisor {
 public:
  // `program` is this executable; `passed_on` the command-line arguments
  // every scanner's process gets too; the front listens on
  // `front_address`:`front_port` (the default scanner ports follow it).
  ServeSupervisor(ServeConfig config, std::string program, std::vector<std::string> passed_on,
                  std::string front_address, std::uint16_t front_port);
  ~ServeSupervisor();  // stops what still runs

  // Starts every scanner and waits until each serves; false with `*error`
  // when one cannot start (the others are stopped then).
  bool Start(std::string* error);
  // Reaps ended processes, restarts them, reads new ones' reports. The
  // main loop calls it every so often.
  void Tick();
  // SIGTERM to every scanner, SIGKILL to one that has not ended within the
  // bound, and their folders removed. Returns how many did not end with
  // status 0 (each is named in the output).
  int Stop();
  // Processes started again after they ended by themselves.
  int restarts();

  // The scanners' list (the SANE devices looked for again first).
  std::vector<server::ScannerEntry> List();
  // One request to a scanner's control endpoint: the HTTP status and text.
  unsigned Control(const std::string& name, const std::string& method, const std::string& body, std::string* text);
  // Between jobs: the scanner's documents (a name in the configuration's
  // documents-folder, empty: the test page) or fault schedule (a --fault
  // list, empty: none). Its process is started again with them.
  unsigned Change(const std::string& name, const std::string& what, const std::string& value, std::string* text);

 private:
  struct Scanner;
  bool Spawn(Scanner* scanner, std::string* error);
  void Rescan();
  // Reads the reports of processes that have come to serve. Under the lock.
  void TakeReports();
  Scanner* Find(const std::string& name);
  // One question to the scanner `name`'s process: the HTTP status of the
  // answer (404: no such scanner, 503: not serving or not answering).
  unsigned Ask(const std::string& name, const std::string& kind, const std::string& payload, std::string* text);
  std::vector<std::string> ArgumentsOf(const Scanner& scanner) const;

  const ServeConfig config_;
  const std::string program_;
  const std::vector<std::string> passed_on_;
  const std::string front_address_;
  const std::uint16_t front_port_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Scanner>> scanners_;
  bool stopping_ = false;
  int restarts_ = 0;
  int unclean_ = 0;
  std::chrono::steady_clock::time_point last_rescan_{};
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_SUPERVISOR_H_
