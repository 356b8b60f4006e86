// Library: the table of functions, and EMPTY TYPE VALTYPE DESCEND TRANSFORM.
#include "platform/expr/library.h"

#include <cstring>

namespace dv::detail {

void arg_error(const CallCtx& ctx) { fail(std::string("Argument error: ") + ctx.name); }

namespace {

void fn_empty(Args a, Value& out, const CallCtx&) { out.set_logic(is_empty(a[0])); }

void fn_type(Args a, Value& out, const CallCtx& ctx) {
  out.set_text(type_of(text_arg(a, 0, ctx), ctx.origin));
}

void fn_valtype(Args a, Value& out, const CallCtx&) { out.make_text().assign(1, a[0].type_letter()); }

void fn_descend(Args a, Value& out, const CallCtx& ctx) {
  const Value& v = a[0];
  switch (v.type()) {
    case Type::Char:
    case Type::Memo: {
      const std::string& s = v.str();
      std::string& o = out.make_text();
      o.resize(s.size());
      for (size_t i = 0; i < s.size(); ++i) o[i] = char(uint8_t(256 - uint8_t(s[i])));
      break;
    }
    case Type::Num: out.set_number(-v.num(), v.width(), v.decimals()); break;
    case Type::Date: out.set_number(-double(v.day()), -1, 0); break;
    case Type::Logic: out.set_logic(!v.logic_value()); break;
    default: arg_error(ctx);
  }
}

void fn_transform(Args a, Value& out, const CallCtx& ctx) {
  const std::string& pic = text_arg(a, 1, ctx);
  transform_into(a[0], pic, out.make_text());
}

const LibEntry kEntries[] = {
    {"EMPTY", fn_empty, 1, 1},     {"TYPE", fn_type, 1, 1},           {"VALTYPE", fn_valtype, 1, 1},
    {"DESCEND", fn_descend, 1, 1}, {"TRANSFORM", fn_transform, 2, 2},
};

// Functions that are not plain entries: IIF and IF evaluate only the branch they choose; the table
// functions are answered by the field host.
const char* const kIif[] = {"IIF", "IF"};
const char* const kTable[] = {"RECNO", "RECCOUNT", "LASTREC", "DELETED", "EOF",
                              "BOF",   "FOUND",    "ALIAS",   "SELECT",  "FIELD"};

}  // namespace

std::span<const LibEntry> misc_functions() { return kEntries; }

const LibEntry* find_library(std::string_view name, Special* special) {
  *special = Special::None;
  for (const char* n : kIif)
    if (name == n) {
      *special = Special::Iif;
      return nullptr;
    }
  for (const char* n : kTable)
    if (name == n) {
      *special = Special::Table;
      return nullptr;
    }
  for (auto table : {text_functions(), number_functions(), misc_functions()})
    for (const LibEntry& e : table)
      if (name == e.name) return &e;
  return nullptr;
}

}  // namespace dv::detail
