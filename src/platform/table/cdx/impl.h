// The state of an open index file, shared by the engine's files; not part of its interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/table/cdx/internal.h"

namespace dv::cdx {

namespace detail {

// A tag as this process knows it. The directory of tags is kept as a tag too (header 0).
struct TagState {
  TagInfo info;
  uint32_t header = 0;  // offset of the tag header; its bytes 0-3 hold the root page
  int kl = 0;
  uint8_t fill = ' ';
};

struct PathStep {
  uint32_t off;
  size_t idx;  // interior pages: entry whose child the path follows
};

}  // namespace detail

struct Index::Impl {
  std::string path;
  Access access = Access::ReadOnly;
  int fd = -1;
  uint8_t* map = nullptr;
  size_t cap = 0;   // bytes mapped (may run past the end of the file)
  size_t size = 0;  // bytes of the file as last seen
  std::chrono::milliseconds lock_wait{5000};

  uint32_t counter = 0;  // change counter as last seen or written
  uint64_t gen = 1;      // raised whenever pages read before may have changed
  int update_depth = 0;
  bool locked = false;
  bool dirty = false;  // this update changed the file
  std::string error;

  detail::TagState dir;
  std::vector<detail::TagState> tags;  // creation order

  // Bulk runs (Index::begin_run): the check, whether this open's own run stamped the file,
  // whether a run was found stopped (the file out of date), and the change counter at which the
  // check last found no run behind the stamp (asked again once the counter moves).
  Index::RunCheck run_check;
  bool own_run = false;
  bool stale = false;
  bool no_run = false;
  uint32_t no_run_at = 0;

  ~Impl();

  // "<path>: <what>"
  std::string fail(const std::string& what) const;
  std::string damaged(const detail::TagState& t, const std::string& why) const;

  // The 512 bytes at off, or null when off is not a page inside the file (*why says so).
  const uint8_t* page(uint32_t off, std::string* why);
  uint8_t* wpage(uint32_t off) { return map + off; }  // REQUIRES: page(off) succeeded
  bool ensure(uint64_t end);
  bool map_file();

  uint32_t root(const detail::TagState& t) const { return detail::rd32(map + t.header); }
  void set_root(const detail::TagState& t, uint32_t off) {
    detail::wr32(map + t.header, off);
    dirty = true;
  }
  // Page allocation: from the free list of the file header, else at the end of the file.
  bool alloc(uint32_t* off, std::string* why);
  void release(uint32_t off);

  // Reads the directory and every tag header anew; tag numbers of known tags stay.
  bool load_tags(std::string* why);
  // Shared and read-only use: follows the change counter. False when the file can no longer
  // be read (error is set).
  bool refresh();
  // Whether the file is out of date (Index::out_of_date).
  bool run_stale();
  // The error of a walk or change of a file out of date.
  std::string stale_error() const;
  Status lock();
  void unlock();
  Status begin();
  Status end();
};

namespace detail {

// Tree changes (tree.cpp). key holds t.kl bytes.
Status tree_insert(Index::Impl& ix, TagState& t, const uint8_t* key, uint32_t rec);
Status tree_remove(Index::Impl& ix, TagState& t, const uint8_t* key, uint32_t rec, bool* found);
// Frees every page of a tag's tree.
Status tree_free(Index::Impl& ix, TagState& t);
// Walks down to the leaf for target; path receives every page passed. False on damage.
bool descend(Index::Impl& ix, const TagState& t, const Target& target, bool upper,
             std::vector<PathStep>* path, std::string* why);
// Loads and decodes a page of tag t.
bool load(Index::Impl& ix, const TagState& t, uint32_t off, Node* out, std::string* why);
// First entry whose key begins with the kl bytes of key (any record number): found and its
// record number. False on damage.
bool find_key(Index::Impl& ix, const TagState& t, const uint8_t* key, bool* found,
              uint32_t* rec, std::string* why);

// Bulk building (build.cpp): writes a tree for sorted keys through `sink` and returns its root.
struct PageSink {
  virtual ~PageSink() = default;
  virtual bool allocate(uint32_t* off) = 0;
  virtual bool write(uint32_t off, const uint8_t* page) = 0;
};
bool build_tree(PageSink& sink, const TagSpec& spec, KeySorter& keys, uint32_t* root);
// Fills a 1024-byte tag header.
void make_tag_header(const TagSpec& spec, uint32_t root, uint8_t* out);
std::string upper_name(std::string_view name);

}  // namespace detail
}  // namespace dv::cdx
