// SPDX-License-Identifier: MIT
// SOAP 1.2 envelopes with WS-Addressing headers: the reader every request
// goes through, the faults it and the operations answer with, and the
// writer every answer is built on.
//
// The reader is strict about form, as the eSCL reader is (escl/xml_form.h:
// UTF-8, no document type, no unknown entity, one root), bounded by
// limits.h (bytes, elements, depth, header lengths), and namespace-aware:
// elements are known by namespace URI and local name, whatever prefix the
// client picked. It refuses:
// - a root that is not a SOAP 1.2 Envelope (a SOAP 1.1 one: VersionMismatch);
// - anything but an optional Header and then one Body below the Envelope,
//   or more than one element in the Body;
// - a header block marked mustUnderstand that it does not know
//   (MustUnderstand);
// - a missing, repeated, empty or overlong wsa:Action or wsa:MessageID
//   (every message it reads is a request that expects an answer or, for
//   WS-Discovery, is matched by its id), and a repeated To or ReplyTo.
// Every refusal is a Fault with the code, subcode and reason the protocol
// gives, and the HTTP status SOAP's HTTP binding gives it.
#ifndef KORVAL_WSD_SOAP_H_
#define KORVAL_WSD_SOAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace korval::wsd {

enum class FaultCode { kVersionMismatch, kMustUnderstand, kSender, kReceiver };

struct Fault {
  FaultCode code = FaultCode::kSender;
  // A qualified name with a prefix the fault envelope binds ("wsa:..." or
  // "wscn:..."); empty: none.
  std::string subcode;
  // Plain ASCII, bounded: never an unquoted piece of the request.
  std::string reason;
};

// SOAP 1.2's HTTP binding: a Sender fault is 400, every other 500.
int HttpStatus(const Fault& fault);
// "soap:Sender", ...
const char* FaultCodeName(FaultCode code);

// The faults of WS-Addressing, SOAP and WS-Scan that the readers and the
// operations give.
namespace faults {
Fault Malformed(const std::string& reason);  // soap:Sender, no subcode
Fault VersionMismatch();
Fault MustUnderstand(const std::string& header);
Fault HeaderRequired(const char* header);  // wsa:MessageInformationHeaderRequired
Fault InvalidHeader(const std::string& reason);  // wsa:InvalidMessageInformationHeader
Fault ActionNotSupported(const std::string& action);
Fault DestinationUnreachable(const std::string& to);  // wsa:DestinationUnreachable
Fault InvalidArgs(const std::string& reason);              // wscn:InvalidArgs
// A ticket value the scanner does not offer: WS-Scan gives no fault of its
// own for one but the format's, so the common wscn:InvalidArgs.
Fault NotOffered(const std::string& reason);               // wscn:InvalidArgs
Fault FormatNotSupported(const std::string& reason);       // wscn:ClientErrorFormatNotSupported
Fault JobIdNotFound();                                     // wscn:ClientErrorJobIdNotFound
Fault InvalidJobToken();                                   // wscn:ClientErrorInvalidJobToken
Fault NoImagesAvailable();                                 // wscn:ClientErrorNoImagesAvailable
Fault JobCancelled();                                      // wscn:ClientErrorJobCancelled
Fault NotAcceptingJobs(const std::string& reason);         // wscn:ServerErrorNotAcceptingJobs
Fault InternalError(const std::string& reason);            // wscn:ServerErrorInternalError
}  // namespace faults

// The WS-Addressing headers of a request (text trimmed of white space).
struct Addressing {
  std::string action;
  std::string message_id;
  std::string to;        // empty: none
  std::string reply_to;  // wsa:ReplyTo/wsa:Address; empty: none (anonymous)
};

struct Envelope {
  Addressing headers;
  // The document, kept alive for `body`; shared so that an Envelope copies
  // cheaply.
  std::shared_ptr<pugi::xml_document> dom;
  // The Body's one element; empty for an empty Body (a WS-Transfer Get).
  pugi::xml_node body;
  std::string body_namespace;
  std::string body_name;  // local name
};

// Reads `text` (at most `max_bytes`). On success fills `*envelope`; on
// failure fills `*fault` and leaves `*envelope` untouched.
bool ReadEnvelope(std::string_view text, Envelope* envelope, Fault* fault, std::size_t max_bytes = 0);

// Namespace-aware access to a read document.
const char* NamespaceOf(const pugi::xml_node& element);  // nullptr: undeclared
const char* LocalName(const pugi::xml_node& element);
bool Is(const pugi::xml_node& element, const char* ns, const char* local);

// An answer being built: an Envelope binding soap, wsa, wsd, wsdp, wsx,
// wst, wscn and xop, with the addressing headers filled.
class Message {
 public:
  // `relates_to` and `to` are left out when empty.
  Message(const std::string& action, const std::string& message_id, const std::string& relates_to,
          const std::string& to = "");
  pugi::xml_node header() { return header_; }
  pugi::xml_node body() { return body_; }
  std::string Text() const;

 private:
  pugi::xml_document dom_;
  pugi::xml_node header_;
  pugi::xml_node body_;
};

// A fault answer to the request whose MessageID is `relates_to` (none when
// empty): soap:Fault with Code/Value, Subcode/Value and Reason/Text.
std::string FaultEnvelope(const Fault& fault, const std::string& message_id, const std::string& relates_to);

// Appends <name>text</name> to `parent`.
pugi::xml_node AddText(pugi::xml_node parent, const char* name, const std::string& text);
void AddNumber(pugi::xml_node parent, const char* name, std::uint32_t value);

// `text` without the XML white space around it.
std::string Trimmed(const char* text);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_SOAP_H_
