// SPDX-License-Identifier: MIT
// The user's documents as the simulated scanner's paper. The platen holds
// one page (the first argument's: FILE:PAGE, or page 1) and every platen
// scan reads it again. The feeder holds a stack: the pages of every
// argument in order, one page a side, so a duplex sheet takes two pages as
// front and back (a blank back when the stack runs out between them). When
// the stack is empty the feeder has no sheet; Load fills it again. Sheets a
// job took but did not hand out go back on top (ReturnSheetsAfter).
//
// Bad documents are found when their sheet is scanned: that side fails
// with "PATH: cause", and the next side goes on with the next page. A
// folder's file that is no document by its content (a README) is no sheet:
// it is skipped with one notice, as hidden files are skipped (without
// one). Notices go to the notice hook; without one they are held until a
// job starts and then written to stderr, so that a front end that sets a
// hook right after making the source receives the first ones too.
#ifndef KORVAL_DOCUMENTS_DOCUMENT_SOURCE_H_
#define KORVAL_DOCUMENTS_DOCUMENT_SOURCE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "documents/document_list.h"
#include "documents/rendered_page.h"
#include "sim/page_source.h"

namespace korval::documents {

class DocumentSource : public sim::PageSource {
 public:
  // `arguments`: FILE, FILE:PAGE or FOLDER each (see document_list.h).
  explicit DocumentSource(const std::vector<std::string>& arguments);
  // Notices never shown (no hook, no job) go to stderr.
  ~DocumentSource() override;

  // Puts new documents on the platen and a new stack in the feeder. May be
  // called from another thread than the scanning one, between scans.
  void Load(const std::vector<std::string>& arguments);

  bool BeginPage(const sim::PageRequest& request, std::string* error) override;
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override;
  void EndPage() override;
  bool FeederHasSheet() const override;
  bool HoldsStack() const override { return true; }
  // Loads the arguments last given again.
  void RefillFeeder() override;
  // A job starts: the sheets it takes are remembered until it ends.
  bool PrepareJob(const sim::ScanSettings& settings, std::string* error) override;
  void ReturnSheetsAfter(std::uint32_t sheet) override;
  void SetNoticeHook(NoticeHook hook) override;

 private:
  // The next page of the stack; false when it is empty.
  bool TakeFromStack(DocumentEntry* page, std::string* error);
  // Leaves out the folder files at the top of the stack that are no
  // documents, so that the stack is empty when only such files are left.
  void DropNoDocuments() const;
  // Whether `entry` is a folder's file that is no document (one notice).
  bool Skipped(const DocumentEntry& entry) const;
  void Notice(const std::string& line) const;
  // From a job's start on, notices without a hook go to stderr.
  void NoticesToStderr() const;

  mutable std::mutex lock_;
  std::vector<std::string> arguments_;
  DocumentEntry platen_;
  mutable std::deque<DocumentEntry> stack_;  // the front entry may be partly taken
  std::uint32_t next_page_ = 1;      // of the front entry when it is a whole file
  std::uint32_t front_pages_ = 0;    // its page count, 0 until known
  // The sides the running job took from the stack, with their sheet.
  std::vector<std::pair<std::uint32_t, DocumentEntry>> taken_;
  RenderedPage page_;
  bool blank_ = false;  // the side is blank paper

  mutable std::mutex notice_lock_;  // apart from lock_: Load notices without it
  NoticeHook notice_hook_;
  mutable std::vector<std::string> held_notices_;  // said before a hook or a job
  mutable bool notices_to_stderr_ = false;
};

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_DOCUMENT_SOURCE_H_
