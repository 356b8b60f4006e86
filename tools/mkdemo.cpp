// mkdemo: writes the demo tables that `make run` starts the program on.
//
//   mkdemo DIR
//
// A missing DIR is built under the name DIR.part and renamed to DIR once every file is written; a
// failed run removes DIR.part again, so it never leaves a half-made DIR behind (`make run` only
// runs mkdemo when DIR is missing). An existing DIR is written in place. It receives, all written
// through the table layer:
//   CUST.DBF   customers, with a memo field (CUST.FPT) and a structural compound index CUST.CDX
//              (tag CUST on CUST_ID) that opens with the table
//   ORDERS.DBF orders, with the separate compound index ORDCUST.CDX (tag ORDCUST on CUST_ID) for
//              a view's index list
//   ITEMS.DBF  order lines, no index
// Existing files of those names are replaced. The data is fixed, so every run writes the same
// records. Exit code 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.h"
#include "platform/value.h"

namespace {

using dv::FieldSpec;
using dv::TableStatus;
using dv::Value;

struct Customer {
  const char* id;
  const char* name;
  const char* city;
  const char* state;
  double balance;
  int y, m, d;
  bool active;
  const char* notes;
};

const Customer kCustomers[] = {
    {"C00001", "Abernathy Hardware", "Springfield", "IL", 1250.40, 1998, 3, 14, true,
     "Pays within ten days.\r\nAsk for Mrs. Abernathy."},
    {"C00002", "Bluewater Marine Supply", "Portland", "ME", 0.00, 2001, 7, 2, true, ""},
    {"C00003", "Cedar Lane Books", "Madison", "WI", 312.75, 1995, 11, 30, true,
     "Orders every month; ships to the back door."},
    {"C00004", "Delgado & Sons", "El Paso", "TX", 4820.00, 1989, 1, 9, false,
     "Account closed at the customer's request."},
    {"C00005", "Evergreen Nursery", "Olympia", "WA", 87.10, 2004, 4, 22, true, ""},
    {"C00006", "Fairview Dental Lab", "Fairview", "PA", 1999.99, 2010, 9, 1, true,
     "Needs a copy of every invoice by mail."},
    {"C00007", "Granite State Tools", "Concord", "NH", 640.00, 1992, 6, 18, true, ""},
    {"C00008", "Harbor Light Cafe", "Monterey", "CA", 45.60, 2015, 2, 28, true,
     "Weekly coffee order; small quantities."},
    {"C00009", "Ironwood Furniture", "Asheville", "NC", 7310.25, 1987, 10, 5, true, ""},
    {"C00010", "Juniper Print Shop", "Boise", "ID", 0.00, 2019, 12, 12, false, ""},
    {"C00011", "Keystone Auto Parts", "Harrisburg", "PA", 2288.00, 1999, 8, 8, true,
     "Credit limit raised to 10,000 in 2021."},
    {"C00012", "Lakeside Bakery", "Duluth", "MN", 150.30, 2007, 5, 16, true, ""},
};

struct Order {
  const char* no;
  const char* cust;
  int y, m, d;
  double amount;
  bool shipped;
};

const Order kOrders[] = {
    {"100001", "C00003", 2024, 1, 8, 212.50, true},   {"100002", "C00001", 2024, 1, 15, 980.00, true},
    {"100003", "C00009", 2024, 2, 2, 4410.25, true},  {"100004", "C00003", 2024, 2, 9, 100.25, true},
    {"100005", "C00006", 2024, 3, 1, 1999.99, false}, {"100006", "C00011", 2024, 3, 19, 1288.00, true},
    {"100007", "C00008", 2024, 4, 4, 45.60, false},   {"100008", "C00001", 2024, 4, 21, 270.40, false},
    {"100009", "C00012", 2024, 5, 6, 150.30, true},   {"100010", "C00009", 2024, 5, 30, 2900.00, false},
};

struct Item {
  const char* order;
  const char* item;
  int qty;
  double price;
};

const Item kItems[] = {
    {"100001", "Paperback assortment", 25, 8.50},  {"100002", "Claw hammer", 40, 12.00},
    {"100002", "Tape measure", 50, 10.00},         {"100003", "Oak dining table", 3, 1270.00},
    {"100003", "Oak chair", 6, 100.04},            {"100004", "Bookmarks (box)", 5, 20.05},
    {"100005", "Articulator", 1, 1999.99},         {"100006", "Brake pads", 46, 28.00},
    {"100007", "Coffee beans 1 lb", 4, 11.40},     {"100008", "Wood screws (box)", 20, 13.52},
    {"100009", "Rye flour 25 lb", 3, 50.10},       {"100010", "Cherry bookcase", 2, 1450.00},
};

// Creates the table, opens it exclusive in work area 1 and appends one record per row through
// fill(row index). Leaves the table open.
template <class Row, size_t N, class Fill>
TableStatus write_table(const std::string& path, const std::vector<FieldSpec>& fields,
                        const Row (&rows)[N], Fill fill) {
  dv::Workspace& ws = dv::tables();
  if (TableStatus st = dv::Workspace::create_table(path, fields); !st) return st;
  ws.select(1);
  if (TableStatus st = ws.open(path, dv::Share::Exclusive); !st) return st;
  dv::WorkArea& a = ws.current();
  for (const Row& r : rows) {
    if (TableStatus st = a.append_blank(); !st) return st;
    std::vector<Value> values = fill(r);
    for (size_t i = 0; i < values.size(); ++i)
      if (TableStatus st = a.put(int(i), values[i]); !st) return st;
  }
  return a.commit();
}

Value date(int y, int m, int d) { return Value::date(dv::julian_from_ymd(y, m, d)); }

int fail(const TableStatus& st) {
  std::fprintf(stderr, "mkdemo: %s\n", st.message.c_str());
  dv::tables().close_all();
  return 1;
}

// Writes the three tables into the current directory; 0 on success.
int write_demo() {
  dv::Workspace& ws = dv::tables();
  ws.install();

  // Customers, with the structural index that opens with the table.
  TableStatus st = write_table(
      "CUST.DBF",
      {{"CUST_ID", 'C', 6, 0}, {"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0}, {"STATE", 'C', 2, 0},
       {"BALANCE", 'N', 10, 2}, {"SINCE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}},
      kCustomers, [](const Customer& c) {
        return std::vector<Value>{Value::text(c.id),   Value::text(c.name),
                                  Value::text(c.city), Value::text(c.state),
                                  Value::number(c.balance), date(c.y, c.m, c.d),
                                  Value::logic(c.active), Value::text(c.notes)};
      });
  if (!st) return fail(st);
  if (st = ws.current().create_index("CUST.CDX", "CUST_ID"); !st) return fail(st);
  if (st = ws.current().set_table_flags(uint8_t(ws.current().table_flags() | 0x01)); !st) return fail(st);
  ws.close_all();

  // Orders, with an index file of their own for the view's index list.
  st = write_table(
      "ORDERS.DBF",
      {{"ORDER_NO", 'C', 6, 0}, {"CUST_ID", 'C', 6, 0}, {"ORD_DATE", 'D', 8, 0},
       {"AMOUNT", 'N', 10, 2}, {"SHIPPED", 'L', 1, 0}},
      kOrders, [](const Order& o) {
        return std::vector<Value>{Value::text(o.no), Value::text(o.cust), date(o.y, o.m, o.d),
                                  Value::number(o.amount), Value::logic(o.shipped)};
      });
  if (!st) return fail(st);
  if (st = ws.current().create_index("ORDCUST.CDX", "CUST_ID"); !st) return fail(st);
  ws.close_all();

  // Order lines.
  st = write_table(
      "ITEMS.DBF",
      {{"ORDER_NO", 'C', 6, 0}, {"ITEM", 'C', 20, 0}, {"QTY", 'N', 5, 0}, {"PRICE", 'N', 8, 2}},
      kItems, [](const Item& i) {
        return std::vector<Value>{Value::text(i.order), Value::text(i.item),
                                  Value::number(i.qty), Value::number(i.price)};
      });
  if (!st) return fail(st);
  ws.close_all();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdemo DIR\n");
    return 1;
  }
  const fs::path target = fs::absolute(argv[1]);
  const bool fresh = !fs::exists(target);
  const fs::path work = fresh ? fs::path(target.string() + ".part") : target;
  std::error_code ec;
  if (fresh) fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  fs::current_path(work, ec);
  if (ec) {
    std::fprintf(stderr, "mkdemo: cannot use the directory %s: %s\n", work.c_str(), ec.message().c_str());
    return 1;
  }
  const int rc = write_demo();
  fs::current_path(target.parent_path(), ec);
  if (rc != 0) {
    if (fresh) fs::remove_all(work, ec);
    return rc;
  }
  if (fresh) {
    fs::rename(work, target, ec);
    if (ec) {
      std::fprintf(stderr, "mkdemo: cannot rename %s to %s: %s\n", work.c_str(), target.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
