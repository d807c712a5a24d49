// SPDX-License-Identifier: MIT
#include "documents/document_source.h"

#include <cstdio>
#include <cstring>

namespace korval::documents {

DocumentSource::DocumentSource(const std::vector<std::string>& arguments) { Load(arguments); }

DocumentSource::~DocumentSource() { NoticesToStderr(); }

// A folder's file that is no document is left out of the stack, with one
// notice saying so, as hidden files are left out (without one).
bool DocumentSource::Skipped(const DocumentEntry& entry) const {
  if (!entry.in_folder || !entry.error.empty() || !IsNoDocument(entry.path)) return false;
  Notice(entry.path + ": not a document, skipped");
  return true;
}

void DocumentSource::Notice(const std::string& line) const {
  std::lock_guard<std::mutex> hold(notice_lock_);
  if (notice_hook_) {
    notice_hook_(line);
  } else if (notices_to_stderr_) {
    std::fprintf(stderr, "korval: %s\n", line.c_str());
  } else {
    held_notices_.push_back(line);
  }
}

void DocumentSource::NoticesToStderr() const {
  std::lock_guard<std::mutex> hold(notice_lock_);
  if (notice_hook_ || notices_to_stderr_) return;
  notices_to_stderr_ = true;
  for (const std::string& line : held_notices_) std::fprintf(stderr, "korval: %s\n", line.c_str());
  held_notices_.clear();
}

void DocumentSource::SetNoticeHook(NoticeHook hook) {
  std::lock_guard<std::mutex> hold(notice_lock_);
  notice_hook_ = std::move(hook);
  if (!notice_hook_) return;
  for (const std::string& line : held_notices_) notice_hook_(line);
  held_notices_.clear();
}

void DocumentSource::Load(const std::vector<std::string>& arguments) {
  std::vector<DocumentEntry> entries = ExpandDocuments(arguments);
  // The platen holds the first document.
  while (!entries.empty() && Skipped(entries.front())) entries.erase(entries.begin());
  std::lock_guard<std::mutex> hold(lock_);
  arguments_ = arguments;
  if (entries.empty()) {
    platen_ = DocumentEntry{};
    platen_.error = (arguments.empty() ? std::string("no documents") : arguments.front()) +
                    ": the folder holds no documents";
  } else {
    platen_ = entries.front();
    if (platen_.page == 0) platen_.page = 1;
  }
  stack_.assign(entries.begin(), entries.end());
  next_page_ = 1;
  front_pages_ = 0;
}

bool DocumentSource::TakeFromStack(DocumentEntry* page, std::string* error) {
  DropNoDocuments();
  if (stack_.empty()) {
    *error = "the feeder is empty";
    return false;
  }
  DocumentEntry& front = stack_.front();
  if (!front.error.empty() || front.page != 0) {
    *page = front;
    stack_.pop_front();
    return true;
  }
  // A whole file gives its pages one by one. A file that cannot be read
  // leaves the stack as one failed sheet.
  if (front_pages_ == 0 && !CountDocumentPages(front.path, &front_pages_, &front.error)) {
    *page = front;
    stack_.pop_front();
    next_page_ = 1;
    front_pages_ = 0;
    return true;
  }
  *page = DocumentEntry{front.path, next_page_, {}};
  if (++next_page_ > front_pages_) {
    stack_.pop_front();
    next_page_ = 1;
    front_pages_ = 0;
  }
  return true;
}

bool DocumentSource::BeginPage(const sim::PageRequest& request, std::string* error) {
  page_.Close();
  blank_ = false;
  DocumentEntry side;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!request.feeder) {
      side = platen_;
    } else if (stack_.empty() && request.back) {
      blank_ = true;  // an odd page count leaves the last sheet's back blank
      return true;
    } else if (!TakeFromStack(&side, error)) {
      return false;
    }
  }
  if (!side.error.empty()) {
    *error = side.error;
    return false;
  }
  if (!page_.Open(side.path, side.page, request, error)) return false;
  if (request.feeder) {
    std::lock_guard<std::mutex> hold(lock_);
    taken_.emplace_back(request.sheet, side);
  }
  return true;
}

bool DocumentSource::PrepareJob(const sim::ScanSettings&, std::string*) {
  NoticesToStderr();
  std::lock_guard<std::mutex> hold(lock_);
  taken_.clear();
  return true;
}

void DocumentSource::ReturnSheetsAfter(std::uint32_t sheet) {
  std::lock_guard<std::mutex> hold(lock_);
  // Back on top in their order: the last taken goes in first.
  for (auto side = taken_.rbegin(); side != taken_.rend() && side->first > sheet; ++side) {
    stack_.push_front(side->second);
  }
  taken_.clear();
}

bool DocumentSource::ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                               std::string* error) {
  if (blank_) {
    // White in every layout: 1-bit samples are 1 = white.
    std::memset(out, 0xFF, line_bytes * count);
    return true;
  }
  return page_.ReadLines(first, count, line_bytes, out, error);
}

void DocumentSource::EndPage() {
  page_.Close();
  blank_ = false;
}

void DocumentSource::RefillFeeder() {
  std::vector<std::string> arguments;
  {
    std::lock_guard<std::mutex> hold(lock_);
    arguments = arguments_;
  }
  Load(arguments);
}

void DocumentSource::DropNoDocuments() const {
  while (!stack_.empty() && front_pages_ == 0 && Skipped(stack_.front())) stack_.pop_front();
  // Checked once: the front is a document (or fails as one when scanned).
  if (!stack_.empty()) stack_.front().in_folder = false;
}

bool DocumentSource::FeederHasSheet() const {
  std::lock_guard<std::mutex> hold(lock_);
  DropNoDocuments();
  return !stack_.empty();
}

}  // namespace korval::documents
