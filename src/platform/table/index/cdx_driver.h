// The compound index driver: work-area orders over the CDX engine (platform/table/cdx/cdx.h).
// Each order is one tag of an open index file; the tags of one file share the open file. Key and
// FOR texts are compiled once per order as user texts and evaluated with the area selected and
// positioned on the record concerned; the key's type (C, N, D, L) is the type of the key text's
// value. The engine is opened Shared when the table is shared (index-update lock, change counter),
// ReadOnly when the table is read-only, else Exclusive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/index/order.h"

namespace dv {

namespace cdx {
class Index;
class KeySorter;
enum class Access;
}

// Whether an index file of this name is the structural index of the table of that name: the same
// base name, without regard to letter case, in the same directory (however either is spelt).
bool is_structural_name(const std::string& index, const std::string& table);

class CdxDriver : public IndexDriver {
 public:
  explicit CdxDriver(Workspace& ws) : ws_(ws) {}

  // The structural index: the table's base name with extension .cdx (found without regard to
  // letter case; a new name takes the letter case of the table's extension). When the file does
  // not exist the table opens without orders.
  TableStatus open_structural(WorkArea& area, std::vector<std::unique_ptr<Order>>& out) override;
  // An index file by name (".cdx" added when the name has none); its tags in file order.
  TableStatus open_file(WorkArea& area, const std::string& path,
                        std::vector<std::unique_ptr<Order>>& out) override;
  // A new file with one ascending tag on key_text (type C, N or D; character keys of at most 240
  // bytes), named after the file's base name (upper case, at most 10 characters). An existing file
  // of that name is replaced: its orders are closed first in every area of the workspace, and the
  // file is replaced only under its use lock (cdx::ReplaceLock), refused while another open of it
  // exists; refused or failed, the areas get their orders of the old file back and the old file
  // stays as it was. The table's own base name makes it the structural index (header byte 28
  // bit 0 set).
  TableStatus create(WorkArea& area, const std::string& path, std::string_view key_text,
                     std::vector<std::unique_ptr<Order>>& out) override;
  TableStatus read_tags(const std::string& path, std::vector<IndexTag>& out) override;
  // Tags with their FOR conditions, unique and descending flags; keys of C, N, D or L type.
  TableStatus create_tags(WorkArea& area, const std::string& path, std::span<const IndexTag> tags,
                          std::vector<std::string>& dropped) override;
  TableStatus stage_tags(WorkArea& area, const std::string& path, std::span<const IndexTag> tags,
                         uint32_t count, const std::function<bool(uint32_t)>& load,
                         RewriteSet& set, std::vector<std::string>& dropped, bool& made,
                         bool& faulted) override;
  // Pack and zap: every index file with an open order is written anew with all its tags.
  TableStatus stage_rewrite(WorkArea& area, RewriteSet& set, const std::vector<uint32_t>& keep,
                            std::vector<Order*>& staged, RunKeys* run = nullptr) override;
  // A shared open's bulk run: every index file with an open order is made again in place, all its
  // tags in one update under its update lock (other opens of it keep it open and follow).
  TableStatus rebuild_in_place(WorkArea& area, RunKeys* run, std::vector<Order*>& done) override;
  // Every index file of the area's orders stamped (cdx::Index::begin_run) / its stamp ended.
  // Shared and read-only opens watch the stamps of other opens' runs (cdx::Index::set_run_check
  // with a RunWatch of the table's mark); an order whose file a stopped run left out of date
  // answers no record, takes no key updates (they are made again with the file) and has the
  // area's user told once (the notice of an open that finds the run's mark).
  TableStatus begin_run(WorkArea& area) override;
  void end_run(WorkArea& area, bool made) override;
  // A bulk run's keys of the tags whose key is a field of the table, taken from each record's
  // bytes as it is written (nullptr when no tag has such a key).
  std::unique_ptr<RunKeys> run_keys(WorkArea& area) override;
  TableStatus reopen(WorkArea& area, const std::vector<Order*>& staged) override;

 private:
  TableStatus open_path(WorkArea& area, const std::string& path, bool structural,
                        std::vector<std::unique_ptr<Order>>& out);
  // The open index file at path with this access that an order of an area holds; null when none.
  std::shared_ptr<cdx::Index> open_already(const std::string& path, cdx::Access access);
  // The distinct open index files of the area's orders.
  std::vector<cdx::Index*> files_of(WorkArea& area);
  // The keys of the records keep (old record numbers, ascending; the i-th becomes record i + 1)
  // for every order of area this driver made, taken from run when it holds them, handed to put
  // one index file at a time: its orders with their keys.
  struct FileTag {
    Order* order;
    cdx::KeySorter* keys;
  };
  TableStatus gather_keys(WorkArea& area, const std::vector<uint32_t>& keep, RunKeys* run,
                          const std::function<TableStatus(const std::string& path,
                                                          const std::vector<FileTag>& tags)>& put);
  // An area whose orders of a file were dropped: whether they were structural, and the number the
  // controlling order had among the area's orders when it was one of them (else 0).
  struct Closed {
    int area;
    bool structural;
    int controlling;
  };
  // Drops the orders of the file at path from every area of the workspace.
  std::vector<Closed> close_everywhere(const std::string& path);
  // Gives the areas their orders of the file back (after a replacement that did not happen).
  void reopen(const std::vector<Closed>& closed, const std::string& path);

  Workspace& ws_;
};

}  // namespace dv
