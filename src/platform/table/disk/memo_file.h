// Memo files: the texts of memo fields, kept outside the table in numbered blocks. A memo field of
// the table holds the number of the memo's first block as right-aligned ASCII digits (blank when
// there is no memo); block n starts at byte n x block size.
//
// FPT (tables 0xF5, 0x30-0x32), multi-byte numbers big-endian:
//   0-3   next free block        4-5  zero        6-7  block size (64 in new files)
//   ...   zero up to the end of the header (1024 bytes in new files; 512 from other writers)
//   A memo: 4 bytes type (1 = text), 4 bytes length, the data; the file is extended to whole
//   blocks. A new memo goes to the next free block, taken and advanced under the memo allocation
//   lock, and never below the end of the file. A changed memo goes to new blocks (the record
//   stored points at the old ones until it is written); the old blocks stay unused.
//
// DBT of tables 0x83, blocks of 512 bytes, numbers little-endian:
//   0-3   next free block; the rest of block 0 unused.
//   A memo: the text followed by 0x1A 0x1A; it ends at the first 0x1A.
// DBT of tables 0x8B: as those of 0x83, block size at bytes 20-21; a memo block starts with
//   FF FF 08 00 and a 4-byte length that counts these 8 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/disk/dbf_format.h"

namespace dv {

class RewriteSet;

class MemoFile {
 public:
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;
  ~MemoFile();

  // Opens an existing memo file of the given kind. nullptr with err set on failure (missing file,
  // a header too short, a block size of 0).
  static std::unique_ptr<MemoFile> open(const std::string& path, dbf::MemoKind kind,
                                        bool read_only, std::string& err);
  // The header of a new, empty memo file (FPT: 1024 bytes, block size as given).
  static std::vector<uint8_t> new_file_header(dbf::MemoKind kind, uint32_t block_size);
  // First free block of a new file with that header.
  static uint32_t first_block(dbf::MemoKind kind, uint32_t block_size);

  const std::string& path() const { return path_; }
  dbf::MemoKind kind() const { return kind_; }
  uint32_t block_size() const { return block_size_; }
  int fd() const { return fd_; }

  // Reads the memo starting at block into out. Block 0 means no memo (empty text). false with err
  // (naming the file) when the block or the memo's length runs past the end of the file.
  bool read(uint32_t block, std::string& out, std::string& err);

  // Stores text as a memo; new_block receives where it starts, 0 for the empty text (nothing is
  // written then). The text goes to new blocks, allocated under the memo allocation lock, unless
  // reuse_block (0 = none) names a memo that no stored record points at and whose blocks hold the
  // text: it is then written over that memo. false with err when the lock cannot be had or a
  // write fails.
  bool write(uint32_t reuse_block, std::string_view text, uint32_t& new_block, std::string& err);

  // Bytes of one memo as written at a block boundary, padded to whole blocks (for writers that build
  // a memo file sequentially).
  static void encode(dbf::MemoKind kind, uint32_t block_size, std::string_view text,
                     std::vector<uint8_t>& out);

 private:
  MemoFile() = default;
  bool read_fpt(uint32_t block, std::string& out, std::string& err);
  bool read_dbt(uint32_t block, std::string& out, std::string& err);
  // Blocks the memo at block occupies now; 0 when it cannot be read.
  uint32_t blocks_in_use(uint32_t block);
  bool allocate(uint32_t blocks, uint32_t& first, std::string& err);
  std::string fail(const std::string& what) const;

  std::string path_;
  dbf::MemoKind kind_ = dbf::MemoKind::Fpt;
  uint32_t block_size_ = 64;
  uint32_t header_blocks_ = 1;  // blocks covered by the header: never handed out
  int fd_ = -1;
  bool read_only_ = false;
};

// The memo file (FPT, 64-byte blocks) of a new table, staged in a rewrite set and written memo after
// memo, for writers that make a whole table at once.
class MemoAppender {
 public:
  // Stages the memo file of the table at table_path in set (its base name with ".fpt" in the letter
  // case of the table's extension) and writes the header.
  bool create(RewriteSet& set, const std::string& table_path, std::string& err);
  // The memo file's name that create gives the table at table_path.
  static std::string name_for(const std::string& table_path);
  const std::string& path() const { return out_.target(); }
  // Writes a memo; returns its first block, 0 for the empty text (nothing is written then).
  uint32_t add(std::string_view text);
  // Puts the next free block into the header, flushes and syncs.
  bool finish(std::string& err);
  // After the set's commit: the file is the set's.
  void disown() { out_.disown(); }

 private:
  static constexpr uint32_t kBlockSize = 64;
  AtomicFile out_;
  uint32_t next_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace dv
