/*
 * Tests the GOCAD line grammar (parse_gocad_line), the type-line readers, the batched body reader
 * (parse_gocad_body) and the direct fast path (parse_direct_line). Each outcome is turned into a
 * short string and compared with an expected one. Single lines go through line_of, which gives the
 * debug form plus the end offset, "more" for NeedMore, or the failure kind. Batches go through
 * read_batches and take_batch, which feed growing windows and carry the resume position and header
 * flag from one batch to the next. Several tests cut the input at every position or at random and
 * require the same items as the whole text, so a window boundary must never change what is read.
 */
#include "orvex_parsers/gocad/body_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "direct_line_item.hpp"
#include "platform_testing/colliding_names.hpp"
#include "xorshift.hpp"

namespace orvex_parsers {
namespace {

using gocad_test::direct_item;
using L = GocadLine;

// Debug form of the one line at the start of `text`, or the outcome.
std::string line_of(std::string_view text) {
  // Parses from offset 0; p.pos is the offset just past the line read, e.g. 18 for "VRTX 5 1.5 2.5
  // -3\n", whose newline is byte 17.
  Parsed<GocadLine> p = parse_gocad_line(text, 0);
  switch (p.status) {
    case Status::Match:
      return debug_form(p.value) + " @" + std::to_string(p.pos);
    case Status::NeedMore: return "more";
    default:
      // Both a Fatal and a NoMatch outcome print their failure kind; the prefix alone tells them
      // apart.
      return std::string(p.status == Status::Fatal ? "fatal:" : "no:") +
             std::string(failure_kind_name(p.kind));
  }
}

// Each row shows where a line falls back or fails. A VRTX with only three numbers or a leading
// blank becomes a PropertyEntry. Two blanks before "abc" drop the text value. "1e " is fatal
// NotANumber. "END\n\n  VRTX" ends at 7, so END also skips the blank line and the leading blanks
// of the next one.
TEST(GocadLine, ParsesEachKindOfLine) {
  struct Case {
    const char* text;
    const char* item;
  };
  // In the HEADER rows a repeated key keeps its last value, "name " with a trailing blank is a key
  // of its own, and " }" with a leading blank does not close the block. In that case the result is
  // Unknown("HEADER {"), which consumes only the first line (offset 9).
  const Case cases[] = {
      {"VRTX 5 1.5 2.5 -3\n", "Vertex(5, 1.5, 2.5, -3, []) @18"},
      {"VRTX 5 1.5 2.5 -3\r\nX", "Vertex(5, 1.5, 2.5, -3, []) @19"},
      {"VRTX 1  -108328.375 4678012.25 -12573.45 \n", "Vertex(1, -108328.375, 4678012.25, -12573.45, []) @42"},
      {"PVRTX 5 1 2 3 0.5 abc\n", "Vertex(5, 1, 2, 3, [Float(0.5), Text(\"abc\")]) @22"},
      {"PVRTX 5 1 2 3 0.5  abc\n", "Vertex(5, 1, 2, 3, [Float(0.5)]) @23"},
      {"VRTX 0 +1 nan INF XYZ\n", "Vertex(0, 1, NaN, inf, [Text(\"XYZ\")]) @22"},
      {"VRTX 1 2 3\n", "PropertyEntry(\"VRTX\", [\"1\", \"2\", \"3\"]) @11"},
      {"  VRTX 1 0 0 0\n", "PropertyEntry(\"VRTX\", [\"1\", \"0\", \"0\", \"0\"]) @15"},
      {"VRTX 1 0 0 1e \n", "fatal:NotANumber"},
      {"TRGL 1 2 3\n", "Triangle(1, 2, 3) @11"},
      {"TRGL 1 2 3 other text\n", "Triangle(1, 2, 3) @22"},
      {"TRGL 1 2\n", "PropertyEntry(\"TRGL\", [\"1\", \"2\"]) @9"},
      {"TRGL 1 2 3-4\n", "PropertyEntry(\"TRGL\", [\"1\", \"2\", \"3-4\"]) @13"},
      {"TRGLX 1 2 3\n", "PropertyEntry(\"TRGLX\", [\"1\", \"2\", \"3\"]) @12"},
      {"TETRA 1 2 3 4\n", "Tetrahedron(1, 2, 3, 4) @14"},
      {"SEG 7 8\n", "LineSegment(7, 8) @8"},
      {"REC 7 2 1.5 2.5\n", "PropertyRecord(7, [Float(1.5), Float(2.5)]) @16"},
      {"ATOM 10 3\n", "Atom(10, 3, []) @10"},
      {"PATOM 10 3 1 x\n", "Atom(10, 3, [Float(1), Text(\"x\")]) @15"},
      // A LightTSolid's shared vertex: a new id at an existing vertex, as ATOM.
      {"SHAREDVRTX 1468 807 \n", "Atom(1468, 807, []) @21"},
      {"TFACE\n", "GeometryPart(TFace) @6"},
      {"TFACE  \r\n", "GeometryPart(TFace) @9"},
      {"TVOLUME\n", "GeometryPart(TVolume) @8"},
      {"ILINE\n", "GeometryPart(ILine) @6"},
      {"SUBVSET\n", "GeometryPart(SubVSet) @8"},
      {"TFACE 1\n", "PropertyEntry(\"TFACE\", [\"1\"]) @8"},
      {"HEADER {\nname:top\n*solid*color: 1 0 0\n}\nX",
       "PropertyMap(\"HEADER\", {\"name\": \"top\", \"*solid*color\": \"1 0 0\"}) @40"},
      {"HEADER {\nname :a\nname:b\n}\n", "PropertyMap(\"HEADER\", {\"name \": \"a\", \"name\": \"b\"}) @26"},
      {"HEADER {\nname:a\nname:b\n}\n", "PropertyMap(\"HEADER\", {\"name\": \"b\"}) @25"},
      {"HEADER {\nname:top\n }\n", "Unknown(\"HEADER {\") @9"},
      // Blank lines may stand before the closing brace, also in an empty block.
      {"HEADER {\n\n}\n", "PropertyMap(\"HEADER\", {}) @12"},
      {"HEADER {\r\n\r\n}\r\n", "PropertyMap(\"HEADER\", {}) @15"},
      {"HEADER {\n}\n", "PropertyMap(\"HEADER\", {}) @11"},
      {"HEADER {}\n", "PropertyMap(\"HEADER\", {}) @10"},
      {"HEADER {\nname:top\n\n\n}\n", "PropertyMap(\"HEADER\", {\"name\": \"top\"}) @22"},
      {"HEADER {\n \n}\n", "Unknown(\"HEADER {\") @9"},
      {"HEADER {\n\n", "more"},
      // A bare brace-block key is a token: bytes that are not UTF-8 end the block.
      {"HEADER {\nna\xF6me:x\n}\n", "Unknown(\"HEADER {\") @9"},
      {"HEADER {\nn\xC3\xA9" "e:x\n}\n", "PropertyMap(\"HEADER\", {\"n\xC3\xA9" "e\": \"x\"}) @18"},
      {"HEADER {\nk\xC2\x85x:v\n}\n", "Unknown(\"HEADER {\") @9"},
      {"PROPERTY_CLASS_HEADER Z {\nis_z:on\n}\n",
       "PropertyMap(\"PROPERTY_CLASS_HEADER\", {\"is_z\": \"on\"}) @36"},
      {"PROPERTIES \" default property\"  def-prop\n",
       "PropertyEntry(\"PROPERTIES\", [\" default property\", \"def-prop\"]) @41"},
      {"NAME \"SKUA Local\"\n", "PropertyEntry(\"NAME\", [\"SKUA Local\"]) @18"},
      {"# note\n", "PropertyEntry(\"#\", [\"note\"]) @7"},
      {"#{x}\n", "Comment(\"{x}\") @5"},
      {"\n", "PropertyEntry(\"\", []) @1"},
      {" \t \n", "PropertyEntry(\"\", []) @4"},
      {"END_ORIGINAL_COORDINATE_SYSTEM\n", "PropertyEntry(\"END_ORIGINAL_COORDINATE_SYSTEM\", []) @31"},
      {"END\n\n  VRTX", "END @7"},
      {"END\r\n", "END @5"},
      {"{x}\n", "Unknown(\"{x}\") @4"},
      {"a\rb\n", "no:Mismatch"},
      {"SPLIT 1 2 3 -1.5,2\n", "Ignored Split Nodes @19"},
      {"FACE_SET f 2\n1 0+\n2 1-\nSIDED_FACE_SET g\n3 2+\nVRTX", "Ignored Split Faces @45"},
      {"\"\n", "more"},
      {"VRTX 1 2 3 4", "more"},
      {"HEADER {\nname:x\n", "more"},
      {"END", "more"},
  };
  // Streaming c.text names the failing input in the test output.
  for (const auto& c : cases) EXPECT_EQ(line_of(c.text), c.item) << c.text;
}

// The expected numbers are the type enum's integer values. Case matters ("TSURF" is refused), a
// missing version is refused, and a line without its newline asks for more.
TEST(GocadLine, TypeLine) {
  struct Case {
    const char* text;
    int type;  // -1: no match, -2: more input
  };
  const Case cases[] = {
      {"GOCAD TSurf 1\n", 1},      {"GOCAD LightTSolid 1\n", 0}, {"GOCAD TSurf 1 \r\n", 1},
      {"GOCAD \"PLine\" 1\n", 5},  {"GOCAD SGrid 1\n", 3},       {"GOCAD TSURF 1\n", -1},
      {"GOCAD TSurf\n", -1},       {"GOCAD Model3d 1\n", -1},    {"GOCAD TSurf 1", -2},
      {"GOCA", -2},
  };
  for (const auto& c : cases) {
    auto p = parse_gocad_type_line(c.text);
    // Folds the three possible outcomes into one int so each row needs only one field.
    const int got = p.matched() ? static_cast<int>(p.value.type)
                                : (p.status == Status::NeedMore ? -2 : -1);
    EXPECT_EQ(got, c.type) << c.text;
    if (p.matched()) {
      // Every matching row writes version 1, so a matched value must read as exactly 1.0.
      EXPECT_EQ(p.value.version, 1.0);
    }
  }
  // An unknown-case type word is refused with FailedConversion rather than a plain mismatch.
  EXPECT_EQ(parse_gocad_type_line("GOCAD TSURF 1\n").kind, FailureKind::FailedConversion);
}

// parse_other_type_line returns the bare type word for objects outside the known types. It refuses
// TSurf, a missing word or version, and "GOCAD" run into the word, and unquotes "Well".
TEST(GocadLine, TypeLineOfAnotherKindOfObject) {
  struct Case {
    const char* text;
    const char* word;  // "-": no match, "+": more input
  };
  const Case cases[] = {
      {"GOCAD Model3d 1 \r\n", "Model3d"},
      {"GOCAD HomogeneousGroup 1\n", "HomogeneousGroup"},
      {"GOCAD \"Well\" 1\n", "Well"},
      {"GOCAD TSurf 1\n", "-"},
      {"GOCAD Model3d\n", "-"},
      {"GOCAD  1\n", "-"},
      {"GOCADModel3d 1\n", "-"},
      {"GOCAD Model3d 1", "+"},
  };
  for (const auto& c : cases) {
    auto p = parse_other_type_line(c.text);
    const std::string got = p.matched() ? std::string(p.value)
                                        : (p.status == Status::NeedMore ? "+" : "-");
    EXPECT_EQ(got, c.word) << c.text;
  }
  // Only the two group words count as group types; Model3d does not.
  EXPECT_TRUE(is_group_type_word("HomogeneousGroup"));
  EXPECT_TRUE(is_group_type_word("HeterogeneousGroup"));
  EXPECT_FALSE(is_group_type_word("Model3d"));
}

// Adds the debug forms of a batch's items to `out`, then "<end>" or "<part>"
// when the batch ended there; an element batch ends the header (`stop`).
void take_batch(const BodyBatch& batch, const std::vector<GocadLine>& items,
                std::vector<std::string>& out, bool& stop) {
  // items holds just this batch's lines, because parse_gocad_body refills the vector on each call,
  // as the batch test's item counts show.
  for (const auto& item : items) out.push_back(debug_form(item));
  // The End and Part markers follow the items, so batches cut at different places still give one
  // identical sequence of strings.
  if (batch.end == BatchEnd::End) out.push_back("<end>");
  if (batch.end == BatchEnd::Part) out.push_back("<part>");
  // After an Element end, later batches are read with the header flag cleared.
  if (batch.end == BatchEnd::Element) stop = false;
}

// Reads `text` batch by batch, as a reader does, with the window growing by
// `step` bytes whenever a batch ends for lack of input.
std::vector<std::string> read_batches(std::string_view text, std::size_t step, bool header) {
  std::vector<std::string> out;
  std::vector<GocadLine> items;
  std::size_t pos = 0;
  // The first window is `step` bytes, capped at the text size so substr never runs past the end.
  std::size_t have = std::min(step, text.size());
  bool stop = header;
  // The guard ends the loop if a reader stops advancing, so the test fails instead of hanging.
  for (int guard = 0; guard < 100000; ++guard) {
    std::string_view window = text.substr(0, have);
    BodyBatch batch = parse_gocad_body(window, pos, stop, items);
    // Any failed batch records "failed" and stops, so a failure can never look like a shorter but
    // valid read.
    if (!batch.outcome.matched()) {
      out.push_back("failed");
      return out;
    }
    take_batch(batch, items, out, stop);
    // Resume where the batch stopped; a NeedMore batch leaves pos at the start of the unfinished
    // line, e.g. 13 for "VRTX 1 0 0 0\nEND".
    pos = batch.outcome.pos;
    if (batch.end == BatchEnd::WindowEnd || batch.end == BatchEnd::NeedMore) {
      // Once the whole text is visible, WindowEnd means everything was read. NeedMore means the
      // text ends inside a line, and that is marked "<incomplete>".
      if (have == text.size()) {
        if (batch.end == BatchEnd::NeedMore) out.push_back("<incomplete>");
        return out;
      }
      // Lines before pos are not read again; only the window grows, by step bytes, capped at the
      // text size.
      have = std::min(have + step, text.size());
    }
  }
  return out;
}

// The one-window read is the reference. Windows growing by 1 to 23 bytes and every two-window cut
// must give exactly the same strings.
TEST(GocadLine, EveryCutPointGivesTheSameItems) {
  const std::string text =
      "HEADER {\r\nname:top\r\n*solid*color:1 0 0 1\r\n}\r\nPROPERTIES a \"b c\"\n"
      "# comment line\n\nTFACE\nVRTX 1 0.5 -2e3 +7\nPVRTX 2 1 2 3 4.5 txt\n"
      "TRGL 1 2 3\nATOM 3 1\nSEG 1 2\nREC 1 2 3.5\nTFACE\nVRTX 9 1 1 1\nEND\n  \n";
  // A step equal to the text size reads everything in one window.
  const auto whole = read_batches(text, text.size(), true);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole.front(), "PropertyMap(\"HEADER\", {\"name\": \"top\", \"*solid*color\": \"1 0 0 1\"})");
  EXPECT_EQ(whole.back(), "<end>");
  for (std::size_t step = 1; step < 24; ++step) {
    EXPECT_EQ(read_batches(text, step, true), whole) << "step " << step;
  }
  // Cutting the window at each single position and then giving the rest.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::vector<std::string> out;
    std::vector<GocadLine> items;
    bool stop = true;
    std::size_t pos = 0;
    // Two windows: the prefix up to `cut`, then the whole text from the carried pos, so every cut
    // point is tried once.
    for (std::string_view window : {std::string_view(text).substr(0, cut), std::string_view(text)}) {
      for (;;) {
        BodyBatch b = parse_gocad_body(window, pos, stop, items);
        ASSERT_TRUE(b.outcome.matched());
        take_batch(b, items, out, stop);
        pos = b.outcome.pos;
        // Moves on to the larger window only when this one has nothing more to give.
        if (b.end == BatchEnd::WindowEnd || b.end == BatchEnd::NeedMore) break;
      }
    }
    EXPECT_EQ(out, whole) << "cut " << cut;
  }
}

// Traces one text through three batches. With the header flag, the batch stops before the first
// VRTX at offset 7 (after "NAME x\n") with one item. Next, VRTX and TFACE end on Part. Then TRGL
// and END end on End, leaving pos at "X" past the blank lines.
TEST(GocadLine, BatchesStopAtElementsPartsAndEnd) {
  std::vector<GocadLine> items;
  const std::string_view text = "NAME x\nVRTX 1 0 0 0\nTFACE\nTRGL 1 2 3\nEND\n\n  X";
  BodyBatch b = parse_gocad_body(text, 0, true, items);
  EXPECT_EQ(b.end, BatchEnd::Element);
  EXPECT_EQ(b.outcome.pos, 7u);
  ASSERT_EQ(items.size(), 1u);
  b = parse_gocad_body(text, b.outcome.pos, false, items);
  EXPECT_EQ(b.end, BatchEnd::Part);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[1].is<L::GeometryPart>());
  b = parse_gocad_body(text, b.outcome.pos, false, items);
  EXPECT_EQ(b.end, BatchEnd::End);
  EXPECT_EQ(text.substr(b.outcome.pos), "X");
  // END at the very end of the window waits for more input.
  b = parse_gocad_body("VRTX 1 0 0 0\nEND", 0, false, items);
  EXPECT_EQ(b.end, BatchEnd::NeedMore);
  // Offset 13 is the start of "END", so END is not consumed and the batch keeps only the vertex.
  EXPECT_EQ(b.outcome.pos, 13u);
  EXPECT_EQ(items.size(), 1u);
  // With the header flag, an END line ends the batch after itself.
  b = parse_gocad_body("NAME x\nEND\n", 0, true, items);
  EXPECT_EQ(b.end, BatchEnd::End);
  // A line that no alternative accepts fails the batch and drops its items.
  b = parse_gocad_body("A b\nc\rd\n", 0, false, items);
  // "c\rd" holds a bare carriage return inside a line, which the line test shows no alternative
  // accepts ("a\rb\n" gives no:Mismatch).
  EXPECT_EQ(b.outcome.status, Status::NoMatch);
  EXPECT_TRUE(items.empty());
  // A lone double quote waits for the next one.
  b = parse_gocad_body("A\n\"\nVRTX 1 0 0 0\n", 0, false, items);
  EXPECT_EQ(b.end, BatchEnd::NeedMore);
  // Offset 2 is the start of the quote line, so the batch keeps "A" and waits there.
  EXPECT_EQ(b.outcome.pos, 2u);
}

// There are 100000 lines over 50000 keys, so the second half overwrites the first: k7 ends with
// 50007. The order of first appearance keeps k0 first.
TEST(GocadLine, LargeBraceBlockKeepsLastValueOfRepeatedKeys) {
  std::string text = "HEADER {\n";
  for (int i = 0; i < 100000; ++i) text += "k" + std::to_string(i % 50000) + ":" + std::to_string(i) + "\n";
  text += "}\n";
  auto p = parse_gocad_line(text, 0);
  ASSERT_TRUE(p.matched());
  const auto* map = p.value.get_if<L::PropertyMap>();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->entries.size(), 50000u);
  EXPECT_EQ(*map->entries.find("k7"), "50007");
  EXPECT_EQ(map->entries.begin()->first, "k0");
  // Empty input asks for more rather than failing.
  EXPECT_EQ(parse_gocad_line("", 0).status, Status::NeedMore);
}

TEST(GocadLine, BraceBlockCutShortNeedsMoreOrFailsWhereTheWholeFails) {
  // A block of more entries than are compared directly, with a repeated
  // key: every cut of it needs more, the whole gives the table. With a
  // line that no entry takes, every cut past that line fails as the whole
  // text does, however much of the rest the cut holds.
  std::string entries;
  // Keys k0 to k29, then k0 to k9 again with values 30 to 39; so k0 must end as 30, never 0.
  for (int i = 0; i < 40; ++i) {
    entries += "k" + std::to_string(i % 30) + ": " + std::to_string(i) + "\n";
  }
  const std::string whole = "HEADER {\n" + entries + "}\n";
  const std::string broken = "HEADER {\n" + entries + "no colon\n" + entries;
  // whole is complete, so .value here is the parsed map.
  const std::string table = debug_form(parse_gocad_line(whole, 0).value);
  EXPECT_NE(table.find("\"k0\": \"30\""), std::string::npos) << table;
  EXPECT_EQ(table.find("\"k0\": \"0\""), std::string::npos) << table;
  const std::size_t bad = broken.find("no colon");
  const std::string failed = debug_form(parse_gocad_line(broken + "}\n", 0).value);
  EXPECT_EQ(failed, "Unknown(\"HEADER {\")");
  // Cuts run from 9 (just past "HEADER {\n") up to but not including the final newline, so even
  // "}" without its newline needs more.
  for (std::size_t cut = 9; cut < whole.size(); ++cut) {
    EXPECT_EQ(parse_gocad_line(std::string_view(whole).substr(0, cut), 0).status,
              Status::NeedMore)
        << cut;
  }
  // bad + 9 is just past the complete "no colon\n" line. From there the block is Unknown("HEADER
  // {") whatever follows, and sampling every seventh cut keeps the loop short.
  for (std::size_t cut = bad + 9; cut <= broken.size(); cut += 7) {
    const auto p = parse_gocad_line(std::string_view(broken).substr(0, cut), 0);
    ASSERT_TRUE(p.matched()) << cut;
    EXPECT_EQ(debug_form(p.value), failed) << cut;
  }
}

// The TextTable keeps two views. written() counts the lines as written (3; the blank line is
// skipped), and each_written replays them with duplicates. Iteration gives each key once, in
// first-appearance order, with its last value.
TEST(GocadLine, BraceBlockTableReadsItsEntriesAsWrittenUntilChanged) {
  const std::string text = "HEADER {\nk: 1\nj:2\n\nk:3\r\n}\n";
  const auto p = parse_gocad_line(text, 0);
  ASSERT_TRUE(p.matched());
  TextTable table = p.value.get_if<L::PropertyMap>()->entries;
  EXPECT_FALSE(table.empty());
  EXPECT_EQ(table.written(), 3u);
  EXPECT_EQ(table.find("k"), "3");
  EXPECT_EQ(table.find("x"), std::nullopt);
  std::vector<TextTable::Entry> written;
  table.each_written([&](std::string_view k, std::string_view v) { written.emplace_back(k, v); });
  EXPECT_EQ(written, (std::vector<TextTable::Entry>{{"k", "1"}, {"j", "2"}, {"k", "3"}}));
  EXPECT_EQ(std::vector<TextTable::Entry>(table.begin(), table.end()),
            (std::vector<TextTable::Entry>{{"k", "3"}, {"j", "2"}}));
  // set updates an existing key in place and appends a new key at the end; neither changes
  // written().
  table.set("j", "x");
  table.set("m", "");
  EXPECT_EQ(table.written(), 3u);
  EXPECT_EQ(table.find("j"), "x");
  EXPECT_EQ(std::vector<TextTable::Entry>(table.begin(), table.end()),
            (std::vector<TextTable::Entry>{{"k", "3"}, {"j", "x"}, {"m", ""}}));
  // table is a copy, so its sets leave the parsed map unchanged.
  EXPECT_TRUE(p.value.get_if<L::PropertyMap>()->entries.find("m") == std::nullopt);
  const auto empty = parse_gocad_line("HEADER {\n\n}\n", 0);
  EXPECT_TRUE(empty.value.get_if<L::PropertyMap>()->entries.empty());
}

TEST(GocadLine, BraceBlockKeysWhoseLibraryHashesCollide) {
  // Keys a file can choose so that the library's string hash gives them all
  // one value: each keeps its own last value, in the order keys first came.
  const std::vector<std::string> names = platform_testing::colliding_names(300);
  std::string text = "HEADER {\n";
  for (std::size_t i = 0; i < names.size(); ++i) text += names[i] + ":first " + std::to_string(i) + "\n";
  // Only even-indexed names get a second line, so the expected value is "last i" for even i and
  // "first i" for odd i.
  for (std::size_t i = 0; i < names.size(); i += 2) text += names[i] + ":last " + std::to_string(i) + "\n";
  text += "}\n";
  const auto p = parse_gocad_line(text, 0);
  ASSERT_TRUE(p.matched());
  const auto* map = p.value.get_if<L::PropertyMap>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->entries.size(), names.size());
  std::size_t i = 0;
  // Iteration order must equal the order in which the keys first appeared, even though all the
  // keys share one hash value.
  for (const auto& [key, value] : map->entries) {
    const std::string expected = (i % 2 == 0 ? "last " : "first ") + std::to_string(i);
    EXPECT_EQ(key, names[i]);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(*map->entries.find(names[i]), expected);
    ++i;
  }
}

// PropertyMap equality ignores insertion order: a and b set x and y in opposite orders yet compare
// equal.
TEST(GocadLine, EqualityAndDebugForm) {
  L::PropertyMap a{"H", {}}, b{"H", {}};
  a.entries.set("x", "1");
  a.entries.set("y", "2");
  b.entries.set("y", "2");
  b.entries.set("x", "1");
  EXPECT_EQ(GocadLine(a), GocadLine(b));
  // A NaN coordinate makes a vertex unequal even to an identical one, since NaN never equals NaN.
  EXPECT_NE(GocadLine(L::Vertex{1, NAN, 0, 0, {}}), GocadLine(L::Vertex{1, NAN, 0, 0, {}}));
  EXPECT_EQ(GocadLine(L::END{}), GocadLine(L::END{}));
  // A byte that is not UTF-8 is shown as the replacement character U+FFFD, whose UTF-8 bytes are
  // EF BF BD.
  EXPECT_EQ(debug_form(L::PropertyEntry{"k\xF6", {}}), "PropertyEntry(\"k\xEF\xBF\xBD\", [])");
  L::SplitNodeData s;
  s.node = {1, 2, 3};
  s.flags[0] = true;
  EXPECT_EQ(debug_form(s),
            "Split Node Data((1, 2, 3), 0, 0, 0, 0, [true, false, false, false, false, false, "
            "false, false])");
}

// The direct path's answer for the line at the start of `w`, in the form of
// line_of: "declined" when it leaves the line to the grammar.
std::string direct_of(std::string_view w) {
  DirectLine d;
  // values starts with a stale entry. If parse_direct_line did not clear it, the item would carry
  // Text("left over") and differ from the grammar's.
  std::vector<LineValue> values{LineValue::Text("left over")};
  const Outcome o = parse_direct_line(w, 0, d, values);
  // Only NoMatch counts as declining. NeedMore or Fatal from the direct path yields a string that
  // can never equal line_of's, so the direct path must decline those lines.
  if (o.status == Status::NoMatch) return "declined";
  if (!o.matched()) return "unexpected outcome";
  return debug_form(direct_item(d, values)) + " @" + std::to_string(o.pos);
}

// The direct path must read a line as the grammar does, or leave it to the
// grammar: in every window (each prefix of the line and what follows it)
// its answer is declined or the grammar's item and end.
void expect_direct_agrees(std::string_view text) {
  // Cuts run from the empty window up to the full text.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string_view w = text.substr(0, cut);
    const std::string direct = direct_of(w);
    if (direct != "declined") {
      EXPECT_EQ(direct, line_of(w)) << "window `" << w << "`";
    }
  }
}

TEST(GocadLine, DirectPathReadsVertexAndElementLinesAsTheGrammar) {
  struct Case {
    const char* text;
    bool direct;  // whether the direct path reads the whole text's first line
  };
  const Case cases[] = {
      {"VRTX 5 1.5 2.5 -3\nX", true},
      {"VRTX 5 1.5 2.5 -3\r\nX", true},
      {"VRTX\t1  -108328.375 4678012.25 -12573.45 \t\nX", true},
      {"PVRTX 5 1 2 3 0.5 abc\nX", true},
      {"PVRTX 5 1 2 3 0.5  abc\nX", true},
      {"PVRTX 5 1 2 3 -99999 1e300 1e-400 -0\nX", true},
      {"VRTX 0 +1 nan INF XYZ\nX", true},
      {"VRTX -7 1 2 3 CNXYZ\r\nX", true},
      {"VRTX 9223372036854775807 1 2 3\nX", true},
      {"TRGL 1 2 3\nX", true},
      {"TRGL 1 2 3 other text\nX", true},
      {"TRGL 1 2 3 4\r\nX", true},
      {"TRGL +1 -2 3\nX", true},
      {"TETRA 1 2 3 4\nX", true},
      {"SEG 7 8\nX", true},
      {"ATOM 10 3\nX", true},
      {"PATOM 10 3 1 x\nX", true},
      {"SHAREDVRTX 1468 807 \nX", true},
      // Lines the grammar reads as something else, or refuses.
      {"VRTX 1 2 3\nX", false},
      {"VRTX 1 0 0 1e \nX", false},
      {"VRTX 1 0 0 0 1e5e\nX", true},
      {"VRTX 1 0 0 0\rX\nX", false},
      {"VRTX 1 0 0 0 a\rb\nX", false},
      {"VRTX 99999999999999999999 0 0 0\nX", false},
      {"VRTX 1-2 0 0 0\nX", false},
      {"VRTX 1 0x 0 0\nX", false},
      {"VRTX 1 0 0 0x\nX", true},
      {"VRTXX 1 0 0 0\nX", false},
      {"VRTX\n", false},
      {"  VRTX 1 0 0 0\nX", false},
      {"TRGL 1 2\nX", false},
      {"TRGL 1 2 3-4\nX", false},
      {"TRGL 1 2 3\rX\nX", false},
      {"TRGLX 1 2 3\nX", false},
      {"TRGL 1 2 a\nX", false},
      {"TETRA 1 2 3\nX", false},
      {"SEG 7\nX", false},
      {"SEGMENT 7 8\nX", false},
      {"ATOM 10\nX", false},
      {"ATOM 10 3 1e\nX", false},
      {"SHAREDVRTX 1\nX", false},
      {"TFACE\nX", false},
      {"SPLIT 1 2 3 -1.5,2\nX", false},
      {"END\nX", false},
  };
  for (const Case& c : cases) {
    const std::string_view text(c.text);
    // first is the text up to and including its first newline, so the agreement check also covers
    // a window ending right after the newline.
    const std::string_view first = text.substr(0, text.find('\n') + 1);
    // The direct field must match exactly, so a direct path that declines everything cannot pass.
    EXPECT_EQ(direct_of(text) != "declined", c.direct) << c.text;
    expect_direct_agrees(text);
    expect_direct_agrees(first);
  }
}

// Random lines start with a keyword, followed by bytes weighted towards digits and blanks. They
// include signs, exponents, nan/inf letters, CR, a UTF-8 no-break space and a lone non-UTF-8 byte.
TEST(GocadLine, DirectPathAgreesOnRandomLines) {
  static constexpr const char* kKeywords[] = {"VRTX ", "PVRTX ", "ATOM ", "PATOM ", "SHAREDVRTX ",
                                              "TRGL ", "SEG ", "TETRA ", "VRTX\t", "TRGL"};
  static constexpr char kAlphabet[] = "0123456789 \t+-.eEnaifx\r\n\xC2\xA0\xF6";
  gocad_test::XorShift64 next(0x9E3779B97F4A7C15ull);
  std::size_t direct = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = kKeywords[next() % std::size(kKeywords)];
    const std::size_t len = next() % 40;
    for (std::size_t i = 0; i < len; ++i) {
      // Mostly digits and blanks, so that many lines are well formed.
      text += next() % 3 ? "0123456789  "[next() % 12] : kAlphabet[next() % (sizeof kAlphabet - 1)];
    }
    // Three of four lines get a newline and a following X; the rest end mid-line in the window.
    text += next() % 4 ? "\nX" : "";
    if (direct_of(text) != "declined") ++direct;
    expect_direct_agrees(text);
    // Stops at the first failing round so one fault does not flood the output.
    if (HasFailure()) return;
  }
  // At least 1000 of the 20000 lines must be read directly, so agreement covers accepted lines and
  // not just declines.
  EXPECT_GT(direct, 1000u);
}

}  // namespace
}  // namespace orvex_parsers

namespace orvex_parsers {
namespace {

// Random texts over the bytes the grammar cares about: every rule ends
// inside the window, every matched line advances, nothing else escapes.
TEST(GocadLine, RandomTextsStayInBoundsAndAdvance) {
  // The alphabet mixes keyword letters, braces, colons, quotes, CR/LF, number bytes and non-ASCII
  // bytes, so random texts reach most of the rules.
  static constexpr char kAlphabet[] = "VRTXPATOMGLSEFCDHI{}:;#\"\r\n \t+-.eE0123456789naif\xC2\xA0\xF6\x80";
  gocad_test::XorShift64 next(88172645463325252ull);
  std::vector<GocadLine> items;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 1 to 48 bytes; the length is never 0, since the empty text is tested
    // elsewhere.
    const std::size_t len = 1 + next() % 48;
    for (std::size_t i = 0; i < len; ++i) text += kAlphabet[next() % (sizeof kAlphabet - 1)];
    auto line = parse_gocad_line(text, 0);
    if (line.matched()) {
      // A matched line must consume at least one byte, or a reader looping on it would never
      // advance.
      ASSERT_GT(line.pos, 0u) << text;
    }
    ASSERT_LE(line.pos, text.size()) << text;
    // The header flag alternates with the round's parity, so both batch modes see random input.
    BodyBatch batch = parse_gocad_body(text, 0, (round & 1) != 0, items);
    ASSERT_LE(batch.outcome.pos, text.size()) << text;
    (void)debug_form(line.matched() ? line.value : GocadLine(GocadLine::END{}));
  }
}

}  // namespace
}  // namespace orvex_parsers
