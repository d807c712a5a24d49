// SPDX-License-Identifier: MIT
#include "server/http_server.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include <microhttpd.h>

#include "server/control_endpoint.h"
#include "server/listen_socket.h"
#include "server/request_log.h"
#include "server/socket_progress.h"
#include "server/tls_door.h"
#include "server/web_page.h"

namespace korval::server {

namespace {

using Clock = std::chrono::steady_clock;

// Threads of the event loop. A page stream or a short wait for the next
// page holds one of them for a while; idle and slow connections hold none.
constexpr unsigned kServerThreads = 8;
// How often the deadline of waiting requests is checked.
constexpr std::chrono::milliseconds kDeadlineCheck{200};
// The library's own connection limits stand above the server's, which
// closes a waiting connection for each newcomer beyond them: the library
// refuses a newcomer only while those closes are under way.
constexpr unsigned kLibraryLimitFactor = 2;
// What a client whose request body did not arrive in time gets, written
// straight to the socket (no request handler runs while the library waits
// for body bytes, so none can queue a reply).
constexpr char kRequestTimeout[] =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 51\r\n"
    "Connection: close\r\n\r\nthe request did not arrive within the time it has\n";

std::uint64_t ParseLength(const char* text, bool* valid) {
  *valid = text != nullptr && *text != '\0' && std::strlen(text) <= 19 &&
           std::strspn(text, "0123456789") == std::strlen(text);
  return *valid ? std::strtoull(text, nullptr, 10) : 0;
}

// Whether every Content-Length header of the request carries the same
// value. The library reads the first one only; a second that differs would
// let another parser on the way (a proxy) see the body end elsewhere, so
// such a request is refused rather than guessed at.
bool ContentLengthsAgree(MHD_Connection* connection) {
  struct Seen {
    const char* first = nullptr;
    bool agree = true;
  } seen;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        auto* state = static_cast<Seen*>(cls);
        if (key == nullptr || strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) != 0) return MHD_YES;
        if (value == nullptr) value = "";
        if (state->first == nullptr) {
          state->first = value;
        } else if (std::strcmp(state->first, value) != 0) {
          state->agree = false;
          return MHD_NO;
        }
        return MHD_YES;
      },
      &seen);
  return seen.agree;
}

// An encoded NUL ("%00") anywhere in the raw path: the decoded path would
// end there, and a longer path would match a shorter route.
bool HasEncodedNul(const std::string& raw) {
  const std::string path = raw.substr(0, raw.find('?'));
  for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
    if (path.compare(at + 1, 2, "00") == 0) return true;
  }
  return false;
}

// A piece of a header for a reply: printable ASCII, short.
std::string Quoted(const char* text) {
  std::string quoted;
  for (const char* c = text; *c != '\0' && quoted.size() < 64; ++c) quoted += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
  return "'" + quoted + "'";
}

// The server's address on `fd` as host[:port] text, for a request that
// names no Host (HTTP/1.0).
std::string LocalAuthority(int fd) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return "localhost";
  const std::string text = AddressText(reinterpret_cast<const sockaddr*>(&local));
  return text.find(':') != std::string::npos ? "[" + text + "]" : text;
}

bool ChangesState(const char* method) {
  return std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0 && std::strcmp(method, "OPTIONS") != 0;
}

// The control and scenario paths (/korval/...) are the handler's; the page
// has every other path outside the eSCL base.
bool IsScenarioPath(const std::string& path) { return path.rfind("/korval/", 0) == 0; }

}  // namespace

// A streamed response's signs of its client, for the stall watch: the bytes
// handed to the connection, and whether the stream is producing more (then
// the server, not the client, is the slow one).
struct HttpServer::StreamProgress {
  std::shared_ptr<std::atomic<std::uint64_t>> bytes;
  std::atomic<bool> reading{false};
};

struct HttpServer::Connection {
  int fd = -1;
  std::string client;  // the address, as text
  // Since when the connection waits for a whole request; unset while one is
  // answered.
  std::atomic<bool> answering{false};
  std::atomic<Clock::rep> since{0};
  // Its request's head has come and its body is awaited.
  std::atomic<bool> in_body{false};
  // Closed to make room or at its deadline; the library has yet to see it.
  bool closed = false;
  // The streamed response being sent, if any, and what the watch saw of it
  // last (under connections_mutex_).
  std::shared_ptr<StreamProgress> stream;
  std::uint64_t seen_bytes = 0;
  std::uint64_t seen_acked = 0;
  Clock::time_point last_taken;
};

struct HttpServer::Request {
  std::string raw_uri;
  Clock::time_point start = Clock::now();
  bool headers_seen = false;
  bool answered = false;
  HttpRequest request;
  std::string client;
  unsigned status = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The answer's own: called once it has left (see HttpResponse).
  std::function<void()> on_sent;
};

// The page or document stream of a response and the count of its bytes
// sent.
struct StreamBody {
  std::unique_ptr<BodyStream> stream;
  std::shared_ptr<HttpServer::StreamProgress> progress;
};

struct HttpServerCallbacks {
  static ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    auto* body = static_cast<StreamBody*>(cls);
    body->progress->reading = true;
    long count = body->stream->Read(buffer, max);
    body->progress->reading = false;
    if (count == BodyStream::kNotYet) return 0;  // the library asks again
    if (count > 0) {
      *body->progress->bytes += static_cast<std::uint64_t>(count);
      return count;
    }
    return count == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
  }

  static void FreeStream(void* cls) { delete static_cast<StreamBody*>(cls); }

  // `server`, when given, watches a streamed answer's client.
  static MHD_Result Reply(MHD_Connection* connection, HttpServer::Request* pending, HttpResponse&& answer,
                          HttpServer* server = nullptr) {
    MHD_Response* response = nullptr;
    pending->answered = true;
    pending->on_sent = std::move(answer.on_sent);
    if (answer.stream) {
      // Size unknown: chunked transfer for HTTP/1.1 clients. The response
      // owns the stream from here and frees it when the connection is done.
      auto progress = std::make_shared<HttpServer::StreamProgress>();
      progress->bytes = pending->bytes;
      auto* body = new (std::nothrow) StreamBody{std::move(answer.stream), progress};
      if (body == nullptr) return MHD_NO;
      if (HttpServer::Connection* state = ConnectionOf(connection); state != nullptr && server != nullptr) {
        std::lock_guard<std::mutex> hold(server->connections_mutex_);
        state->stream = progress;
        state->seen_bytes = 0;
        state->seen_acked = 0;
        state->last_taken = Clock::now();
      }
      response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadStream, body, FreeStream);
      if (response == nullptr) FreeStream(body);
    } else {
      response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
      *pending->bytes = answer.body.size();
    }
    if (response == nullptr) return MHD_NO;
    if (!answer.content_type.empty()) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
    }
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    pending->status = answer.status;
    MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
  }

  static MHD_Result Refuse(MHD_Connection* connection, HttpServer::Request* pending, escl::Outcome outcome,
                           const std::string& text) {
    HttpResponse response;
    response.status = escl::HttpStatus(outcome);
    response.content_type = "text/plain; charset=utf-8";
    response.body = text + "\n";
    // The body (if any) is not read: the connection ends after the reply.
    response.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    return Reply(connection, pending, std::move(response));
  }

  static HttpServer::Connection* ConnectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<HttpServer::Connection*>(info->socket_context);
  }

  // The checks of request_guard.h and the control endpoint's gate, on a
  // request's head: MHD_YES when it may go on, else the refusal queued.
  static MHD_Result Guard(HttpServer* server, MHD_Connection* connection, HttpServer::Request* pending,
                          const sockaddr* client, const char* method, const char* version) {
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (host == nullptr && version != nullptr && std::strcmp(version, MHD_HTTP_VERSION_1_0) != 0) {
      return Refuse(connection, pending, escl::Outcome::kMalformed, "an HTTP/1.1 request names its Host");
    }
    if (host != nullptr && !server->host_names_->Accepts(host)) {
      return Refuse(connection, pending, escl::Outcome::kMisdirected,
                    "this server does not answer to the name " + Quoted(host) +
                        " (korval serve --host-name adds names)");
    }
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    pending->request.base_uri =
        BaseUri(server->tls(), host != nullptr ? host : LocalAuthority(fd != nullptr ? fd->connect_fd : -1),
                server->port_);
    if (IsControlPath(pending->request.path)) {
      if (!server->config_.control_from) return Refuse(connection, pending, escl::Outcome::kUnknown, "no such resource");
      if (!server->config_.control_from->Allows(client)) {
        return Refuse(connection, pending, escl::Outcome::kForbidden,
                      "the control endpoint answers loopback clients only (korval serve --control-from adds ranges)");
      }
    }
    if (!ChangesState(method)) return MHD_YES;
    auto header = [connection](const char* name) {
      const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
      return std::string(value != nullptr ? value : "");
    };
    std::string why;
    if (!FromOwnOrigin(header("Origin"), header("Sec-Fetch-Site"), server->tls() ? "https" : "http",
                       host != nullptr ? host : "", &why)) {
      return Refuse(connection, pending, escl::Outcome::kForbidden, why);
    }
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (type != nullptr && pending->request.path.rfind("/eSCL/", 0) == 0 && !IsXmlMediaType(type)) {
      return Refuse(connection, pending, escl::Outcome::kWrongType,
                    "an eSCL request body is XML (Content-Type: text/xml), not " + Quoted(type));
    }
    return MHD_YES;
  }

  // Called with the raw request line's target, before any decoding; what
  // it returns is the request's context.
  static void* OnUri(void*, const char* uri, MHD_Connection* connection) {
    auto* pending = new (std::nothrow) HttpServer::Request;
    if (pending == nullptr) return nullptr;
    pending->raw_uri = uri != nullptr ? uri : "";
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    pending->client = AddressText(info != nullptr ? info->client_addr : nullptr);
    return pending;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* upload_data, size_t* upload_data_size,
                              void** context) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<HttpServer::Request*>(*context);
    if (pending == nullptr) return MHD_NO;
    if (!pending->headers_seen) {
      pending->headers_seen = true;
      pending->request.method = method;
      pending->request.path = url;
      for (auto [name, value] : {std::pair{MHD_HTTP_HEADER_HOST, &pending->request.host},
                                 std::pair{MHD_HTTP_HEADER_IF_NONE_MATCH, &pending->request.if_none_match},
                                 std::pair{MHD_HTTP_HEADER_CONTENT_TYPE, &pending->request.content_type}}) {
        if (const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name)) *value = text;
      }
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      const sockaddr* client = info != nullptr ? info->client_addr : nullptr;
      if (!server->config_.allow.Allows(client)) {
        return Refuse(connection, pending, escl::Outcome::kForbidden, "this address may not use the scanner");
      }
      if (HasEncodedNul(pending->raw_uri)) return Refuse(connection, pending, escl::Outcome::kUnknown, "no such resource");
      if (MHD_Result refused = Guard(server, connection, pending, client, method, version); refused != MHD_YES) {
        return refused;
      }
      if (!ContentLengthsAgree(connection)) {
        return Refuse(connection, pending, escl::Outcome::kMalformed,
                      "the request has Content-Length headers that differ");
      }
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      bool valid = true;
      std::uint64_t declared = length != nullptr ? ParseLength(length, &valid) : 0;
      if (!valid) return Refuse(connection, pending, escl::Outcome::kMalformed, "the Content-Length is not a number");
      if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr) {
        // A ScanSettings document is small and every client sends it with
        // its length; chunked bodies are refused before their first chunk
        // line, which could otherwise be longer than the connection's
        // memory (the library answers that with a 500 of its own).
        return Refuse(connection, pending, escl::Outcome::kLengthRequired, "send the body with a Content-Length");
      }
      if (declared > escl::kMaxBodyBytes) {
        // Answered before the body, so a client that waits for
        // "100 Continue" gets the 413 instead.
        return Refuse(connection, pending, escl::Outcome::kTooLarge,
                      "the request body exceeds " + std::to_string(escl::kMaxBodyBytes) + " bytes");
      }
      if (HttpServer::Connection* state = ConnectionOf(connection); state != nullptr && declared > 0) {
        state->in_body = true;
      }
      return MHD_YES;
    }
    if (*upload_data_size != 0) {
      if (pending->answered) {
        *upload_data_size = 0;
        return MHD_YES;
      }
      if (pending->request.body.size() + *upload_data_size > escl::kMaxBodyBytes) {
        // An endless body is not read to its end: the 413 if the library
        // takes it now, otherwise the connection ends here.
        if (Refuse(connection, pending, escl::Outcome::kTooLarge,
                   "the request body exceeds " + std::to_string(escl::kMaxBodyBytes) + " bytes") != MHD_YES) {
          return MHD_NO;
        }
        *upload_data_size = 0;
        return MHD_YES;
      }
      pending->request.body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    if (pending->answered) return MHD_YES;
    if (HttpServer::Connection* state = ConnectionOf(connection)) {
      state->answering = true;
      state->in_body = false;
    }
    pending->request.client = pending->client;
    const HttpRequest& request = pending->request;
    if (!IsScenarioPath(request.path) && IsWebPagePath(request.path)) {
      WebAnswer page = AnswerWebRequest(request.method, request.path, request.if_none_match);
      return Reply(connection, pending,
                   HttpResponse{page.status, page.content_type, page.body, page.headers, nullptr, nullptr});
    }
    return Reply(connection, pending, server->handler_->Handle(request), server);
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<HttpServer::Request*>(*context);
    *context = nullptr;
    if (HttpServer::Connection* state = ConnectionOf(connection)) {
      state->since = Clock::now().time_since_epoch().count();
      state->answering = false;
      state->in_body = false;
      std::lock_guard<std::mutex> hold(server->connections_mutex_);
      state->stream.reset();
    }
    if (pending == nullptr) return;
    if (pending->on_sent) pending->on_sent();
    if (server->config_.log != nullptr && pending->headers_seen) {
      const double seconds = std::chrono::duration<double>(Clock::now() - pending->start).count();
      // A request that ended without a reply (the client left, or the
      // connection was closed) is logged with status 0.
      server->config_.log->Request(pending->client, pending->request.method, pending->raw_uri, pending->status,
                                   *pending->bytes, seconds);
    }
    delete pending;
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* state = new (std::nothrow) HttpServer::Connection;
      *socket_context = state;
      if (state == nullptr) return;
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      state->fd = info != nullptr ? info->connect_fd : -1;
      const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      state->client = AddressText(address != nullptr ? address->client_addr : nullptr);
      state->since = Clock::now().time_since_epoch().count();
      std::lock_guard<std::mutex> hold(server->connections_mutex_);
      server->connections_.insert(state);
      server->MakeRoom(state);
      return;
    }
    auto* state = static_cast<HttpServer::Connection*>(*socket_context);
    if (state == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(server->connections_mutex_);
      server->connections_.erase(state);
    }
    delete state;
    *socket_context = nullptr;
  }
};

void HttpServer::AcceptHostName(std::string_view name) {
  if (host_names_ != nullptr) host_names_->Add(name);
}

HttpServer::~HttpServer() {
  {
    std::lock_guard<std::mutex> hold(connections_mutex_);
    stopping_ = true;
  }
  stop_watch_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  if (door_ != nullptr) door_->Stop();
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

void HttpServer::WatchDeadlines() {
  const auto deadline = std::chrono::seconds(config_.request_deadline_seconds);
  std::unique_lock<std::mutex> hold(connections_mutex_);
  while (!stop_watch_.wait_for(hold, kDeadlineCheck, [this] { return stopping_; })) {
    const auto now = Clock::now();
    for (Connection* state : connections_) {
      if (state->fd < 0 || state->closed) continue;
      if (state->stream != nullptr) {
        WatchStream(state, now);
        continue;
      }
      if (state->answering) continue;
      if (now - Clock::time_point(Clock::duration(state->since.load())) < deadline) continue;
      // A body cut short (a Content-Length longer than what came) gets
      // its 408; over TLS the bytes would have to pass the library's TLS
      // session, so that connection just ends.
      if (state->in_body && !tls()) send(state->fd, kRequestTimeout, sizeof kRequestTimeout - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // The event loop sees the end of the connection and closes it; the
      // descriptor stays the library's.
      shutdown(state->fd, SHUT_RDWR);
      state->closed = true;
    }
  }
}

void HttpServer::WatchStream(Connection* state, Clock::time_point now) {
  // The client takes bytes when it acknowledges more of them, or has all
  // that was sent, or the connection asks the stream for more; while the
  // stream waits for the scanner the client is not to blame.
  SocketProgress socket;
  const bool known = ReadSocketProgress(state->fd, &socket);
  const std::uint64_t bytes = *state->stream->bytes;
  if (!known || state->stream->reading || socket.queued == 0 || socket.acked != state->seen_acked ||
      bytes != state->seen_bytes) {
    state->last_taken = now;
  }
  state->seen_acked = socket.acked;
  state->seen_bytes = bytes;
  if (now - state->last_taken < std::chrono::seconds(config_.stall_seconds)) return;
  if (config_.log != nullptr) {
    config_.log->Line(state->client + " took none of a response's bytes for " +
                      std::to_string(config_.stall_seconds) + " s: its connection is closed");
  }
  // As for a deadline: the event loop sees the end and drops the response.
  shutdown(state->fd, SHUT_RDWR);
  state->closed = true;
  state->stream.reset();
}

void HttpServer::MakeRoom(Connection* newcomer) {
  std::map<std::string, unsigned> held;
  for (const Connection* state : connections_) {
    if (!state->closed) ++held[state->client];
  }
  std::size_t total = 0;
  for (const auto& entry : held) total += entry.second;
  std::string crowded;
  if (held[newcomer->client] > escl::kMaxConnectionsPerAddress) {
    crowded = newcomer->client;
  } else if (total > escl::kMaxConnections) {
    // The share of the addresses holding few is kept: the room is made
    // at the expense of the one holding most.
    unsigned most = 0;
    for (const auto& [client, count] : held) {
      if (count > most) {
        most = count;
        crowded = client;
      }
    }
  } else {
    return;
  }
  Connection* victim = nullptr;
  for (Connection* state : connections_) {
    if (state == newcomer || state->closed || state->answering || state->client != crowded) continue;
    if (victim == nullptr || state->since.load() < victim->since.load()) victim = state;
  }
  if (victim == nullptr) victim = newcomer;
  if (victim->fd >= 0) shutdown(victim->fd, SHUT_RDWR);
  victim->closed = true;
}

bool HttpServer::Start(const HttpServerConfig& config, std::string* error) {
  config_ = config;
  host_names_ = std::make_unique<HostNames>(config_.host_names);
  ListenSocket listen;
  if (config_.listen_fd >= 0 ? !AdoptListenSocket(config_.listen_fd, &listen, error)
                             : !OpenListenSocket(config_.host, config_.port, &listen, error)) {
    return false;
  }
  port_ = listen.port;
  address_ = listen.address;
  listen_fd_ = listen.fd;

  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC;
  if (listen.ipv6) flags |= MHD_USE_IPv6;
  const bool https = !config_.tls_certificate.empty() && !config_.tls_key.empty();
  // Over HTTPS the door accepts, so that plain HTTP can be told so.
  if (https) flags |= MHD_USE_TLS | MHD_USE_NO_LISTEN_SOCKET;
  MHD_OptionItem listen_options[] = {{https ? MHD_OPTION_END : MHD_OPTION_LISTEN_SOCKET, listen.fd, nullptr},
                                     {MHD_OPTION_END, 0, nullptr}};
  MHD_OptionItem tls_options[] = {
      {https ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(config_.tls_certificate.c_str())},
      {https ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(config_.tls_key.c_str())},
      {MHD_OPTION_END, 0, nullptr}};
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &HttpServerCallbacks::OnRequest, this,
      MHD_OPTION_ARRAY, listen_options,
      MHD_OPTION_THREAD_POOL_SIZE, kServerThreads,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kLibraryLimitFactor * escl::kMaxConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(kLibraryLimitFactor * escl::kMaxConnectionsPerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(escl::kIdleTimeoutSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(escl::kConnectionMemoryBytes),
      MHD_OPTION_URI_LOG_CALLBACK, &HttpServerCallbacks::OnUri, this,
      MHD_OPTION_NOTIFY_COMPLETED, &HttpServerCallbacks::OnCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &HttpServerCallbacks::OnConnection, this,
      MHD_OPTION_ARRAY, tls_options,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(listen.fd);
    *error = https ? "the HTTPS server could not start (is the certificate and key a matching PEM pair?)"
                   : "the HTTP server could not start";
    return false;
  }
  if (https) {
    door_ = std::make_unique<TlsDoor>();
    if (!door_->Start(listen.fd, daemon_, &config_.allow, config_.log,
                      std::chrono::seconds(config_.request_deadline_seconds), error)) {
      return false;
    }
  }
  watchdog_ = std::thread([this] { WatchDeadlines(); });
  return true;
}

}  // namespace korval::server
