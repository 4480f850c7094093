// The index of a column list's names, by which fields are found.
#include "data/internal/Provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace data::internal {
namespace {

// The list is taken by value so that its names can be moved out; nothing but the name is set on a
// column.
std::vector<Column> Named(std::vector<std::u16string> names) {
  std::vector<Column> columns;
  for (std::u16string& name : names) {
    Column column;
    column.name = std::move(name);
    columns.push_back(std::move(column));
  }
  return columns;
}

TEST(ColumnNamesTest, FindsTheFirstColumnOfANameIgnoringAsciiCase) {
  std::vector<std::u16string> many;
  // The names run from c with one x to c with ten and then repeat, so the first of each sits at 0
  // to 9: CXXX, with three, is found at 2.
  for (int i = 0; i < 100; ++i) many.push_back(u"c" + std::u16string(i % 10 + 1, u'x'));
  // The later itemid at 2 and name at 6 must never be the answer, and Ä does not match ä, which
  // lies outside ASCII.
  const std::vector<Column> columns =
      Named({u"ItemID", u"Name", u"itemid", u"", u"Ärger", u"Ids", u"name"});
  const std::vector<Column> wide = Named(many);
  struct Case {
    const std::vector<Column>* list;
    std::u16string name;
    std::optional<size_t> found;
  } cases[] = {
      {&columns, u"ITEMID", 0},
      {&columns, u"itemID", 0},
      {&columns, u"NAME", 1},
      {&columns, u"", 3},
      {&columns, u"Ärger", 4},
      {&columns, u"äRGER", std::nullopt},
      {&columns, u"Id", std::nullopt},
      {&columns, u"IDS", 5},
      {&columns, u"Item", std::nullopt},
      {&wide, u"CXXX", 2},
      {&wide, u"cxxxxxxxxxx", 9},
      {&wide, u"cy", std::nullopt},
  };
  // A list that was never filled must still hand out an index that can be asked.
  const Columns empty;
  EXPECT_EQ(empty.Names()->Find(empty.list(), u"x"), std::nullopt);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name.begin(), k.name.end()));
    EXPECT_EQ(ColumnNames(*k.list).Find(*k.list, k.name), k.found);
  }
}

// A shared list keeps its index; one changed through Mutable gets a new one.
TEST(ColumnNamesTest, AChangedListIsIndexedAfresh) {
  Columns shared(Named({u"A", u"B"}));
  Columns mine = shared;
  // The copy shares its list until here; the change must leave B in place for the other holder.
  mine.Mutable()[1].name = u"C";
  mine.Mutable().push_back(Named({u"D"})[0]);
  EXPECT_EQ(shared.Names()->Find(shared.list(), u"b"), 1u);
  EXPECT_EQ(shared.Names()->Find(shared.list(), u"c"), std::nullopt);
  EXPECT_EQ(mine.Names()->Find(mine.list(), u"b"), std::nullopt);
  EXPECT_EQ(mine.Names()->Find(mine.list(), u"c"), 1u);
  EXPECT_EQ(mine.Names()->Find(mine.list(), u"d"), 2u);
}

}  // namespace
}  // namespace data::internal
