// SPDX-License-Identifier: MIT
#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <microhttpd.h>

#include "escl/limits.h"
#include "server/escl_service.h"
#include "server/web_page.h"

namespace korval::server {

namespace {

// One request while its body arrives.
struct RequestContext {
  EsclRequest request;
};

ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
  long count = static_cast<BodyStream*>(cls)->Read(buffer, max);
  if (count > 0) return count;
  return count == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
}

void FreeStream(void* cls) { delete static_cast<BodyStream*>(cls); }

MHD_Result Answer(MHD_Connection* connection, EsclResponse&& answer) {
  MHD_Response* response = nullptr;
  if (answer.stream) {
    // Size unknown: chunked transfer for HTTP/1.1 clients. The response
    // owns the stream from here and frees it when the connection is done.
    BodyStream* stream = answer.stream.release();
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadStream, stream, FreeStream);
    if (response == nullptr) FreeStream(stream);
  } else {
    response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (response == nullptr) return MHD_NO;
  if (!answer.content_type.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload_data, size_t* upload_data_size, void** context) {
  auto* service = static_cast<EsclService*>(cls);
  auto* pending = static_cast<RequestContext*>(*context);
  if (pending == nullptr) {
    // Headers only: set up the body's collection.
    pending = new (std::nothrow) RequestContext;
    if (pending == nullptr) return MHD_NO;
    pending->request.method = method;
    pending->request.path = url;
    for (auto [name, value] : {std::pair{MHD_HTTP_HEADER_HOST, &pending->request.host},
                               std::pair{MHD_HTTP_HEADER_IF_NONE_MATCH, &pending->request.if_none_match}}) {
      if (const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name)) *value = text;
    }
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strlen(length) > 12) pending->request.body_too_large = true;
    else if (length != nullptr && std::strtoull(length, nullptr, 10) > escl::kMaxBodyBytes) {
      pending->request.body_too_large = true;
    }
    *context = pending;
    return MHD_YES;
  }
  if (*upload_data_size != 0) {
    // Beyond the limit the bytes are dropped; the answer is 413.
    if (!pending->request.body_too_large) {
      if (pending->request.body.size() + *upload_data_size > escl::kMaxBodyBytes) {
        pending->request.body_too_large = true;
        pending->request.body.clear();
      } else {
        pending->request.body.append(upload_data, *upload_data_size);
      }
    }
    *upload_data_size = 0;
    return MHD_YES;
  }
  const EsclRequest& request = pending->request;
  if (IsWebPagePath(request.path)) {
    WebAnswer page = AnswerWebRequest(request.method, request.path, request.if_none_match);
    return Answer(connection, EsclResponse{page.status, page.content_type, page.body, page.headers, nullptr});
  }
  return Answer(connection, service->Handle(request));
}

void OnCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<RequestContext*>(*context);
  *context = nullptr;
}

}  // namespace

HttpServer::~HttpServer() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  if (socket_ >= 0) close(socket_);
}

bool HttpServer::Start(const std::string& address, std::uint16_t port, std::string* error) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    *error = "not an IP address: " + address;
    return false;
  }
  // The socket is bound here rather than by the library, so that port 0
  // works and the bound port can be reported.
  socket_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (socket_ < 0 || setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(socket_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(socket_, 64) != 0) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL | MHD_USE_ITC;
  if (storage.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, OnRequest, service_,
                             MHD_OPTION_LISTEN_SOCKET, socket_,
                             MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(escl::kMaxConnections),
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(escl::kMaxConnectionsPerAddress),
                             MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(escl::kIdleTimeoutSeconds),
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(escl::kConnectionMemoryBytes),
                             MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, nullptr,
                             MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = "the HTTP server could not start";
    return false;
  }
  socket_ = -1;  // the daemon closes it when it stops
  return true;
}

}  // namespace korval::server
