// SPDX-License-Identifier: MIT
#include "tools/korval/serve_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "sim/fault_schedule.h"
#include "tools/korval/serve_folder.h"
#include "util/temp_folder.h"

extern char** environ;

namespace korval::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kStopBound = std::chrono::seconds(20);
constexpr auto kRescanInterval = std::chrono::seconds(2);
constexpr auto kListingBound = std::chrono::seconds(20);
constexpr int kAskMilliseconds = 10000;
constexpr auto kTick = std::chrono::milliseconds(20);

std::string Bracketed(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// A SANE device's name as part of a scanner's ("test:0" -> "test-0").
std::string NamePart(const std::string& device) {
  std::string part;
  for (char c : device) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    part += plain ? c : '-';
  }
  return part.substr(0, 40);
}

// A name in the documents folder: one plain path component.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name[0] != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
         });
}

// What `program serve --list-sane-devices` prints: the devices' names.
// Run in a process of its own, so that no SANE backend is ever loaded
// into the supervisor.
bool ListSaneDevices(const std::string& program, std::vector<std::string>* devices) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string words[] = {"korval", "serve", "--list-sane-devices"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (failed != 0) {
    close(out[0]);
    return false;
  }
  std::string text;
  const auto deadline = Clock::now() + kListingBound;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    struct pollfd ready = {out[0], POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  devices->clear();
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) devices->push_back(line.substr(0, tab));
  }
  return true;
}

}  // namespace

struct ServeSupervisor::Scanner {
  Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    if (listen_fd >= 0) close(listen_fd);
  }

  std::string name;
  const ScannerSection* section = nullptr;
  std::size_t index = 0;       // of its section, for its default port
  std::string sane_device;     // one of a `sane-device = all` section's
  std::string listen;          // once it has served: the same address and port again
  int listen_fd = -1;          // once it has served: its listening socket, for every later process
  std::string documents, fault;  // set through the scenario API
  bool documents_set = false, fault_set = false;
  std::shared_ptr<ScannerProcess> process;
  std::uint64_t generation = 0;  // processes started
  bool ready = false;
  ReadyReport report;
  std::string state = "starting";
  std::deque<Clock::time_point> restarts;
  bool restart_due = false;
  Clock::time_point restart_at;
  bool removing = false;       // its SANE device has gone
  bool start_again = false;    // asked for by Change: no restart counted
};

ServeSupervisor::ServeSupervisor(ServeConfig config, std::string program, std::vector<std::string> passed_on,
                                 std::string front_address, std::uint16_t front_port)
    : config_(std::move(config)),
      program_(std::move(program)),
      passed_on_(std::move(passed_on)),
      front_address_(std::move(front_address)),
      front_port_(front_port) {}

ServeSupervisor::~ServeSupervisor() { Stop(); }

std::vector<std::string> ServeSupervisor::ArgumentsOf(const Scanner& scanner) const {
  std::vector<std::string> arguments = {"serve", "--config", config_.path, "--scanner", scanner.section->name};
  arguments.insert(arguments.end(), passed_on_.begin(), passed_on_.end());
  const bool own_listen = std::any_of(scanner.section->entries.begin(), scanner.section->entries.end(),
                                      [](const ConfigEntry& entry) { return entry.key == "listen"; });
  if (!scanner.listen.empty()) {
    arguments.push_back(scanner.listen);
  } else if (!own_listen) {
    const std::uint16_t port = scanner.sane_device.empty() ? DefaultScannerPort(front_port_, scanner.index) : 0;
    arguments.push_back("--listen=" + Bracketed(front_address_) + ":" + std::to_string(port));
  }
  if (!scanner.sane_device.empty()) arguments.push_back("--sane-device=" + scanner.sane_device);
  if (scanner.documents_set) arguments.push_back("--documents=" + scanner.documents);
  if (scanner.fault_set) arguments.push_back("--fault=" + scanner.fault);
  return arguments;
}

bool ServeSupervisor::Spawn(Scanner* scanner, std::string* error) {
  scanner->process = std::make_shared<ScannerProcess>();
  scanner->ready = false;
  scanner->state = "starting";
  ++scanner->generation;
  if (!scanner->process->Start(program_, ArgumentsOf(*scanner), scanner->listen_fd, error)) {
    scanner->process.reset();
    scanner->state = "failed";
    return false;
  }
  return true;
}

bool ServeSupervisor::Start(std::string* error) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t i = 0; i < config_.scanners.size(); ++i) {
      const ScannerSection& section = config_.scanners[i];
      const bool every_sane_device = std::any_of(section.entries.begin(), section.entries.end(), [](const ConfigEntry& e) {
        return e.key == "sane-device" && e.value == "all";
      });
      if (every_sane_device) continue;
      auto scanner = std::make_unique<Scanner>();
      scanner->name = section.name;
      scanner->section = &section;
      scanner->index = i;
      if (!Spawn(scanner.get(), error)) return false;
      scanners_.push_back(std::move(scanner));
    }
  }
  const auto deadline = Clock::now() + kStartBound;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      bool all_ready = true;
      TakeReports();
      for (const auto& scanner : scanners_) {
        int status = 0;
        if (!scanner->ready && scanner->process->Ended(&status)) {
          *error = "the scanner " + scanner->name + " did not start: its process " + DescribeEnd(status);
          return false;
        }
        all_ready = all_ready && scanner->ready;
      }
      if (all_ready) break;
      if (Clock::now() > deadline) {
        *error = "a scanner did not start within " + std::to_string(kStartBound.count()) + " s";
        return false;
      }
    }
    std::this_thread::sleep_for(kTick);
  }
  Rescan();
  return true;
}

void ServeSupervisor::Tick() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_) return;
  TakeReports();
  const auto now = Clock::now();
  for (auto at = scanners_.begin(); at != scanners_.end();) {
    Scanner& scanner = **at;
    int status = 0;
    const pid_t pid = scanner.process != nullptr ? scanner.process->pid() : -1;
    if (scanner.process != nullptr && scanner.process->Ended(&status)) {
      scanner.process.reset();
      scanner.ready = false;
      changed_.notify_all();
      if (scanner.removing) {
        std::printf("korval serve: scanner %s: its SANE device has gone; stopped\n", scanner.name.c_str());
        std::fflush(stdout);
        at = scanners_.erase(at);
        continue;
      }
      std::string why;
      if (scanner.start_again) {
        scanner.start_again = false;
        if (!Spawn(&scanner, &why)) std::printf("korval serve: scanner %s: %s\n", scanner.name.c_str(), why.c_str());
      } else {
        while (!scanner.restarts.empty() && now - scanner.restarts.front() > kRestartWindow) scanner.restarts.pop_front();
        std::printf("korval serve: scanner %s (process %d) %s", scanner.name.c_str(), static_cast<int>(pid),
                    DescribeEnd(status).c_str());
        if (static_cast<int>(scanner.restarts.size()) >= kMaxRestarts) {
          scanner.state = "failed";
          // Its clients are refused rather than left waiting in the queue.
          if (scanner.listen_fd >= 0) close(scanner.listen_fd);
          scanner.listen_fd = -1;
          std::printf("; not started again: %d restarts within %d minutes\n", kMaxRestarts,
                      static_cast<int>(kRestartWindow.count()));
        } else {
          // At once the first time, then after a pause that doubles.
          const int pause = scanner.restarts.empty() ? 0 : 1 << (scanner.restarts.size() - 1);
          scanner.restarts.push_back(now);
          scanner.restart_due = true;
          scanner.restart_at = now + std::chrono::seconds(pause);
          scanner.state = "restarting";
          ++restarts_;
          std::printf("; starting it again in %d s (restart %zu of at most %d within %d minutes)\n", pause,
                      scanner.restarts.size(), kMaxRestarts, static_cast<int>(kRestartWindow.count()));
        }
      }
      std::fflush(stdout);
    }
    if (scanner.restart_due && now >= scanner.restart_at) {
      scanner.restart_due = false;
      std::string why;
      if (!Spawn(&scanner, &why)) {
        std::printf("korval serve: scanner %s: %s\n", scanner.name.c_str(), why.c_str());
        std::fflush(stdout);
      }
    }
    ++at;
  }
}

int ServeSupervisor::Stop() {
  std::vector<std::pair<std::string, std::shared_ptr<ScannerProcess>>> running;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return unclean_;
    stopping_ = true;
    for (const auto& scanner : scanners_) {
      if (scanner->process != nullptr) running.emplace_back(scanner->name, scanner->process);
    }
    changed_.notify_all();
  }
  for (const auto& entry : running) entry.second->Signal(SIGTERM);
  const auto deadline = Clock::now() + kStopBound;
  bool killed = false;
  for (;;) {
    {
      // Reaped under the lock that a signal from Change is sent under.
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto at = running.begin(); at != running.end();) {
        int status = 0;
        if (!at->second->Ended(&status)) {
          ++at;
          continue;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::printf("korval serve: scanner %s %s as it stopped\n", at->first.c_str(), DescribeEnd(status).c_str());
          ++unclean_;
        }
        at = running.erase(at);
      }
    }
    if (running.empty()) break;
    if (!killed && Clock::now() > deadline) {
      for (const auto& entry : running) {
        std::printf("korval serve: scanner %s did not stop within %d s; killed\n", entry.first.c_str(),
                    static_cast<int>(kStopBound.count()));
        entry.second->Signal(SIGKILL);
      }
      killed = true;
    }
    std::this_thread::sleep_for(kTick);
  }
  std::fflush(stdout);
  // A killed scanner could not remove its own folder.
  ServeFolder::RemoveEndedServersFolders(util::TemporaryFolder());
  std::lock_guard<std::mutex> hold(mutex_);
  scanners_.clear();
  return unclean_;
}

int ServeSupervisor::restarts() {
  std::lock_guard<std::mutex> hold(mutex_);
  return restarts_;
}

void ServeSupervisor::Rescan() {
  std::vector<const ScannerSection*> every;
  for (const ScannerSection& section : config_.scanners) {
    for (const ConfigEntry& entry : section.entries) {
      if (entry.key == "sane-device" && entry.value == "all") every.push_back(&section);
    }
  }
  if (every.empty()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || Clock::now() - last_rescan_ < kRescanInterval) return;
    last_rescan_ = Clock::now();
  }
  std::vector<std::string> devices;
  if (!ListSaneDevices(program_, &devices)) return;
  std::vector<std::uint64_t> started;
  std::unique_lock<std::mutex> hold(mutex_);
  if (stopping_) return;
  for (const ScannerSection* section : every) {
    for (const std::string& device : devices) {
      const std::string name = section->name + "-" + NamePart(device);
      if (Find(name) != nullptr) continue;
      auto scanner = std::make_unique<Scanner>();
      scanner->name = name;
      scanner->section = section;
      scanner->sane_device = device;
      std::string why;
      if (!Spawn(scanner.get(), &why)) {
        std::printf("korval serve: scanner %s: %s\n", name.c_str(), why.c_str());
        continue;
      }
      std::printf("korval serve: scanner %s for the SANE device %s\n", name.c_str(), device.c_str());
      scanners_.push_back(std::move(scanner));
    }
    for (const auto& scanner : scanners_) {
      if (scanner->section != section || scanner->removing) continue;
      if (std::find(devices.begin(), devices.end(), scanner->sane_device) != devices.end()) continue;
      scanner->removing = true;
      if (scanner->process != nullptr) scanner->process->Signal(SIGTERM);
    }
  }
  std::fflush(stdout);
  // New scanners are listed once they serve (or have failed to).
  const auto deadline = Clock::now() + kStartBound;
  for (;;) {
    TakeReports();
    const bool settled = std::all_of(scanners_.begin(), scanners_.end(), [](const std::unique_ptr<Scanner>& s) {
      return s->ready || s->process == nullptr || s->removing;
    });
    if (settled || stopping_ || Clock::now() > deadline) break;
    hold.unlock();
    std::this_thread::sleep_for(kTick);
    hold.lock();
  }
}

void ServeSupervisor::TakeReports() {
  for (const auto& scanner : scanners_) {
    int listen_fd = -1;
    if (scanner->process == nullptr || scanner->ready || !scanner->process->TakeReady(&scanner->report, &listen_fd)) {
      continue;
    }
    // The first process's socket is kept; a later one passes a copy of it.
    if (scanner->listen_fd < 0) {
      scanner->listen_fd = listen_fd;
    } else if (listen_fd >= 0) {
      close(listen_fd);
    }
    scanner->ready = true;
    scanner->state = "running";
    scanner->listen = "--listen=" + Bracketed(scanner->report.address) + ":" + std::to_string(scanner->report.port);
    changed_.notify_all();
  }
}

ServeSupervisor::Scanner* ServeSupervisor::Find(const std::string& name) {
  for (const auto& scanner : scanners_) {
    if (scanner->name == name && !scanner->removing) return scanner.get();
  }
  return nullptr;
}

std::vector<server::ScannerEntry> ServeSupervisor::List() {
  Rescan();
  std::vector<std::pair<server::ScannerEntry, std::shared_ptr<ScannerProcess>>> found;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& scanner : scanners_) {
      if (scanner->removing) continue;
      server::ScannerEntry entry;
      entry.name = scanner->name;
      entry.uuid = scanner->report.uuid;
      entry.model = scanner->report.model;
      entry.tls = scanner->report.tls;
      entry.address = scanner->report.address;
      entry.port = scanner->ready ? scanner->report.port : 0;
      entry.state = scanner->state;
      found.emplace_back(entry, scanner->ready ? scanner->process : nullptr);
    }
  }
  std::vector<server::ScannerEntry> list;
  for (auto& [entry, process] : found) {
    std::string answer, text;
    unsigned status = 0;
    if (process != nullptr) {
      entry.state = process->Ask("state", "", kAskMilliseconds, &answer) && DecodeAnswer(answer, &status, &text)
                        ? text
                        : "restarting";
    }
    list.push_back(entry);
  }
  return list;
}

unsigned ServeSupervisor::Ask(const std::string& name, const std::string& kind, const std::string& payload,
                              std::string* text) {
  std::shared_ptr<ScannerProcess> process;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Scanner* scanner = Find(name);
    if (scanner == nullptr) {
      *text = "no scanner " + name;
      return 404;
    }
    if (!scanner->ready) {
      *text = name + " is " + scanner->state;
      return 503;
    }
    process = scanner->process;
  }
  std::string answer;
  unsigned status = 0;
  if (!process->Ask(kind, payload, kAskMilliseconds, &answer) || !DecodeAnswer(answer, &status, text)) {
    *text = name + " did not answer";
    return 503;
  }
  return status;
}

unsigned ServeSupervisor::Control(const std::string& name, const std::string& method, const std::string& body,
                                  std::string* text) {
  return Ask(name, "control", EncodeControl(method, body), text);
}

unsigned ServeSupervisor::Change(const std::string& name, const std::string& what, const std::string& value,
                                 std::string* text) {
  if (what == "fault" && !value.empty()) {
    std::vector<sim::Fault> faults;
    if (!sim::ParseFaultList(value, &faults, text)) return 400;
  }
  std::string path;
  if (what == "documents" && !value.empty()) {
    if (config_.documents_folder.empty()) {
      *text = "the configuration names no documents-folder";
      return 409;
    }
    struct stat info {};
    path = config_.documents_folder + "/" + value;
    if (!PlainFileName(value) || lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
      *text = "no document or folder " + value + " in the documents-folder";
      return 404;
    }
  }
  // Only between jobs.
  const unsigned state = Ask(name, "state", "", text);
  if (state != 200) return state;
  if (*text != "idle") {
    *text = "a job is running: change it between jobs";
    return 409;
  }
  std::unique_lock<std::mutex> hold(mutex_);
  Scanner* scanner = Find(name);
  if (scanner == nullptr || !scanner->ready) {
    *text = name + " is not running";
    return 503;
  }
  if (what == "documents") {
    scanner->documents = path;
    scanner->documents_set = true;
  } else {
    scanner->fault = value;
    scanner->fault_set = true;
  }
  scanner->start_again = true;
  scanner->process->Signal(SIGTERM);
  const std::uint64_t generation = scanner->generation;
  // The scanner's process serves again with the change (the same port,
  // the same identity).
  const bool served = changed_.wait_for(hold, kStartBound, [&] {
    Scanner* again = Find(name);
    return stopping_ || again == nullptr || (again->ready && again->generation > generation) ||
           (again->process == nullptr && !again->start_again);
  });
  Scanner* again = Find(name);
  if (!served || again == nullptr || !again->ready) {
    *text = name + " did not start again";
    return 503;
  }
  *text = "ok";
  return 200;
}

}  // namespace korval::tool
