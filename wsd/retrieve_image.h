// SPDX-License-Identifier: MIT
// The answer to RetrieveImage: a MIME multipart/related message in MTOM/XOP
// form (SOAP 1.2's Message Transmission Optimization), whose root part is
// the SOAP envelope with wscn:ScanData referring by xop:Include to the
// second part, the image. The framing is given as the bytes before the
// image and the bytes after it, so that the server can stream the image
// between them as it is scanned, with chunked transfer coding.
#ifndef KORVAL_WSD_RETRIEVE_IMAGE_H_
#define KORVAL_WSD_RETRIEVE_IMAGE_H_

#include <string>

namespace korval::wsd {

struct ImageFraming {
  std::string content_type;  // the HTTP Content-Type of the whole answer
  std::string head;          // up to the image's first byte
  std::string tail;          // from after its last byte to the end
};

// `boundary` must be 1 to 70 characters of RFC 2046's boundary alphabet
// without space, and should be unguessable (a fresh UUID), since it cannot
// be checked against the image before the image is scanned; false when it
// is not. `image_type` is the image part's media type ("image/png").
bool RetrieveImageFraming(const std::string& boundary, const std::string& image_type, const std::string& message_id,
                          const std::string& relates_to, ImageFraming* framing);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_RETRIEVE_IMAGE_H_
