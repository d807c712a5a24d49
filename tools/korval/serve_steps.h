// SPDX-License-Identifier: MIT
// The steps `korval serve` takes that one scanner's process and the
// supervisor of several share: the HTTP listener's settings, the log, and
// what a listener on other than loopback says about who may connect.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_STEPS_H_
#define KORVAL_TOOLS_KORVAL_SERVE_STEPS_H_

#include <cstdio>
#include <memory>
#include <string>

#include "server/http_server.h"
#include "server/request_log.h"
#include "tools/korval/serve_options.h"
#include "tools/korval/stop_signals.h"

namespace korval::tool {

constexpr int kExitFailure = 1;

// The log's file, closed at the end (null: standard error or none).
using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens --log (or none); false with `*error`.
bool OpenLog(const ServeOptions& options, LogFile* file, std::string* error);
// Where the request and job log goes (null: --quiet).
std::FILE* LogStream(const ServeOptions& options, const LogFile& file);

// The listener's address, port, --allow ranges and TLS files; false with
// `*error` when a TLS file cannot be read.
bool MakeHttpConfig(const ServeOptions& options, server::RequestLog* log, server::HttpServerConfig* config,
                    std::string* error);

// "http://HOST:PORT" of a started server, IPv6 in brackets.
std::string ServerOrigin(const server::HttpServer& server);
// Says, for a listener on other than loopback, who can reach it.
void PrintExposure(const ServeOptions& options, const std::string& bound);

// `korval serve --config FILE` without --scanner: the supervisor of the
// configuration's scanners (serve_supervisor.cc). `argv` is passed on to
// each scanner's process.
int RunSupervisor(const ServeOptions& options, int argc, char** argv, StopSignals* stop);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_STEPS_H_
