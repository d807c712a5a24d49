// SPDX-License-Identifier: MIT
// One page of a job delivered over HTTP: rows are read from the current
// transfer image as the scanning thread writes them, encoded on the fly,
// and handed to the HTTP layer in pieces (chunked transfer), so the first
// bytes leave while the page is still being scanned.
//
// Thread rule: one HTTP connection thread calls Read; the destructor runs
// on that thread too.
#ifndef KORVAL_SERVER_PAGE_STREAM_H_
#define KORVAL_SERVER_PAGE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <korval/xfer_image_property.h>

#include "sim/page_reader.h"
#include "sim/session.h"
#include "encoders/image_encoder.h"
#include "server/body_stream.h"

namespace korval::server {

// The encoder for an eSCL document format, or nullptr.
std::unique_ptr<encoders::ImageEncoder> MakeEncoderFor(const std::string& mime_type);

// Shared by a page stream and the server: once revoked (the job was
// cancelled), the stream does not touch the scan session again, so the
// next job may start while the old connection is still open.
struct StreamGate {
  std::mutex mutex;
  bool revoked = false;
  void Revoke() {
    std::lock_guard<std::mutex> hold(mutex);
    revoked = true;
  }
};

class PageStream : public BodyStream {
 public:
  // Called once: with true when the page was read to its end and closed in
  // the image database, with false when the stream failed or was dropped.
  using EndCallback = std::function<void(bool complete)>;

  // `reader` is open on `session`'s current page; the stream finishes the
  // page there once every row is sent.
  PageStream(std::unique_ptr<encoders::ImageEncoder> encoder, const sim::PageReader& reader, sim::Session* session,
             std::shared_ptr<StreamGate> gate, EndCallback on_end);
  ~PageStream() override;
  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

  // Copies up to `max` encoded bytes into `out`, taking one step of the
  // page (waiting for its rows) when none are left: the count, kNotYet
  // when that step gave no bytes, 0 at the end of the page, or -1 on
  // failure (a cancel, a library failure, an encoder failure).
  long Read(char* out, std::size_t max) override;

  // Encoded bytes kept until they are sent.
  class BufferSink : public encoders::ByteSink {
   public:
    bool Write(const void* bytes, std::size_t count) override;
    std::string data;
  };

 private:
  bool Produce();
  void End(bool complete);

  std::unique_ptr<encoders::ImageEncoder> encoder_;
  sim::PageReader reader_;
  sim::Session* session_;
  XFER_IMAGE_PROPERTY property_;
  std::shared_ptr<StreamGate> gate_;
  EndCallback on_end_;
  BufferSink sink_;
  std::size_t sent_ = 0;
  std::vector<unsigned char> rows_;
  std::vector<unsigned char> converted_;  // rows_ as red, green, blue
  bool started_ = false;
  bool finished_ = false;
  bool ended_ = false;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_PAGE_STREAM_H_
