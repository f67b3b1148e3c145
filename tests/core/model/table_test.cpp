/*
 * Tests the walker that turns a record into database columns and back, driven by a Table
 * specialization for a made-up record. The column list sets the order of names and values.
 * PrepareCreate and PrepareUpdate run the save hook and set the times, with defaults filled on
 * create. ColumnValues and ScanInto then convert between members and storage values.
 */
#include "core/model/table.h"

#include <gtest/gtest.h>

#include "core/model/base.h"

namespace vostrel::model {
namespace {

// A record with one of every kind of column the walker handles.
struct Gadget : BaseModel, SoftDelete {
  std::string Name;
  std::string Shade;   // default "blue"
  int64_t Weight = 0;  // default 7
  bool Enabled = false;
  double Ratio = 0;
  std::optional<std::string> Code;
  std::vector<std::string> Labels;  // JSON text
  // Not listed as a column, so it is never stored. It counts the runs of the save hook.
  int hookCalls = 0;
};

}  // namespace

// The unnamed namespace is closed above because a specialization must be declared in a namespace
// that encloses the primary template.
template <>
struct Table<Gadget> {
  static constexpr std::string_view kName = "gadgets";
  static std::span<const Column<Gadget>> Columns() {
    using T = Gadget;
    // Static, because the returned span does not own its elements: they have to outlive the call.
    // The list is built once, on first use.
    static const std::vector<Column<T>> cols = JoinColumns<T>({
        BaseModelColumns<T>(),
        {
            Col<T, &T::Name>("name", kNotNull),
            Col<T, &T::Shade>("shade", kNotNull, ColumnDefault::Text("blue")),
            Col<T, &T::Weight>("weight", 0, ColumnDefault::Int(7)),
            Col<T, &T::Enabled>("enabled"),
            Col<T, &T::Ratio>("ratio"),
            Col<T, &T::Code>("code", kUnique),
            JsonCol<T, &T::Labels>("labels"),
        },
        SoftDeleteColumns<T>(),
    });
    return cols;
  }
  // Called on create and on update alike. Clearing the weight of "heavy" makes the order of hook
  // and defaults visible to the test.
  static void BeforeSave(const base::Ctx&, Gadget& g, int64_t) {
    ++g.hookCalls;
    // The save hook runs before the defaults, so a default still fills what it leaves zero.
    if (g.Name == "heavy") g.Weight = 0;
  }
};

namespace {

TEST(TableWalk, ListsColumnsInDeclaredOrder) {
  // Inherited columns take the place where their group is joined: the base ones first, deleted_at
  // last.
  const std::vector<std::string_view> want = {"id",     "uuid",    "created_at", "updated_at", "name",   "shade",
                                              "weight", "enabled", "ratio",      "code",       "labels", "deleted_at"};
  EXPECT_EQ(ColumnNames<Gadget>(), want);
  EXPECT_TRUE(FindColumn<Gadget>("id")->Has(kAutoIncrement));
  EXPECT_EQ(FindColumn<Gadget>("deleted_at")->serializer, "nullunixtime");
  EXPECT_EQ(FindColumn<Gadget>("labels")->serializer, "json");
  EXPECT_EQ(FindColumn<Gadget>("nope"), nullptr);
}

TEST(TableWalk, CreateFillsTimesAndDefaultsOnlyInPlaceOfZeroValues) {
  base::Ctx ctx;
  Gadget zero;
  zero.Name = "heavy";
  zero.Weight = 3;  // the hook clears it, the default then applies
  // The weight goes from 3 to 0 in the hook and then to 7 by default. Were the defaults applied
  // first, it would end as 0.
  PrepareCreate(ctx, zero, 1234);
  EXPECT_EQ(zero.hookCalls, 1);
  EXPECT_EQ(zero.CreatedAt, 1234);
  EXPECT_EQ(zero.UpdatedAt, 1234);
  EXPECT_EQ(zero.Shade, "blue");
  EXPECT_EQ(zero.Weight, 7);

  Gadget set;
  set.CreatedAt = 10;
  set.UpdatedAt = 20;
  set.Shade = "red";
  set.Weight = 2;
  // Values that are already set survive, the two times included, so a record that brings its own
  // times keeps them.
  PrepareCreate(ctx, set, 1234);
  EXPECT_EQ(set.CreatedAt, 10);
  EXPECT_EQ(set.UpdatedAt, 20);
  EXPECT_EQ(set.Shade, "red");
  EXPECT_EQ(set.Weight, 2);

  // An update overwrites UpdatedAt even when it is set, and leaves CreatedAt alone. The hook count
  // reaches 2, one for each call.
  PrepareUpdate(ctx, set, 5000);
  EXPECT_EQ(set.CreatedAt, 10);
  EXPECT_EQ(set.UpdatedAt, 5000);
  EXPECT_EQ(set.hookCalls, 2);
}

TEST(TableWalk, ColumnValuesUseStorageForms) {
  base::Ctx ctx;
  Gadget g;
  g.Enabled = true;
  g.Labels = {"a", "b"};
  g.DeletedAt = NullUnixTime::FromMillis(99);
  const auto values = ColumnValues(ctx, g);
  // The values run parallel to the column names, so the indexes below are positions in the
  // declared list. Adding a column before them shifts them.
  ASSERT_EQ(values.size(), ColumnNames<Gadget>().size());
  EXPECT_EQ(std::get<int64_t>(values[7]), 1);                    // enabled
  EXPECT_TRUE(IsNull(values[9]));                                // code: none
  EXPECT_EQ(std::get<std::string>(values[10]), R"(["a","b"])");  // labels
  EXPECT_EQ(std::get<int64_t>(values[11]), 99);                  // deleted_at
}

TEST(TableWalk, ScanIntoConvertsValuesAndSkipsUnknownColumns) {
  base::Ctx ctx;
  Gadget g;
  const std::vector<std::string> names = {"id", "weight", "ratio", "enabled", "code", "labels", "extra", "deleted_at"};
  // Pairs with names by position. Several kinds differ from their member on purpose: text "12" for
  // an integer, integer 2 for a double and integer 1 for a bool.
  const std::vector<DbValue> values = {
      int64_t{5},      std::string("12"),      int64_t{2},         int64_t{1}, std::monostate{},
      std::string(""), std::string("ignored"), int64_t{1700000000}};
  ASSERT_TRUE(ScanInto(ctx, g, names, values));
  EXPECT_EQ(g.ID, 5);
  EXPECT_EQ(g.Weight, 12);
  EXPECT_EQ(g.Ratio, 2.0);
  EXPECT_TRUE(g.Enabled);
  EXPECT_FALSE(g.Code.has_value());
  // Empty text in a JSON column reads as an empty list, although it is not valid JSON.
  EXPECT_TRUE(g.Labels.empty());
  // The stored number has ten digits, so it is taken as seconds and comes back multiplied by 1000.
  EXPECT_EQ(g.DeletedAt.Time.UnixMilli(), 1700000000000);
}

TEST(TableWalk, ScanIntoNamesTheColumnThatFailed) {
  base::Ctx ctx;
  Gadget g;
  const std::vector<std::string> names = {"weight"};
  const std::vector<DbValue> values = {std::string("heavy")};
  auto st = ScanInto(ctx, g, names, values);
  ASSERT_FALSE(st);
  // The message names table, column and offending text, which is what identifies a bad row.
  EXPECT_EQ(st.error().message(), "scan gadgets.weight: converting TEXT \"heavy\" to an integer");

  const std::vector<std::string> jsonNames = {"labels"};
  const std::vector<DbValue> badJson = {std::string("{not json")};
  EXPECT_FALSE(ScanInto(ctx, g, jsonNames, badJson));
}

}  // namespace
}  // namespace vostrel::model
