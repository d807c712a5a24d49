// SPDX-License-Identifier: MIT
// ImageDB's statistics boards. The image statistics hold fixed tables,
// single values and three heap blocks sized by their first store; the scan
// statistics hold a few 32-bit values. The library stores, checks sizes and
// hands out; it gives the figures no meaning.
//
// Every failure after the gate is stored (the board's lock is released
// first, so the host's callback never runs under it).
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include <cstring>

#include "frame/section_guard.h"
#include "imagedb/clear_bytes.h"
#include "imagedb/image_db_gate.h"
#include "platform/allocation.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::GatedUnlessForced;
using korval::imagedb::Present;
using korval::imagedb::Tail;

namespace {
constexpr int kTable3Size = 0x60000;
constexpr int kTable4Size = 4096;
constexpr std::uint32_t kValueStart100 = 100;
}  // namespace

// Where the figure of one image statistics kind lives.
struct ImageDB::StatTarget {
  enum class Shape { kNone, kTable, kValue, kBlock };
  Shape shape = Shape::kNone;
  unsigned char* bytes = nullptr;  // table or value
  int size = 0;                    // its exact size
  StatBlock* block = nullptr;      // heap block
};

void ImageDB::StatBlockFree::operator()(unsigned char* block) const { korval::platform::Deallocate(block); }

ImageDB::StatTarget ImageDB::LocateImageStat(int kind) {
  using Shape = StatTarget::Shape;
  auto value = [](auto& member) {
    return StatTarget{Shape::kValue, reinterpret_cast<unsigned char*>(&member), static_cast<int>(sizeof member),
                      nullptr};
  };
  auto block = [](StatBlock& member) { return StatTarget{Shape::kBlock, nullptr, 0, &member}; };
  switch (kind) {
    case 3: return {Shape::kTable, m_StatKind3, kTable3Size, nullptr};
    case 4: return {Shape::kTable, m_StatKind4And5, kTable4Size, nullptr};
    case 5: return {Shape::kTable, m_StatKind4And5 + kTable4Size, kTable4Size, nullptr};
    case 7: return block(m_StatKind7);
    case 9: return value(m_StatKind9);
    case 10: return block(m_StatKind10);
    case 11: return block(m_StatKind11);
    case 12: return value(m_StatKind12);
    case 13: return value(m_StatKind13);
    case 14: return value(m_StatKind14);
    case 15: return value(m_StatKind15);
    case 16: return value(m_StatKind16);
    default: return {};
  }
}

void ImageDB::ClearImageStatistics() {
  korval::ClearBytes(m_StatKind3, sizeof m_StatKind3);
  korval::ClearBytes(m_StatKind4And5, sizeof m_StatKind4And5);
  m_StatKind9 = 0;
  m_StatKind12 = 0;
  m_StatKind13 = 0;
  m_StatKind14 = kValueStart100;
  m_StatKind15 = 0;
  m_StatKind16 = kValueStart100;
}

KULONG ImageDB::GetImageStat(int kind, void* data, int size, int force) {
  return GatedUnlessForced(*this, force, Tail::kStoreEvery, [&] {
    if (data == nullptr) return IDB_ERR_IMAGE_STAT_ARG;
    SectionGuard stats(ImageStatLock);
    StatTarget target = LocateImageStat(kind);
    switch (target.shape) {
      case StatTarget::Shape::kNone:
        return IDB_ERR_BAD_SELECTOR;
      case StatTarget::Shape::kTable:
      case StatTarget::Shape::kValue:
        if (size != target.size) return IDB_ERR_IMAGE_STAT_ARG;
        std::memcpy(data, target.bytes, static_cast<std::size_t>(size));
        return KULONG{0};
      case StatTarget::Shape::kBlock:
        // A block holds exactly its first size; nothing past it is read.
        if (!target.block->data || size <= 0 || size != target.block->size) return IDB_ERR_IMAGE_STAT_ARG;
        std::memcpy(data, target.block->data.get(), static_cast<std::size_t>(size));
        return KULONG{0};
    }
    return IDB_ERR_BAD_SELECTOR;
  });
}

KULONG ImageDB::SetImageStat(int kind, const void* data, int size, int force) {
  return GatedUnlessForced(*this, force, Tail::kStoreEvery, [&] {
    if (data == nullptr) return IDB_ERR_IMAGE_STAT_ARG;
    SectionGuard stats(ImageStatLock);
    StatTarget target = LocateImageStat(kind);
    switch (target.shape) {
      case StatTarget::Shape::kNone:
        return IDB_ERR_BAD_SELECTOR;
      case StatTarget::Shape::kTable:
        if (size != target.size) return IDB_ERR_IMAGE_STAT_ARG;
        break;
      case StatTarget::Shape::kValue:
        if (size != target.size) return IDB_ERR_STAT_ALLOC;
        break;
      case StatTarget::Shape::kBlock: {
        StatBlock& block = *target.block;
        if (size <= 0 || (block.data && size != block.size)) return IDB_ERR_IMAGE_STAT_ARG;
        if (!block.data) {
          auto bytes = korval::platform::AllocateBlock(static_cast<std::size_t>(size));
          if (!bytes) return IDB_ERR_STAT_ALLOC;
          block.data.reset(bytes.release());
          block.size = size;
        }
        target.bytes = block.data.get();
        break;
      }
    }
    std::memcpy(target.bytes, data, static_cast<std::size_t>(size));
    return KULONG{0};
  });
}

KULONG ImageDB::ResetImageStat(int kind, int force) {
  return GatedUnlessForced(*this, force, Tail::kStoreEvery, [&] {
    SectionGuard stats(ImageStatLock);
    StatTarget target = LocateImageStat(kind);
    switch (target.shape) {
      case StatTarget::Shape::kNone:
        return IDB_ERR_BAD_SELECTOR;
      case StatTarget::Shape::kTable:
      case StatTarget::Shape::kValue:
        // Every value becomes 0, kinds 14 and 16 (which start at 100) and
        // the 16-bit kind 15 included.
        std::memset(target.bytes, 0, static_cast<std::size_t>(target.size));
        return KULONG{0};
      case StatTarget::Shape::kBlock:
        *target.block = StatBlock();
        return KULONG{0};
    }
    return IDB_ERR_BAD_SELECTOR;
  });
}

// --- Scan statistics ----------------------------------------------------------

void ImageDB::ResetScanStatistics() {
  static constexpr std::uint32_t kStart[5] = {1, 5, 3, 0, 0};
  std::memcpy(m_ScanStat, kStart, sizeof m_ScanStat);
}

namespace {

// Which scan statistics values a kind addresses, and whether it can be read.
struct ScanStatKind {
  int kind;
  int first;  // index of S1..S4
  int count;
  bool readable;
};

constexpr ScanStatKind kScanStatKinds[] = {
    {6, 0, 3, true},   // S1, S2, S3
    {8, 3, 1, true},   // S4
    {9, 0, 1, false},  // S1
    {10, 1, 1, false}, // S2
    {11, 2, 1, false}, // S3
};

const ScanStatKind* FindScanStatKind(int kind) {
  for (const ScanStatKind& entry : kScanStatKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

int ByteSize(const ScanStatKind& entry) { return entry.count * static_cast<int>(sizeof(std::uint32_t)); }

}  // namespace

KULONG ImageDB::GetScanStat(int kind, void* data, int size) {
  return Gated(*this, Tail::kStoreEvery, Present(data), [&] {
    const ScanStatKind* entry = FindScanStatKind(kind);
    if (entry == nullptr || !entry->readable) return IDB_ERR_SCAN_STAT_KIND;
    if (size != ByteSize(*entry)) return IDB_ERR_SCAN_STAT_ARG;
    SectionGuard scan_stats(ScanStatLock);
    std::memcpy(data, &m_ScanStat[entry->first], static_cast<std::size_t>(size));
    return KULONG{0};
  });
}

KULONG ImageDB::SetScanStat(int kind, const void* data, int size) {
  return Gated(*this, Tail::kStoreEvery, Present(data), [&] {
    const ScanStatKind* entry = FindScanStatKind(kind);
    if (entry == nullptr) return IDB_ERR_BAD_SELECTOR;
    if (size != ByteSize(*entry)) return IDB_ERR_SCAN_STAT_ARG;
    SectionGuard scan_stats(ScanStatLock);
    std::memcpy(&m_ScanStat[entry->first], data, static_cast<std::size_t>(size));
    return KULONG{0};
  });
}
