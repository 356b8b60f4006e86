// Memo files (layout in memo_file.h).
#include "platform/table/disk/memo_file.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/disk/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/disk/locks.h"

namespace dv {

namespace {

// New FPT files get a 1024-byte header, so with 64-byte blocks the first memo starts at block 1024
// / 64 = 16.
constexpr uint32_t kFptNewHeader = 1024;
// Opened FPT files are assumed to reserve at least 512 header bytes, since other writers use that
// size; with 64-byte blocks, blocks 0 to 7 are never read as memos or handed out.
constexpr uint32_t kFptMinHeader = 512;
constexpr uint32_t kDbtBlock = 512;
// How long write waits for the memo allocation lock; lock_with_patience retries about once a
// millisecond.
constexpr int kAllocPatienceMs = 5000;



// A failed fstat yields 0, so open then reports a truncated header and reads report blocks beyond
// the end.
uint64_t file_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

// Rounds up to whole blocks: 1030 bytes in 64-byte blocks gives 17.
uint32_t blocks_for(uint64_t bytes, uint32_t bs) { return uint32_t((bytes + bs - 1) / bs); }

}  // namespace

MemoFile::~MemoFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string MemoFile::fail(const std::string& what) const { return path_ + ": " + what; }

// The block size comes from the header for FPT and DBT of 0x8B and is fixed at 512 for DBT of
// 0x83. At least 24 bytes are required so the 0x8B size at bytes 20-21 is inside the file. Bytes
// past a short file's end stay zero in h. Only FPT sets header_blocks_; DBT kinds keep 1, which
// reserves block 0.
std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, dbf::MemoKind kind,
                                         bool read_only, std::string& err) {
  std::unique_ptr<MemoFile> m(new MemoFile);
  m->path_ = path;
  m->kind_ = kind;
  m->read_only_ = read_only;
  m->fd_ = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (m->fd_ < 0) {
    err = m->fail(std::strerror(errno));
    return nullptr;
  }
  uint8_t h[32] = {};
  uint64_t size = file_size(m->fd_);
  if (size < 24 || !pread_all(m->fd_, h, std::min<uint64_t>(size, sizeof h), 0)) {
    err = m->fail("memo file header truncated");
    return nullptr;
  }
  switch (kind) {
    case dbf::MemoKind::Fpt:
      m->block_size_ = uint32_t(h[6]) << 8 | h[7];
      if (m->block_size_ == 0) {
        err = m->fail("memo block size is 0");
        return nullptr;
      }
      // For example, block size 64 gives 8 reserved blocks, and block size 1024 gives 1.
      m->header_blocks_ = blocks_for(kFptMinHeader, m->block_size_);
      break;
    case dbf::MemoKind::Dbt3:
      m->block_size_ = kDbtBlock;
      break;
    case dbf::MemoKind::Dbt4:
      m->block_size_ = dbf::get_le16(h + 20);
      if (m->block_size_ == 0) {
        err = m->fail("memo block size is 0");
        return nullptr;
      }
      break;
    case dbf::MemoKind::None:
      err = m->fail("not a memo file");
      return nullptr;
  }
  return m;
}

// DBT memos start at block 1, because block 0 is the header.
uint32_t MemoFile::first_block(dbf::MemoKind kind, uint32_t block_size) {
  if (kind == dbf::MemoKind::Fpt) return blocks_for(kFptNewHeader, block_size);
  return 1;
}

// FPT stores the next free block big-endian at bytes 0-3 of a 1024-byte header. DBT stores it
// little-endian in a header of one block, and 0x8B also puts the block size at bytes 20-21.
std::vector<uint8_t> MemoFile::new_file_header(dbf::MemoKind kind, uint32_t block_size) {
  std::vector<uint8_t> h;
  uint32_t first = first_block(kind, block_size);
  if (kind == dbf::MemoKind::Fpt) {
    h.assign(kFptNewHeader, 0);
    dbf::put_be32(h.data(), first);
    h[6] = uint8_t(block_size >> 8);
    h[7] = uint8_t(block_size);
  } else {
    h.assign(block_size, 0);
    dbf::put_le32(h.data(), first);
    if (kind == dbf::MemoKind::Dbt4) dbf::put_le16(h.data() + 20, uint16_t(block_size));
  }
  return h;
}

// Appends to out from its current end, so several memos can share one buffer. For example, a
// 100-byte FPT text takes 8 + 100 = 108 bytes, padded with zeros to 128 (two 64-byte blocks).
void MemoFile::encode(dbf::MemoKind kind, uint32_t bs, std::string_view text,
                      std::vector<uint8_t>& out) {
  size_t start = out.size();
  switch (kind) {
    case dbf::MemoKind::Fpt: {
      uint8_t h[8];
      dbf::put_be32(h, 1);
      dbf::put_be32(h + 4, uint32_t(text.size()));
      out.insert(out.end(), h, h + 8);
      out.insert(out.end(), text.begin(), text.end());
      break;
    }
    case dbf::MemoKind::Dbt4: {
      // The length of a 0x8B memo counts these 8 header bytes as well as the text.
      uint8_t h[8] = {0xFF, 0xFF, 0x08, 0x00};
      dbf::put_le32(h + 4, uint32_t(text.size() + 8));
      out.insert(out.end(), h, h + 8);
      out.insert(out.end(), text.begin(), text.end());
      break;
    }
    default:
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0x1A);
      out.push_back(0x1A);
      break;
  }
  size_t used = out.size() - start;
  out.resize(start + size_t(blocks_for(used, bs)) * bs, 0);
}

// Block 0 succeeds with an empty out and reads nothing.
bool MemoFile::read(uint32_t block, std::string& out, std::string& err) {
  out.clear();
  if (block == 0) return true;
  if (kind_ == dbf::MemoKind::Fpt) return read_fpt(block, out, err);
  return read_dbt(block, out, err);
}

// The type word at bytes 0-3 is not checked; only the length at bytes 4-7 decides how much is
// read. The sums are 64-bit, so a length near 4 GB cannot wrap.
bool MemoFile::read_fpt(uint32_t block, std::string& out, std::string& err) {
  uint64_t size = file_size(fd_);
  uint64_t pos = uint64_t(block) * block_size_;
  if (block < header_blocks_) {
    err = fail("memo block " + std::to_string(block) + " lies inside the memo file's header");
    return false;
  }
  if (pos + 8 > size) {
    err = fail("memo block " + std::to_string(block) + " beyond the end of the file");
    return false;
  }
  uint8_t h[8];
  if (!pread_all(fd_, h, 8, pos)) {
    err = fail("cannot read memo block " + std::to_string(block));
    return false;
  }
  uint32_t len = dbf::get_be32(h + 4);
  if (pos + 8 + len > size) {
    err = fail("memo at block " + std::to_string(block) + " runs past the end of the file");
    return false;
  }
  out.resize(len);
  if (len && !pread_all(fd_, out.data(), len, pos + 8)) {
    err = fail("cannot read memo block " + std::to_string(block));
    return false;
  }
  return true;
}

// A 0x8B block that starts with FF FF 08 00 is read by its length. A 0x83 memo, or a 0x8B block
// without that marker, is scanned for the 0x1A terminator.
bool MemoFile::read_dbt(uint32_t block, std::string& out, std::string& err) {
  uint64_t size = file_size(fd_);
  uint64_t pos = uint64_t(block) * block_size_;
  if (pos >= size) {
    err = fail("memo block " + std::to_string(block) + " beyond the end of the file");
    return false;
  }
  if (kind_ == dbf::MemoKind::Dbt4 && pos + 8 <= size) {
    uint8_t h[8];
    if (pread_all(fd_, h, 8, pos) && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0) {
      uint32_t len = dbf::get_le32(h + 4);
      // A length below 8 cannot cover its own header, so it is rejected.
      if (len < 8 || pos + len > size) {
        err = fail("memo at block " + std::to_string(block) + " runs past the end of the file");
        return false;
      }
      out.resize(len - 8);
      if (!out.empty() && !pread_all(fd_, out.data(), out.size(), pos + 8)) {
        err = fail("cannot read memo block " + std::to_string(block));
        return false;
      }
      return true;
    }
  }
  // Text up to the first 0x1A (or the end of the file).
  std::vector<char> chunk(block_size_);
  // The file is read one block-sized chunk at a time until the first 0x1A; a missing terminator
  // takes the text to the end of the file.
  while (pos < size) {
    size_t n = size_t(std::min<uint64_t>(chunk.size(), size - pos));
    if (!pread_all(fd_, chunk.data(), n, pos)) {
      err = fail("cannot read memo block " + std::to_string(block));
      return false;
    }
    const void* end = std::memchr(chunk.data(), 0x1A, n);
    if (end) {
      out.append(chunk.data(), static_cast<const char*>(end) - chunk.data());
      return true;
    }
    out.append(chunk.data(), n);
    pos += n;
  }
  return true;
}

// For FPT the count comes from the stored length. For DBT the text is read and its terminator or
// header is added back: a 1000-byte 0x83 memo needs 1002 bytes, which is 2 blocks of 512. An
// unreadable memo gives 0, which never satisfies write's need of at least 1, so such a memo is
// never written over.
uint32_t MemoFile::blocks_in_use(uint32_t block) {
  if (block == 0) return 0;
  if (kind_ == dbf::MemoKind::Fpt) {
    uint64_t pos = uint64_t(block) * block_size_;
    uint8_t h[8];
    if (block < header_blocks_ || pos + 8 > file_size(fd_) || !pread_all(fd_, h, 8, pos)) return 0;
    return blocks_for(8 + uint64_t(dbf::get_be32(h + 4)), block_size_);
  }
  std::string text, err;
  if (!read_dbt(block, text, err)) return 0;
  return blocks_for(text.size() + (kind_ == dbf::MemoKind::Dbt3 ? 2 : 8), block_size_);
}

bool MemoFile::allocate(uint32_t blocks, uint32_t& first, std::string& err) {
  // The caller holds the allocation lock. The next free block from the header, but never a block
  // that lies inside the file's present data (a header that fell behind is not trusted).
  uint8_t h[4];
  if (!pread_all(fd_, h, 4, 0)) {
    err = fail("cannot read the memo file header");
    return false;
  }
  uint32_t next = kind_ == dbf::MemoKind::Fpt ? dbf::get_be32(h) : dbf::get_le32(h);
  // The file size is rounded up, so a 1000-byte file with 64-byte blocks yields block 16 and new
  // data starts past any partial block.
  uint32_t end_block = blocks_for(file_size(fd_), block_size_);
  if (next < end_block) next = end_block;
  if (next < header_blocks_) next = header_blocks_;
  first = next;
  // The header is advanced before the memo data is written. If the data write fails, the blocks
  // stay allocated but unused.
  uint32_t after = next + blocks;
  if (kind_ == dbf::MemoKind::Fpt)
    dbf::put_be32(h, after);
  else
    dbf::put_le32(h, after);
  fault_point("write");
  if (!pwrite_all(fd_, h, 4, 0)) {
    err = fail(std::string("cannot write the memo file header: ") + std::strerror(errno));
    return false;
  }
  return true;
}

bool MemoFile::write(uint32_t reuse_block, std::string_view text, uint32_t& new_block,
                     std::string& err) {
  if (read_only_) {
    err = fail("opened read-only");
    return false;
  }
  new_block = 0;
  if (text.empty()) return true;
  std::vector<uint8_t> bytes;
  encode(kind_, block_size_, text, bytes);
  // Exact, because encode pads to whole blocks.
  uint32_t need = uint32_t(bytes.size() / block_size_);
  // Over the memo given when its blocks hold the new text; only the used part is written so that
  // a memo that ends the file does not make it grow.
  if (reuse_block != 0 && blocks_in_use(reuse_block) >= need) {
    // Only the unpadded part is written: 108 bytes for a 100-byte FPT text.
    size_t used = text.size() + (kind_ == dbf::MemoKind::Dbt3 ? 2 : 8);
    fault_point("write");
    if (!pwrite_all(fd_, bytes.data(), used, uint64_t(reuse_block) * block_size_)) {
      err = fail(std::string("cannot write memo: ") + std::strerror(errno));
      return false;
    }
    new_block = reuse_block;
    return true;
  }
  // The one-byte allocation lock on the memo file at 0x40000000 covers reading the header,
  // advancing it and writing the data, so two writers never take the same blocks.
  if (!lock::lock_with_patience(fd_, lock::kBase, 1, lock::Kind::Write, kAllocPatienceMs)) {
    err = fail("memo file is locked by another user");
    return false;
  }
  uint32_t first = 0;
  bool ok = allocate(need, first, err);
  if (ok) fault_point("write");
  if (ok && !pwrite_all(fd_, bytes.data(), bytes.size(), uint64_t(first) * block_size_)) {
    err = fail(std::string("cannot write memo: ") + std::strerror(errno));
    ok = false;
  }
  // Released on every path after it was taken, whether allocation or the write failed.
  lock::unlock(fd_, lock::kBase, 1);
  if (ok) new_block = first;
  return ok;
}

// Any uppercase letter in the table's extension makes the memo extension ".FPT".
std::string MemoAppender::name_for(const std::string& table_path) {
  bool upper = false;
  for (char c : split_name(table_path).ext)
    if (c >= 'A' && c <= 'Z') upper = true;
  return name_for_create(with_extension(table_path, upper ? ".FPT" : ".fpt"));
}

// After the header, next_ starts at 16, the first block past the 1024-byte header.
bool MemoAppender::create(RewriteSet& set, const std::string& table_path, std::string& err) {
  const std::string name = name_for(table_path);
  if (!out_.create_at(set.stage(name), name, err)) return false;
  const auto head = MemoFile::new_file_header(dbf::MemoKind::Fpt, kBlockSize);
  next_ = MemoFile::first_block(dbf::MemoKind::Fpt, kBlockSize);
  return out_.write(head.data(), head.size());
}

// Memos are written back to back, so each block number is the previous one plus that memo's padded
// blocks. For example, a first 100-byte memo gets block 16 and next_ becomes 18.
uint32_t MemoAppender::add(std::string_view text) {
  if (text.empty()) return 0;
  bytes_.clear();
  MemoFile::encode(dbf::MemoKind::Fpt, kBlockSize, text, bytes_);
  out_.write(bytes_.data(), bytes_.size());
  const uint32_t block = next_;
  next_ += uint32_t(bytes_.size() / kBlockSize);
  return block;
}

// The header's next free block was written as 16 by create; the final value goes in only here,
// after all memos are added.
bool MemoAppender::finish(std::string& err) {
  uint8_t nb[4];
  dbf::put_be32(nb, next_);
  if (!out_.write_at(0, nb, 4)) {
    err = out_.error();
    return false;
  }
  return out_.finish(err);
}

}  // namespace dv
