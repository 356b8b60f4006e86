// Byte-range locks on open file descriptions (F_OFD_SETLK), taken without waiting.
//
// Lock places of the shared lock scheme (all one byte unless a length is given):
//   record n, table with a structural index   table file, 0x7FFFFFFE - n
//   record n, other tables                    table file, 0x40000000 + header length + (n-1) x record length
//   append                                    table file, 0x7FFFFFFE with a structural index, else 0x40000000
//   file lock                                 table file, 0x40000000, length 0x3FFFFFFF, and every
//                                             byte from 0x80000000 on
//   memo allocation                           memo file, 0x40000000
//   shared / exclusive use                    table file, 0x7FFFFFFF: read lock while open shared,
//                                             write lock while open exclusive
//
// Past about 1 GB of records a table without a structural index has record bytes beyond the file
// lock's own range: the file lock takes in everything after the use byte too, so that it excludes
// every record lock at any table size while the bytes other programs look at stay where they are.
// A record whose byte would be the use byte itself is locked on the byte after it (0x80000000):
// inside the file lock, and no other record's byte, as a record is at least two bytes long. No
// record's byte can be the append byte: 0x40000000 lies below the first record's byte, and with a
// structural index record bytes count down from 0x7FFFFFFD.
//
// Locks of an open file description belong to it alone: closing another descriptor of the same file
// does not drop them, and two descriptions in one process exclude each other like two processes.
#pragma once

#include <cstdint>
#include <vector>

namespace dv::lock {

constexpr uint64_t kUseByte = 0x7FFFFFFF;
constexpr uint64_t kBase = 0x40000000;
constexpr uint64_t kFileLen = 0x3FFFFFFF;
constexpr uint64_t kIndexedTop = 0x7FFFFFFE;
constexpr uint64_t kFarBase = kUseByte + 1;  // the file lock's second piece, to the end of any file

enum class Kind : uint8_t { Read, Write };

// Tries once to lock [start, start + len). true when granted; a lock this description already holds
// on the range is granted again.
bool try_lock(int fd, uint64_t start, uint64_t len, Kind kind);
// Releases [start, start + len) held by this description (no-op where none is held).
void unlock(int fd, uint64_t start, uint64_t len);
// Tries try_lock repeatedly for at most max_ms milliseconds (for short internal locks such as the
// memo allocation lock, which other programs hold only for an instant).
bool lock_with_patience(int fd, uint64_t start, uint64_t len, Kind kind, int max_ms);

// Takes the file lock, both pieces or neither. false when either is held elsewhere; then this
// description's lock bytes inside the file lock's ranges (held, passed in held) are its own again.
bool try_lock_file(int fd, const std::vector<uint64_t>& held);
void unlock_file(int fd);

uint64_t record_offset(bool indexed, uint32_t recno, uint32_t header_len, uint32_t record_len);
inline uint64_t append_offset(bool indexed) { return indexed ? kIndexedTop : kBase; }

}  // namespace dv::lock
