// Utility > Pack and Utility > Zap: one procedure for both. The keys of the channel's listed index
// files are saved first, the table is packed or zapped through NETPACK / NETZAP (which reopen it
// exclusive for the operation in a shared run), and each listed index file is then created anew
// from its saved key, so that it matches the new record numbers.
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "app/kyt.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/view.h"

namespace dv {

namespace {

// One entry of the channel's index list with what is known of it before the pack.
struct ListedIndex {
  std::string name;         // as the list holds it
  std::string key;          // the key of the index the file holds; "" when it cannot be read
  bool structural = false;  // the file is the table's structural index (kept current by the pack)
};

// What the work area knows of the listed file: the key of the first index it holds. A file the
// area has not opened is opened to read it (the pack closes the area's index files afterwards
// anyway). The key is taken from the file itself, never from the order of the same position,
// which may belong to the structural index or to another file.
ListedIndex read_listed_index(WorkArea& area, const std::string& listed) {
  ListedIndex out{listed, {}, false};
  std::optional<std::string> file = find_existing(listed);
  if (!file) return out;
  auto key_in_open_orders = [&]() -> bool {
    for (int n = 1; n <= area.order_count(); ++n) {
      if (same_file(area.order_file(n), *file)) {
        out.key = trim(area.order_key(n));
        out.structural = area.order_structural(n);
        return true;
      }
    }
    return false;
  };
  if (key_in_open_orders()) return out;
  if (!area.open_index(*file)) return out;
  key_in_open_orders();
  return out;
}

// Creates the listed file anew from its key; false when it could not be made.
bool rebuild(WorkArea& area, const ListedIndex& ix) {
  try {
    return bool(area.create_index(name_for_create(ix.name), ix.key));
  } catch (const EvalError&) {  // the key no longer fits the table
    return false;
  }
}

}  // namespace

void PACK_ZAP(bool zap) {
  const ProgramVars& v = pv();
  const std::string name = v.cur_dbf.get();
  const int channel = int(v.cur_area.get());
  if (channel < 1 || channel > kChannels) return;
  if (RSVP((zap ? "Zap " : "Pack ") + name + "? (Y/N)") != "Y") return;
  STAT_MSG((zap ? "Zapping " : "Packing ") + name);

  Workspace& ws = tables();
  ws.select(channel);
  const ArrayVar list("ntx" + std::to_string(channel));
  Array& expkey = ArrayVar("expkey").get();
  std::vector<ListedIndex> listed;
  for (size_t i = 1; i <= 7 && i <= list.get().size(); ++i) {
    const Value& entry = list.at(i);
    if (!entry.is_text() || entry.str().empty()) break;
    listed.push_back(read_listed_index(ws.current(), entry.str()));
    if (i <= expkey.size()) expkey[i - 1] = Value::text(listed.back().key);
  }

  if (!(zap ? NETZAP() : NETPACK())) {
    if (ws.area(channel).used()) {
      // Failed, its alert said why, but the table is open (unchanged): it stays in the view. A
      // shared run reopened it, which dropped its filter and relations, and the listed index
      // files read above are open in its area: the next SETUP applies the view again.
      v.need_ntx.set(true);
      v.need_relat.set(true);
      v.need_filtr.set(true);
      STAT_MSG("");
      return;
    }
    CLEAR_DBF(channel, 2);
    v.cur_dbf.set(text_of(v.dbf.at(size_t(channel))));
    STAT_MSG("");
    return;
  }

  // The old index files are closed before they are replaced; the new ones stay closed until the
  // next SETUP opens the list again.
  WorkArea& area = ws.area(channel);
  area.close_indexes();
  std::string failed;
  for (const ListedIndex& ix : listed) {
    if (ix.structural) continue;
    if (ix.key.empty() || !rebuild(area, ix)) {
      if (failed.empty()) failed = ix.name;
    }
  }
  area.close_indexes();
  if (failed.empty()) STAT_MSG(name + (zap ? " Zapped" : " Packed"));
  else ERROR_MSG("Can't rebuild index file " + failed);
  v.need_ntx.set(true);
  v.need_relat.set(true);
  v.need_filtr.set(true);
}

}  // namespace dv
