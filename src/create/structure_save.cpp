// Save > Struct: the save box's title item and its Ok action, which creates a new table from the
// structure table or rebuilds an existing one with its records carried over.
#include <optional>
#include <string>
#include <vector>

#include "create/structure.h"
#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/dialog.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr int kArea = 10;

// The file name of the save box: a pick-list entry by its name part, a typed name as it is.
std::string save_name() {
  std::string name = text_of(find_var("filename"));
  if (name.size() == 20 && name[12] == '-' && name.back() == 'K') name = name.substr(0, 12);
  return rtrim(name);
}

std::string channel_var(const char* stem, int channel) { return stem + std::to_string(channel); }

// A table of the view as it stood in its channel before the save closed it, to open it again
// when the save fails.
struct ChannelTable {
  int channel = 0;
  std::string path;
  std::string alias;
  Share share = Share::Exclusive;
};

void reopen(const ChannelTable& c) {
  if (c.channel == 0) return;
  Workspace& ws = tables();
  ws.select(c.channel);
  ws.open(c.path, c.share, c.alias);
}

// The other index files the view lists for the channel.
std::vector<std::string> listed_indexes(int channel) {
  std::vector<std::string> out;
  if (channel == 0) return out;
  ArrayVar list(channel_var("ntx", channel));
  for (const Value& v : list.get()) {
    const std::string name = rtrim(text_of(v));
    if (name.empty()) break;
    out.push_back(name);
  }
  return out;
}

// The index files a rebuild of the table at name may remove, as they are on disk now: its
// structural index and the files listed for its channel, each once.
std::vector<std::string> index_files_of(const std::string& name,
                                        const std::vector<std::string>& listed) {
  std::vector<std::string> out;
  auto add = [&](const std::optional<std::string>& p) {
    if (!p) return;
    for (const std::string& q : out)
      if (upper(q) == upper(*p)) return;
    out.push_back(*p);
  };
  if (auto table = find_existing(default_name(name, ".DBF")))
    add(find_existing(with_extension(*table, std::string(kIndexExtension))));
  for (const std::string& f : listed) add(find_existing(default_name(f, kIndexExtension)));
  return out;
}

// Takes out of the channel's index list every entry whose file the rebuild removed, as the set-up
// screen deletes an entry (entry 1 going changes the controlling order, so the relations into the
// channel leave the relation list).
void unlist_removed(int channel, const std::vector<std::string>& removed) {
  if (channel == 0 || removed.empty()) return;
  const ProgramVars& v = pv();
  Array& list = ArrayVar(channel_var("ntx", channel)).get();
  for (int e = AFULL(list); e >= 1; --e) {
    const std::string entry = rtrim(text_of(list[size_t(e - 1)]));
    const std::string path = upper(native_path(default_name(entry, kIndexExtension)));
    bool gone = false;
    for (const std::string& r : removed) gone = gone || upper(r) == path;
    if (!gone) continue;
    if (e == 1) NOT_TARGET(channel, true);
    ARRAY_DEL(list, e);
    v.n_files.set(v.n_files.get() - 1);
    v.need_ntx.set(true);
  }
}

// What a rebuild did to the table's index files, for the message line; "" when nothing.
std::string index_report(const std::vector<std::string>& dropped,
                         const std::vector<std::string>& removed) {
  auto joined = [](const std::vector<std::string>& names, bool files) {
    std::string list;
    for (const std::string& n : names)
      list += (list.empty() ? "" : ", ") + (files ? file_name_of(n) : n);  // a file as spelt on disk
    return list;
  };
  std::string text;
  if (!dropped.empty()) text = "Index tags dropped: " + joined(dropped, false);
  if (!removed.empty())
    text += std::string(text.empty() ? "Index files removed: " : "; index files removed: ") +
            joined(removed, true);
  return text;
}

// Whether a relation of the view leads out of the channel.
bool relation_from(int channel) {
  const ProgramVars& v = pv();
  const char letter = char('A' + channel - 1);
  for (size_t i = 1; i <= v.k_relate.get().size(); ++i) {
    if (is_blank(text_of(v.k_relate.at(i)))) break;
    const std::string s = text_of(v.s_relate.at(i));
    if (!s.empty() && s[0] == letter) return true;
  }
  return false;
}

}  // namespace

int STRU_TITLE(int sysparam) { return BOX_TITLE(sysparam, "Save structure as..."); }

bool DO_MODSTRU() {
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  const std::string name = save_name();
  if (name.empty()) {
    ERROR_MSG("File name not entered");
    return false;
  }
  const int channel = ASEEK(v.dbf.get(), name);
  const bool exists = file_exists(name);
  if (exists && rtrim(name) != rtrim(v.cur_dbf.get())) {
    const std::string q = name + (channel ? " Is Currently Open" : " Already Exists") +
                          "...Overwrite? (Y/N)";
    if (RSVP(q) != "Y") return false;
  }
  Carry carry = Carry::ByName;
  if (exists) {
    if (LogicVar("chg_name").get() && LogicVar("altered").get()) {
      const std::string a = RSVP("Change Field Name(s)? (Y/N)");
      if (a == "Y") carry = Carry::ByPosition;
      else if (a != "N") return false;
    }
    if (carry == Carry::ByPosition) {
      const std::string table = find_existing(default_name(name, ".DBF")).value_or(name);
      const bool memo = find_existing(with_extension(table, ".fpt")) ||
                        find_existing(with_extension(table, ".dbt"));
      if (memo && RSVP("Warning: Memos Will Be Lost...Proceed? (Y/N)") != "Y") return false;
    }
  }

  if (TableStatus st = check_work_files(name); !st) {
    ERROR_MSG(st.message);
    return false;
  }
  // The new fields, read while the structure table stays open: this copy of the program holds it
  // until the save is over, so that another copy's editor cannot take its name meanwhile.
  std::vector<FieldSpec> fields;
  if (TableStatus st = ws.area(kArea).read_structure(fields); !st) {
    ERROR_MSG(st.message);
    return false;
  }

  ChannelTable was;
  if (channel) {
    const std::string ntx = channel_var("ntx", channel);
    if (!rtrim(text_of(ArrayVar(ntx).at(1))).empty()) v.need_ntx.set(true);
    NOT_TARGET(channel, false);
    if (relation_from(channel)) v.need_relat.set(true);
    ws.select(channel);
    WorkArea& a = ws.current();
    if (a.used()) {
      was = {channel, a.path(), a.alias(), a.shared() ? Share::Shared : Share::Exclusive};
      ws.close();
    }
    if (!rtrim(text_of(find_var(channel_var("kf", channel)))).empty()) v.need_filtr.set(true);
    ws.select(kArea);
  }
  const bool base_existed = file_exists(NAME(name) + ".DBF");

  if (exists) {
    STAT_MSG(carry == Carry::ByPosition ? "Changing field name(s)" : "Altering file structure");
    std::vector<std::string> dropped;
    const std::vector<std::string> listed = listed_indexes(channel);
    const std::vector<std::string> index_files = index_files_of(name, listed);
    TableStatus st = rebuild_table(name, fields, carry, listed, &dropped);
    if (!st) {
      reopen(was);
      ws.select(kArea);
      ERROR_MSG(st.message);
      return false;
    }
    if (channel) {
      ws.select(channel);
      TableStatus open = ws.open(name, Share::Exclusive);
      if (!open) {
        ERRMSG(open.message);
        CLEAR_DBF(channel, 2);
        v.cur_dbf.set(text_of(v.dbf.at(size_t(channel))));
      } else {
        ALL_FIELDS(channel, ArrayVar(channel_var("field_n", channel)).get());
      }
      ws.select(kArea);
    }
    std::vector<std::string> removed;
    for (const std::string& f : index_files)
      if (!file_exists(f)) removed.push_back(f);
    unlist_removed(channel, removed);
    if (const std::string report = index_report(dropped, removed); !report.empty())
      v.view_err.set(report);
  } else {
    STAT_MSG("Creating new data file");
    TableStatus st = Workspace::create_table(name, fields);
    if (!st) {
      reopen(was);
      ws.select(kArea);
      ERROR_MSG(st.message);
      return false;
    }
    const std::string upper_name = upper(name);
    if (upper_name.size() >= 4 && upper_name.substr(upper_name.size() - 4) == ".DBF" &&
        !base_existed && file_exists(NAME(name) + ".DBF")) {
      Array& list = v.dbf_list.get();
      const int used = AFULL(list);
      if (used < int(list.size())) {
        list[size_t(used)] = Value::text(name);
        ARRAY_SORT(list);
      }
    }
  }
  ws.close(kArea);
  ws.select(kArea);
  return true;
}

void register_structure_routines() {
  register_routine("STRU_TITLE", [](Args a) { return num(STRU_TITLE(int_arg(a, 0, 1))); });
  register_routine("DO_MODSTRU", [](Args) { return Value::logic(DO_MODSTRU()); });
}

}  // namespace dv
