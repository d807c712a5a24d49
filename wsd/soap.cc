// SPDX-License-Identifier: MIT
#include "wsd/soap.h"

#include <cstring>
#include <utility>

#include "escl/xml_form.h"
#include "wsd/limits.h"
#include "wsd/namespaces.h"

namespace korval::wsd {

using escl::Printable;

int HttpStatus(const Fault& fault) { return fault.code == FaultCode::kSender ? 400 : 500; }

const char* FaultCodeName(FaultCode code) {
  switch (code) {
    case FaultCode::kVersionMismatch: return "soap:VersionMismatch";
    case FaultCode::kMustUnderstand: return "soap:MustUnderstand";
    case FaultCode::kSender: return "soap:Sender";
    case FaultCode::kReceiver: return "soap:Receiver";
  }
  return "soap:Receiver";
}

namespace faults {
Fault Malformed(const std::string& reason) { return {FaultCode::kSender, "", reason}; }
Fault VersionMismatch() {
  return {FaultCode::kVersionMismatch, "", "the message is not a SOAP 1.2 envelope"};
}
Fault MustUnderstand(const std::string& header) {
  return {FaultCode::kMustUnderstand, "", "header " + Printable(header) + " is not understood"};
}
Fault HeaderRequired(const char* header) {
  return {FaultCode::kSender, "wsa:MessageInformationHeaderRequired", std::string("the request has no ") + header};
}
Fault InvalidHeader(const std::string& reason) {
  return {FaultCode::kSender, "wsa:InvalidMessageInformationHeader", reason};
}
Fault ActionNotSupported(const std::string& action) {
  return {FaultCode::kSender, "wsa:ActionNotSupported", "action " + Printable(action, 120) + " is not supported"};
}
Fault DestinationUnreachable(const std::string& to) {
  return {FaultCode::kSender, "wsa:DestinationUnreachable", "no endpoint at " + Printable(to, 120)};
}
Fault InvalidArgs(const std::string& reason) { return {FaultCode::kSender, "wscn:InvalidArgs", reason}; }
Fault NotOffered(const std::string& reason) { return {FaultCode::kSender, "wscn:InvalidArgs", reason}; }
Fault FormatNotSupported(const std::string& reason) {
  return {FaultCode::kSender, "wscn:ClientErrorFormatNotSupported", reason};
}
Fault JobIdNotFound() { return {FaultCode::kSender, "wscn:ClientErrorJobIdNotFound", "the job was not found"}; }
Fault InvalidJobToken() {
  return {FaultCode::kSender, "wscn:ClientErrorInvalidJobToken", "the job token does not belong to the job"};
}
Fault NoImagesAvailable() {
  return {FaultCode::kSender, "wscn:ClientErrorNoImagesAvailable", "the job has no more images"};
}
Fault JobCancelled() { return {FaultCode::kSender, "wscn:ClientErrorJobCancelled", "the job was cancelled"}; }
Fault NotAcceptingJobs(const std::string& reason) {
  return {FaultCode::kReceiver, "wscn:ServerErrorNotAcceptingJobs", reason};
}
Fault InternalError(const std::string& reason) {
  return {FaultCode::kReceiver, "wscn:ServerErrorInternalError", reason};
}
}  // namespace faults

const char* NamespaceOf(const pugi::xml_node& element) {
  const char* name = element.name();
  const char* colon = std::strchr(name, ':');
  std::string attribute = colon == nullptr ? "xmlns" : "xmlns:" + std::string(name, colon);
  for (pugi::xml_node scope = element; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
    pugi::xml_attribute declared = scope.attribute(attribute.c_str());
    if (declared) return declared.value();
  }
  return nullptr;
}

const char* LocalName(const pugi::xml_node& element) {
  const char* colon = std::strchr(element.name(), ':');
  return colon == nullptr ? element.name() : colon + 1;
}

bool Is(const pugi::xml_node& element, const char* ns, const char* local) {
  if (element.type() != pugi::node_element || std::strcmp(LocalName(element), local) != 0) return false;
  const char* uri = NamespaceOf(element);
  return uri != nullptr && std::strcmp(uri, ns) == 0;
}

namespace {

bool IsBlank(const char* text) { return std::strspn(text, " \t\r\n") == std::strlen(text); }

// Counts the elements and their depth without recursion, and checks that
// every prefixed name has its prefix declared.
bool CheckShape(const pugi::xml_node& root, Fault* fault) {
  std::size_t elements = 0;
  std::size_t depth = 1;
  pugi::xml_node node = root;
  while (node) {
    if (node.type() == pugi::node_element) {
      if (++elements > kMaxElements) {
        *fault = faults::Malformed("the message has more than " + std::to_string(kMaxElements) + " elements");
        return false;
      }
      if (depth > kMaxDepth) {
        *fault = faults::Malformed("the message nests deeper than " + std::to_string(kMaxDepth) + " elements");
        return false;
      }
      if (std::strchr(node.name(), ':') != nullptr && NamespaceOf(node) == nullptr) {
        *fault = faults::Malformed("element " + Printable(node.name()) + " has an undeclared prefix");
        return false;
      }
    }
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) break;
    node = node.next_sibling();
  }
  return true;
}

bool IsTrue(const char* text) {
  const std::string value = Trimmed(text);
  return value == "true" || value == "1";
}

// The mustUnderstand attribute of a header block, in the SOAP namespace.
bool MustBeUnderstood(const pugi::xml_node& block) {
  for (pugi::xml_attribute attribute : block.attributes()) {
    const char* name = attribute.name();
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr || std::strcmp(colon + 1, "mustUnderstand") != 0) continue;
    std::string declaration = "xmlns:" + std::string(name, colon);
    for (pugi::xml_node scope = block; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
      pugi::xml_attribute declared = scope.attribute(declaration.c_str());
      if (!declared) continue;
      if (std::strcmp(declared.value(), kSoapNamespace) == 0 && IsTrue(attribute.value())) return true;
      break;
    }
  }
  return false;
}

// One addressing header's text: present once, not empty, bounded.
bool TakeHeader(const pugi::xml_node& block, const char* name, std::string* value, Fault* fault) {
  if (!value->empty()) {
    *fault = faults::InvalidHeader(std::string("the request has more than one ") + name);
    return false;
  }
  for (pugi::xml_node child : block.children()) {
    if (child.type() == pugi::node_element) {
      *fault = faults::InvalidHeader(std::string(name) + " holds an element");
      return false;
    }
  }
  std::string text = Trimmed(block.text().get());
  if (text.empty()) {
    *fault = faults::InvalidHeader(std::string(name) + " is empty");
    return false;
  }
  if (text.size() > kMaxHeaderValueBytes) {
    *fault = faults::InvalidHeader(std::string(name) + " is longer than " + std::to_string(kMaxHeaderValueBytes) +
                                   " bytes");
    return false;
  }
  *value = std::move(text);
  return true;
}

bool ReadHeaders(const pugi::xml_node& header, Addressing* out, Fault* fault) {
  bool seen_reply_to = false;
  for (pugi::xml_node block : header.children()) {
    if (block.type() == pugi::node_pcdata || block.type() == pugi::node_cdata) {
      if (IsBlank(block.value())) continue;
      *fault = faults::Malformed("the Header holds text");
      return false;
    }
    if (block.type() != pugi::node_element) continue;
    const char* uri = NamespaceOf(block);
    const char* local = LocalName(block);
    const bool addressing = uri != nullptr && std::strcmp(uri, kAddressingNamespace) == 0;
    if (addressing && std::strcmp(local, "Action") == 0) {
      if (!TakeHeader(block, "wsa:Action", &out->action, fault)) return false;
    } else if (addressing && std::strcmp(local, "MessageID") == 0) {
      if (!TakeHeader(block, "wsa:MessageID", &out->message_id, fault)) return false;
    } else if (addressing && std::strcmp(local, "To") == 0) {
      if (!TakeHeader(block, "wsa:To", &out->to, fault)) return false;
    } else if (addressing && std::strcmp(local, "ReplyTo") == 0) {
      if (seen_reply_to) {
        *fault = faults::InvalidHeader("the request has more than one wsa:ReplyTo");
        return false;
      }
      seen_reply_to = true;
      pugi::xml_node address;
      for (pugi::xml_node child : block.children()) {
        if (Is(child, kAddressingNamespace, "Address")) {
          if (address) {
            *fault = faults::InvalidHeader("wsa:ReplyTo has more than one wsa:Address");
            return false;
          }
          address = child;
        }
      }
      if (!address) {
        *fault = faults::InvalidHeader("wsa:ReplyTo has no wsa:Address");
        return false;
      }
      if (!TakeHeader(address, "wsa:ReplyTo/wsa:Address", &out->reply_to, fault)) return false;
    } else if (MustBeUnderstood(block)) {
      // wsa:RelatesTo, wsa:From, wsa:FaultTo and wsd:AppSequence need no
      // action here; every other block marked so is refused.
      const bool known = (addressing && (std::strcmp(local, "RelatesTo") == 0 || std::strcmp(local, "From") == 0 ||
                                         std::strcmp(local, "FaultTo") == 0)) ||
                         Is(block, kDiscoveryNamespace, "AppSequence");
      if (!known) {
        *fault = faults::MustUnderstand(block.name());
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadEnvelope(std::string_view text, Envelope* envelope, Fault* fault, std::size_t max_bytes) {
  const std::size_t limit = max_bytes == 0 ? kMaxEnvelopeBytes : max_bytes;
  if (text.size() > limit) {
    *fault = faults::Malformed("the message is larger than " + std::to_string(limit) + " bytes");
    return false;
  }
  auto dom = std::make_shared<pugi::xml_document>();
  pugi::xml_node root;
  std::string error;
  if (!escl::LoadRequestXml(text, dom.get(), &root, &error)) {
    *fault = faults::Malformed(error);
    return false;
  }
  if (!CheckShape(root, fault)) return false;
  if (std::strcmp(LocalName(root), "Envelope") != 0) {
    *fault = faults::Malformed("the root element is not a SOAP Envelope");
    return false;
  }
  if (!Is(root, kSoapNamespace, "Envelope")) {
    *fault = faults::VersionMismatch();
    return false;
  }
  pugi::xml_node header, body;
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      if (IsBlank(child.value())) continue;
      *fault = faults::Malformed("the Envelope holds text");
      return false;
    }
    if (child.type() != pugi::node_element) continue;
    if (!header && !body && Is(child, kSoapNamespace, "Header")) {
      header = child;
    } else if (!body && Is(child, kSoapNamespace, "Body")) {
      body = child;
    } else {
      *fault = faults::Malformed("the Envelope holds " + Printable(child.name()) +
                                 " where only a Header and then one Body may stand");
      return false;
    }
  }
  if (!body) {
    *fault = faults::Malformed("the Envelope has no Body");
    return false;
  }
  Addressing headers;
  if (header && !ReadHeaders(header, &headers, fault)) return false;
  if (headers.action.empty()) {
    *fault = faults::HeaderRequired("wsa:Action");
    return false;
  }
  if (headers.message_id.empty()) {
    *fault = faults::HeaderRequired("wsa:MessageID");
    return false;
  }
  pugi::xml_node element;
  for (pugi::xml_node child : body.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      if (IsBlank(child.value())) continue;
      *fault = faults::Malformed("the Body holds text");
      return false;
    }
    if (child.type() != pugi::node_element) continue;
    if (element) {
      *fault = faults::Malformed("the Body holds more than one element");
      return false;
    }
    element = child;
  }
  Envelope read;
  read.headers = std::move(headers);
  read.body = element;
  if (element) {
    const char* uri = NamespaceOf(element);
    read.body_namespace = uri == nullptr ? "" : uri;
    read.body_name = LocalName(element);
  }
  read.dom = std::move(dom);
  *envelope = std::move(read);
  return true;
}

std::string Trimmed(const char* text) {
  std::string value(text);
  const std::size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

void AddNumber(pugi::xml_node parent, const char* name, std::uint32_t value) {
  AddText(parent, name, std::to_string(value));
}

pugi::xml_node AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node child = parent.append_child(name);
  child.text().set(text.c_str());
  return child;
}

Message::Message(const std::string& action, const std::string& message_id, const std::string& relates_to,
                 const std::string& to) {
  pugi::xml_node envelope = dom_.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = kSoapNamespace;
  envelope.append_attribute("xmlns:wsa") = kAddressingNamespace;
  envelope.append_attribute("xmlns:wsd") = kDiscoveryNamespace;
  envelope.append_attribute("xmlns:wsdp") = kDevprofNamespace;
  envelope.append_attribute("xmlns:wsx") = kMexNamespace;
  envelope.append_attribute("xmlns:wst") = kTransferNamespace;
  envelope.append_attribute("xmlns:wscn") = kScanNamespace;
  envelope.append_attribute("xmlns:xop") = kXopNamespace;
  header_ = envelope.append_child("soap:Header");
  AddText(header_, "wsa:To", to.empty() ? kAnonymousAddress : to);
  AddText(header_, "wsa:Action", action);
  AddText(header_, "wsa:MessageID", message_id);
  if (!relates_to.empty()) AddText(header_, "wsa:RelatesTo", relates_to);
  body_ = envelope.append_child("soap:Body");
}

std::string Message::Text() const {
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  dom_.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + writer.text;
}

std::string FaultEnvelope(const Fault& fault, const std::string& message_id, const std::string& relates_to) {
  Message message(kAddressingFaultAction, message_id, relates_to);
  pugi::xml_node body_fault = message.body().append_child("soap:Fault");
  pugi::xml_node code = body_fault.append_child("soap:Code");
  AddText(code, "soap:Value", FaultCodeName(fault.code));
  if (!fault.subcode.empty()) AddText(code.append_child("soap:Subcode"), "soap:Value", fault.subcode);
  pugi::xml_node text = AddText(body_fault.append_child("soap:Reason"), "soap:Text", Printable(fault.reason, 200));
  text.append_attribute("xml:lang") = "en";
  return message.Text();
}

}  // namespace korval::wsd
