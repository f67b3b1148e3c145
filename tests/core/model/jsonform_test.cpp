/*
 * Exercises the field rules that map a struct to JSON, using one probe type that has a field for
 * each rule. A constexpr table lists the fields, VOSTREL_JSON_FORM binds that table to the type,
 * and the text functions then walk it in both directions. The order of the table is the order of
 * the written keys, and a member without an entry stays out of JSON.
 */
#include "core/model/jsonform.h"

#include <gtest/gtest.h>

#include "core/model/base.h"

namespace vostrel::model {
namespace {

// Written as its underlying integer, so Blue appears as 2 and the text "blue" is refused.
enum class Shade : int64_t { None = 0, Blue = 2 };

struct Part {
  std::string Label;
};

// One field of every rule, with an inherited head and a part of its own.
struct Probe : BaseModel, Part {
  std::string Name;
  int32_t Small = 0;
  Shade Colour = Shade::None;
  std::optional<int64_t> Limit;
  std::string Note;
  std::vector<std::string> Tags;
  std::vector<int64_t> Counts;
  OJson Payload;
  int64_t Hidden = 0;   // never in JSON
  int64_t Doubled = 0;  // its own form: twice the value
};

// Omit drops the key when the value is empty. The rule still holds after this table is embedded in
// that of Probe.
constexpr auto kPartJson = JsonFields<Part>({Omit<&Part::Label>("label")});

// The custom pair must stay inverse: 4 is written as 8, and reading 8 gives 4 again.
void WriteDoubled(OJson& j, const char* key, const Probe& p) {
  Put(j, key, p.Doubled * 2);
}
void ReadDoubled(const Json& j, const char* key, Probe& p) {
  int64_t twice = 0;
  // Get fills a local first, since the number in the text is not the value to store.
  Get(j, key, twice);
  p.Doubled = twice / 2;
}

// The name given to each entry is both the written key and the name that error messages quote.
// Embed puts the keys of another table at its own position, without nesting them in an object.
constexpr auto kProbeJson = JsonFields<Probe>({
    Embed<kBaseModelJson>(),
    Key<&Probe::Name>("name"),
    Key<&Probe::Small>("small"),
    Key<&Probe::Colour>("colour"),
    Key<&Probe::Limit>("limit"),
    Omit<&Probe::Note>("note"),
    Omit<&Probe::Tags>("tags"),
    List<&Probe::Counts>("counts"),
    Raw<&Probe::Payload>("payload"),
    Embed<kPartJson>(),
    {"doubled", &WriteDoubled, &ReadDoubled},
});
VOSTREL_JSON_FORM(Probe, "model.Probe", kProbeJson)

TEST(JsonForm, WritesKeysInDeclaredOrderWithTheirRules) {
  Probe empty;
  EXPECT_EQ(ToJsonText(empty),
            R"({"id":0,"uuid":"","created_at":0,"updated_at":0,"name":"","small":0,"colour":0,"limit":null,)"
            R"("counts":[],"payload":null,"doubled":0})");

  Probe full;
  full.UUID = "p";
  full.Name = "探针";
  full.Small = -3;
  full.Colour = Shade::Blue;
  // A set optional holding 0 is written as 0. Null is kept for the unset one above.
  full.Limit = 0;
  full.Note = "n";
  full.Tags = {"a"};
  full.Counts = {1, 2};
  full.Payload = OJson::parse(R"({"z":1,"a":[true]})");
  full.Label = "l";
  full.Hidden = 9;
  full.Doubled = 4;
  EXPECT_EQ(ToJsonText(full),
            R"({"id":0,"uuid":"p","created_at":0,"updated_at":0,"name":"探针","small":-3,"colour":2,"limit":0,)"
            R"("note":"n","tags":["a"],"counts":[1,2],"payload":{"z":1,"a":[true]},"label":"l","doubled":8})");
}

TEST(JsonForm, ReadsBackWhatItWritesAndLeavesMissingKeysAlone) {
  Probe p;
  p.ID = 4;
  p.Name = "x";
  p.Limit = 5;
  p.Label = "kept";
  p.Hidden = 9;
  // Reads over an object that already has values: keys in the text replace them, and the others
  // must survive.
  ASSERT_TRUE(FromJsonTextInto(R"({"uuid":"u","limit":null,"payload":null,"counts":[3],"doubled":10})", p));
  EXPECT_EQ(p.ID, 4);
  EXPECT_EQ(p.UUID, "u");
  EXPECT_EQ(p.Name, "x");
  EXPECT_FALSE(p.Limit.has_value());  // null resets an optional
  EXPECT_TRUE(p.Payload.is_null());
  EXPECT_EQ(p.Counts, std::vector<int64_t>{3});
  EXPECT_EQ(p.Label, "kept");
  EXPECT_EQ(p.Hidden, 9);
  EXPECT_EQ(p.Doubled, 5);

  // The key "hidden" has no entry in the table, so it is skipped without an error and the member
  // keeps its 0.
  auto back = FromJsonText<Probe>(R"({"colour":2,"payload":[1,{"b":2}],"label":"l","hidden":1})");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Colour, Shade::Blue);
  EXPECT_EQ(back->Payload.dump(), R"([1,{"b":2}])");
  EXPECT_EQ(back->Label, "l");
  EXPECT_EQ(back->Hidden, 0);
}

TEST(JsonForm, RefusesValuesOfTheWrongKind) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The messages are compared in full. 2147483648 is one above the largest int32_t, so it is the
  // smallest positive number that fails the range check.
  const Case cases[] = {
      {"[1]", "json: cannot unmarshal array into Go value of type model.Probe"},
      {R"({"small":"3"})", "json: cannot unmarshal string into field small of an integer type"},
      {R"({"small":1.5})", "json: cannot unmarshal number 1.5 into field small of an integer type"},
      {R"({"small":2147483648})", "json: cannot unmarshal number 2147483648 into field small (out of range)"},
      {R"({"colour":"blue"})", "json: cannot unmarshal string into field colour of an integer type"},
  };
  for (const auto& c : cases) {
    auto r = FromJsonText<Probe>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  EXPECT_FALSE(FromJsonText<Probe>(R"({"name":1})"));
  // One bad element makes the whole list fail, even after a good one.
  EXPECT_FALSE(FromJsonText<Probe>(R"({"counts":[1,"2"]})"));
}

}  // namespace
}  // namespace vostrel::model
